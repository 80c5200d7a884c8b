#include "run/dmd_batch_loader.h"

#include "dmd/dmd.h"
#include "platform/thread_guard.h"

#include <QDir>

namespace run {

DmdBatchLoader::DmdBatchLoader(DMD &dmd, QObject *parent) : QObject(parent), dmd(dmd) {}

DmdBatchLoader::~DmdBatchLoader()
{
    // A download ends on its own (the board library returns); its result,
    // posted to this object, is dropped with it.
    if (thread.joinable()) {
        thread.join();
    }
}

void DmdBatchLoader::setFlips(bool nsFlip, bool weFlip)
{
    ns = nsFlip;
    we = weFlip;
}

void DmdBatchLoader::download(const std::vector<PlanFrame> &frames, Done done)
{
    if (thread.joinable()) {
        thread.join(); // the previous download has returned already
    }
    QStringList files;
    for (const PlanFrame &f : frames) {
        files << f.file;
    }
    busy = true;
    const bool nsFlip = ns;
    const bool weFlip = we;
    thread = std::thread([this, files, nsFlip, weFlip, done] {
        // A crash inside the board library still closes the shutter.
        platform::guardThisThread();
        // The GUI thread leaves the facade alone until the result is back.
        const int loaded = dmd.loadImages(files, nsFlip, weFlip);
        if (loaded == DMD::LoadOk) {
            dmd.downloadImages();
        }
        const int masks = files.size();
        QMetaObject::invokeMethod(
            this, [this, loaded, masks, done] { returned(loaded, masks, done); },
            Qt::QueuedConnection);
    });
}

void DmdBatchLoader::returned(int loadResult, int masks, const Done &done)
{
    if (thread.joinable()) {
        thread.join();
    }
    busy = false;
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
