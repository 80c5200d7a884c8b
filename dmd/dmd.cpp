#include "dmd/dmd.h"

#include "dmd/mask_file_check.h"
#include "platform/wait_word.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t toNs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Clock::time_point fromNs(std::int64_t ns)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// The black frame behind every mask: allblack.bmp in the working directory.
QString blackFramePath()
{
    return QDir::toNativeSeparators(QStringLiteral("./allblack.bmp"));
}

// "_mirrored" goes in front of the file name's suffix (a dot in a folder name
// is not a suffix); a name without a suffix gets it at the end.
QString mirroredPath(const QString &path)
{
    const int nameStart =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart) {
        return path + QStringLiteral("_mirrored");
    }
    return path.left(dot) + QStringLiteral("_mirrored") + path.mid(dot);
}

} // namespace

DMD::DMD(QWidget *parent) : QObject(parent)
{
    // Only noted: a box here would run an event loop inside the window's
    // construction, where the lamp's answers reach a window not yet wired.
    // The window says it once it is up.
    failedOpen = !adapter.openDevice();
}

DMD::~DMD()
{
    // No callback may run into a facade that is going away.
    killPendingTimer();
}

int DMD::loadImages(QStringList files, bool nsFlip, bool weFlip)
{
    mirrorFailure.clear();
    frameSources.clear();
    if (files.isEmpty()) {
        return LoadEmptyList;
    }
    std::vector<std::string> frames;
    frames.reserve(static_cast<std::size_t>(files.size()) * 2);
    const std::string black = QFile::encodeName(blackFramePath()).toStdString();
    QStringList sources;
    for (QString path : files) {
        sources << path << blackFramePath();
        if (nsFlip || weFlip) {
            const QImage mirrored = QImage(path).mirrored(weFlip, nsFlip);
            const QString copy = mirroredPath(path);
            // A copy that was not written would leave a missing or stale file in
            // the frame list: the board would show something else than the mask.
            if (mirrored.isNull() || !mirrored.save(copy)) {
                mirrorFailure = copy;
                return LoadMirrorFailed;
            }
            path = copy;
        }
        frames.push_back(QFile::encodeName(path).toStdString());
        frames.push_back(black);
    }
    adapter.selectFiles(frames);
    frameSources = sources;
    return LoadOk;
}

QString DMD::firstFailedFrame() const
{
    if (!adapter.isOpened()) {
        return QString();
    }
    const int missing = adapter.firstFileNotOnBoard();
    if (missing < 0) {
        return QString();
    }
    if (missing < frameSources.size()) {
        return frameSources[missing];
    }
    // Frames handed to the adapter by someone else than loadImages.
    const std::vector<std::string> frames = adapter.fileList();
    return std::size_t(missing) < frames.size() ? QFile::decodeName(frames[std::size_t(missing)].c_str())
                                                : QString();
}

QString DMD::maskFileProblem(const QString &path) const
{
    return maskcheck::problem(path, adapter.isOpened() ? adapter.dmdKind() : 0);
}

int DMD::downloadImages()
{
    if (!adapter.download(5000, 0, kDownloadGray, 0, 0)) {
        return 1;
    }
    if (!adapter.setTriggerExtension(0, 0, 20, adapter.imageCount())) {
        return -1;
    }
    adapter.startDisplay();
    uint32_t dutyCycle = 0;
    adapter.readPwmDutyCycle(dutyCycle);
    return 1;
}

int DMD::showNext(int msec)
{
    // A timer left from an earlier show must not step the board or report a
    // clear into this one.
    killPendingTimer();
    clearStatus = 0;
    ++showCount;
    if (msec <= 0) {
        return static_cast<int>(adapter.triggerSingle());
    }
    pendingClear = true;
    armedShow = showCount;
    armedMs = msec;
    // The timer's thread puts the mask up itself, then times its black frame
    // from the moment the board took it: nothing this thread does or waits for
    // (a processor, above all) can stand between the two.
    maskStatusReady = 0;
    maskStepPending = true;
    timerId = platform::oneShotStartAt(Clock::now(), 5, &DMD::timerProc, this);
    while (maskStatusReady.load() == 0) {
        platform::waitWord(maskStatusReady, 0);
    }
    return static_cast<int>(maskStatus.load());
}

int DMD::stopDisplay()
{
    adapter.stopDisplay();
    return 0;
}

void DMD::cancelShow()
{
    pendingClear = false;
    killPendingTimer();
    stopDisplay();
}

DMD::ShowTiming DMD::cutShow()
{
    pendingClear = false;
    // Waits for a callback under way: afterwards the timer touches nothing.
    killPendingTimer();
    ShowTiming timing;
    if (showCount == 0 || armedShow.load() != showCount || blackShow.load() == showCount) {
        return timing; // nothing armed, or its black frame came already
    }
    if (maskStatus.load() != 0 && adapter.isOpened()) {
        return timing; // its mask never went up
    }
    // The caller has sent the shutter close; should this trigger fail, the
    // mask stays up behind a closed shutter until the display stops.
    adapter.triggerSingle();
    blackShow = showCount;
    timing.show = showCount;
    timing.askedMs = armedMs.load();
    timing.maskUpAt = fromNs(armedMaskUpNs.load());
    timing.blackCalledAt = adapter.lastTriggerCalledAt();
    return timing;
}

bool DMD::isLatestShowCleared() const
{
    return showCount != 0 && clearedShow.load() == showCount;
}

DMD::ShowTiming DMD::lastShowTiming() const
{
    ShowTiming timing;
    for (;;) {
        const std::uint32_t before = timingSeq.load();
        timing.show = timedShow.load();
        timing.askedMs = timedMs.load();
        timing.maskUpAt = fromNs(timedMaskUpNs.load());
        timing.blackCalledAt = fromNs(timedBlackCalledNs.load());
        if (before % 2 == 0 && timingSeq.load() == before) {
            return timing;
        }
    }
}

void DMD::timerProc(platform::TimerId id, void *user)
{
    auto *self = static_cast<DMD *>(user);
    if (self->maskStepPending.exchange(false)) {
        self->putMaskUp(id);
        return;
    }
    // When the step fails the mask stays up: the shutter must close before
    // anything else, the adapter's texts about the failure included, so the
    // adapter runs the action as soon as the board has answered.
    const uint32_t status = self->adapter.triggerSingle(self->clearFailedAction.load());
    self->blackShow = self->armedShow.load();
    const bool failed = status != 0 && self->adapter.isOpened();
    self->clearStatus = failed ? status : 0;
    if (self->pendingClear) {
        self->noteTiming();
        self->clearedShow = self->armedShow.load();
        emit self->signalDMDCleared();
    }
}

void DMD::putMaskUp(platform::TimerId id)
{
    const uint32_t status = adapter.triggerSingle();
    if (status != 0 && adapter.isOpened()) {
        // A mask the open board did not put up gets no black frame: that
        // trigger would step the board on to a mask instead. Without a board
        // the clear is timed all the same, so a rehearsal goes on on its own
        // events.
        maskStatus = status;
        maskStatusReady = 1;
        platform::wakeWord(maskStatusReady);
        return;
    }
    // The exposure runs from the moment the board took the mask, not from
    // after the adapter's report of it.
    auto shownAt = adapter.lastTriggerAt();
    if (shownAt == Clock::time_point{}) {
        shownAt = Clock::now();
    }
    armedMaskUpNs = toNs(shownAt);
    platform::oneShotRearmAt(id, shownAt + std::chrono::milliseconds(armedMs.load()));
    maskStatus = status;
    maskStatusReady = 1;
    platform::wakeWord(maskStatusReady);
}

void DMD::noteTiming()
{
    // The call that took the mask down; the epoch when the adapter sent nothing.
    ++timingSeq;
    timedShow = armedShow.load();
    timedMs = armedMs.load();
    timedMaskUpNs = armedMaskUpNs.load();
    timedBlackCalledNs = toNs(adapter.lastTriggerCalledAt());
    ++timingSeq;
}

void DMD::killPendingTimer()
{
    if (timerId != 0) {
        platform::oneShotKill(timerId);
        timerId = 0;
    }
}
