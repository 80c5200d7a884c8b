#include "run/dmd_batch_loader.h"

#include "dmd/dmd.h"
#include "platform/thread_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <QPointer>

namespace run {

DmdBatchLoader::DmdBatchLoader(DMD &dmd, QObject *parent) : QObject(parent), dmd(dmd) {}

DmdBatchLoader::~DmdBatchLoader()
{
    if (!thread.joinable()) {
        return;
    }
    if (shared->abandoned.load() && shared->busy.load()) {
        // A download that never returned: it keeps its shared state; its
        // result, posted to this loader, finds it gone.
        thread.detach();
        return;
    }
    // A download ends on its own (the board library returns); its result,
    // posted to this object, is dropped with it.
    thread.join();
}

bool DmdBatchLoader::leavesDownloadRunning(int waitMs) const
{
    if (!shared->abandoned.load()) {
        return false; // the destructor waits for it
    }
    QElapsedTimer waited;
    waited.start();
    while (shared->busy.load() && waited.elapsed() < waitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return shared->busy.load();
}

void DmdBatchLoader::setFlips(bool nsFlip, bool weFlip)
{
    ns = nsFlip;
    we = weFlip;
}

void DmdBatchLoader::download(const std::vector<PlanFrame> &frames, Done done)
{
    QStringList files;
    for (const PlanFrame &f : frames) {
        files << f.file;
    }
    start(files, false, files.size(), std::move(done));
}

void DmdBatchLoader::downloadHanded(int masks, Done done)
{
    start(QStringList(), true, masks, std::move(done));
}

void DmdBatchLoader::start(const QStringList &files, bool handed, int masks, Done done)
{
    if (thread.joinable()) {
        thread.join(); // the previous download has returned already
    }
    shared->busy = true;
    shared->abandoned = false;
    const bool nsFlip = ns;
    const bool weFlip = we;
    DMD *board = &dmd;
    std::shared_ptr<Shared> state = shared;
    const QPointer<DmdBatchLoader> self(this);
    thread = std::thread([board, state, self, files, handed, masks, nsFlip, weFlip, done] {
        // A crash inside the board library still closes the shutter.
        platform::guardThisThread();
        // The GUI thread leaves the facade alone until the result is back.
        const int loaded = handed ? DMD::LoadOk : board->loadImages(files, nsFlip, weFlip);
        if (loaded == DMD::LoadOk) {
            board->downloadImages();
        }
        if (state->abandoned.load()) {
            // Nobody waits for it any more: nothing is shown on what it started.
            board->stopDisplay();
            state->busy = false;
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loaded, masks, done] {
                if (self) {
                    self->returned(loaded, masks, done);
                }
            },
            Qt::QueuedConnection);
    });
}

void DmdBatchLoader::abandon()
{
    shared->abandoned = true;
}

std::int64_t DmdBatchLoader::bytesPerMask() const
{
    return 2 * std::int64_t(dmd.slotBytes());
}

void DmdBatchLoader::returned(int loadResult, int masks, const Done &done)
{
    if (thread.joinable()) {
        thread.join();
    }
    shared->busy = false;
    if (shared->abandoned.load()) {
        dmd.stopDisplay(); // abandoned after its thread had posted this
        return;
    }
    done(downloadProblem(dmd, loadResult, masks));
}

QString DmdBatchLoader::downloadProblem(const DMD &dmd, int loadResult, int masks)
{
    if (!dmd.isBoardOpen()) {
        return QString(); // a rehearsal: nothing goes on a board
    }
    if (loadResult == DMD::LoadMirrorFailed) {
        return QStringLiteral("the mirrored copy \"%1\" could not be written.")
            .arg(QDir::toNativeSeparators(dmd.failedMirrorPath()));
    }
    const int expected = 2 * masks;
    if (loadResult == DMD::LoadOk && dmd.isDisplayReady() && dmd.framesOnBoard() == expected) {
        return QString();
    }
    QString text = QStringLiteral("%1 of %2 frames are on it (a mask that does not convert, or "
                                  "not enough board memory); the console and the running log "
                                  "say more.")
                       .arg(dmd.framesOnBoard())
                       .arg(expected);
    const QString failed = dmd.firstFailedFrame();
    if (!failed.isEmpty()) {
        text += QStringLiteral("\n\"%1\" did not reach the board.")
                    .arg(QDir::toNativeSeparators(failed));
    }
    return text;
}

} // namespace run
