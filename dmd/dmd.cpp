#include "dmd/dmd.h"

#include "dmd/mask_file_check.h"
#include "platform/wait_word.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>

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

DMD::DMD(QObject *parent) : QObject(parent)
{
    // Only noted: a box here would run an event loop inside the window's
    // construction, where the lamp's answers reach a window not yet wired.
    // The window says it once it is up.
    const bool opened = adapter.openDevice();
    failedOpen = !opened;
    boardOpen = opened;
    openedKind = adapter.dmdKind();
}

DMD::~DMD()
{
    // No callback may run into a facade that is going away. One stuck in the
    // board is not waited for: its owner leaves a stuck facade to the
    // process's end (isBoardStuck) rather than delete it.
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
    // What the board was found to be when it opened: no lock a stuck call holds.
    return maskcheck::problem(path, boardOpen.load() ? openedKind.load() : 0);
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
    return showNextUs(std::int64_t(msec) * 1000);
}

int DMD::showNextUs(std::int64_t usec)
{
    // A timer left from an earlier show must not step the board or report a
    // clear into this one; one stuck in the board leaves nothing to show on.
    if (!killPendingTimer() || isBoardStuck()) {
        return static_cast<int>(StatusBoardStuck);
    }
    callOverdue = false;
    hungOverdueMs = 0;
    clearStatus = 0;
    ++showCount;
    if (usec <= 0) {
        pendingClear = false;
        return static_cast<int>(adapter.triggerSingle());
    }
    pendingClear = true;
    armedShow = showCount;
    armedUs = usec;
    // The timer's thread puts the mask up itself, then times its black frame
    // from the moment the board took it: nothing this thread does or waits for
    // (a processor, above all) can stand between the two.
    maskStatusReady = MaskPending;
    nextStep = StepMaskUp;
    const Clock::time_point now = Clock::now();
    const Clock::time_point upBy = now + std::chrono::milliseconds(kMaskUpLimitMs);
    deadlineNs = toNs(upBy);
    watchdog.arm(upBy);
    timerId = platform::oneShotStartAt(now, 5, &DMD::timerProc, this);
    // The watchdog answers in place of a trigger that does not return; should
    // even it not come, this thread gives up a little later and closes itself.
    const Clock::time_point giveUp = upBy + std::chrono::milliseconds(200);
    while (maskStatusReady.load() == MaskPending) {
        if (Clock::now() >= giveUp) {
            std::uint32_t pending = MaskPending;
            if (maskStatusReady.compare_exchange_strong(pending, MaskHung)) {
                if (const ClearFailedAction close = clearFailedAction.load()) {
                    close();
                }
                callOverdue = true;
            }
            break;
        }
        platform::waitWordUntil(maskStatusReady, MaskPending, giveUp);
    }
    if (maskStatusReady.load() == MaskHung) {
        return static_cast<int>(StatusCallHung);
    }
    return static_cast<int>(maskStatus.load());
}

int DMD::stopDisplay()
{
    // The adapter's lock is held inside a call that never returned.
    if (isBoardStuck()) {
        return -1;
    }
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
    // Waits for a callback under way, as long as a trigger may take:
    // afterwards the timer touches nothing, or it is stuck in the board.
    const bool free = killPendingTimer();
    ShowTiming timing;
    if (showCount == 0 || armedShow.load() != showCount || blackShow.load() == showCount) {
        return timing; // nothing armed, or its black frame came already
    }
    if (maskStatus.load() != 0 && boardOpen.load()) {
        return timing; // its mask never went up
    }
    timing.show = showCount;
    timing.askedUs = armedUs.load();
    timing.askedMs = int((timing.askedUs + 500) / 1000);
    timing.maskUpAt = fromNs(armedMaskUpNs.load());
    if (!free || isBoardStuck()) {
        // The black frame cannot be called: the caller's shutter close ends
        // the exposure.
        timing.blackCalledAt = Clock::now();
        return timing;
    }
    // The caller has sent the shutter close. The black frame is called on the
    // timer's thread, like every trigger of a show, so that a board that does
    // not answer holds up the watchdog's deadline, not this thread; should
    // this trigger fail, the mask stays up behind a closed shutter until the
    // display stops.
    cutReady = CutPending;
    nextStep = StepCut;
    const Clock::time_point now = Clock::now();
    const Clock::time_point by = now + std::chrono::milliseconds(kMaskUpLimitMs);
    deadlineNs = toNs(by);
    watchdog.arm(by);
    timerId = platform::oneShotStartAt(now, 5, &DMD::timerProc, this);
    while (cutReady.load() == CutPending && Clock::now() < by + std::chrono::milliseconds(200)) {
        platform::waitWordUntil(cutReady, CutPending, by + std::chrono::milliseconds(200));
    }
    blackShow = showCount;
    // The board's lock is not taken here: a cut the watchdog had to answer
    // left it held inside the trigger.
    timing.blackCalledAt = cutReady.load() == CutDone ? fromNs(cutCalledNs.load()) : Clock::now();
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
        timing.askedUs = timedUs.load();
        timing.askedMs = int((timing.askedUs + 500) / 1000);
        timing.maskUpAt = fromNs(timedMaskUpNs.load());
        timing.blackCalledAt = fromNs(timedBlackCalledNs.load());
        if (before % 2 == 0 && timingSeq.load() == before) {
            return timing;
        }
    }
}

std::uint32_t DMD::boardTrigger(ClearFailedAction onFailure)
{
    inBoardCall = true;
    const std::uint32_t status = adapter.triggerSingle(onFailure);
    inBoardCall = false;
    return status;
}

void DMD::timerProc(platform::TimerId id, void *user)
{
    auto *self = static_cast<DMD *>(user);
    switch (self->nextStep.load()) {
    case StepMaskUp:
        self->putMaskUp(id);
        return;
    case StepBlack:
        self->takeMaskDown();
        return;
    case StepCut:
        self->cutMaskDown();
        return;
    }
}

void DMD::putMaskUp(platform::TimerId id)
{
    const uint32_t status = boardTrigger(nullptr);
    maskStatus = status;
    std::uint32_t pending = MaskPending;
    if (!maskStatusReady.compare_exchange_strong(pending, MaskAnswered)) {
        // The watchdog answered the GUI thread already: a mask that went up
        // after its deadline, behind the closed shutter, comes down at once.
        watchdog.disarm();
        if (status == 0 && boardOpen.load()) {
            boardTrigger(nullptr);
        }
        return;
    }
    if (status != 0 && boardOpen.load()) {
        // A mask the open board did not put up gets no black frame: that
        // trigger would step the board on to a mask instead. Without a board
        // the clear is timed all the same, so a rehearsal goes on on its own
        // events.
        watchdog.disarm();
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
    const Clock::time_point downAt = shownAt + std::chrono::microseconds(armedUs.load());
    const Clock::time_point downBy = downAt + std::chrono::milliseconds(kClearMarginMs);
    deadlineNs = toNs(downBy);
    nextStep = StepBlack;
    platform::wakeWord(maskStatusReady);
    if (!watchdog.arm(downBy)) {
        // The watchdog fired in the meantime and has ended the show: the mask
        // comes down at once.
        watchdog.disarm();
        boardTrigger(nullptr);
        return;
    }
    platform::oneShotRearmAt(id, downAt);
}

void DMD::takeMaskDown()
{
    // When the step fails the mask stays up: the shutter must close before
    // anything else, the adapter's texts about the failure included, so the
    // adapter runs the action as soon as the board has answered.
    const uint32_t status = boardTrigger(clearFailedAction.load());
    if (!watchdog.disarm()) {
        return; // too late: the watchdog closed the shutter and ended the show
    }
    blackShow = armedShow.load();
    const bool failed = status != 0 && boardOpen.load();
    clearStatus = failed ? status : 0;
    if (pendingClear) {
        noteTiming(toNs(adapter.lastTriggerCalledAt()));
        clearedShow = armedShow.load();
        emit signalDMDCleared();
    }
}

void DMD::cutMaskDown()
{
    boardTrigger(nullptr);
    if (!watchdog.disarm()) {
        return;
    }
    cutCalledNs = toNs(adapter.lastTriggerCalledAt());
    cutReady = CutDone;
    platform::wakeWord(cutReady);
}

void DMD::watchdogFired(void *user, std::chrono::steady_clock::time_point at) noexcept
{
    // The watchdog's thread, after the shutter's close: the show ends here,
    // and its trigger, should it ever return, finds the show settled.
    auto *self = static_cast<DMD *>(user);
    self->callOverdue = true;
    self->hungOverdueMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  at - fromNs(self->deadlineNs.load()))
                                  .count());
    if (self->nextStep.load() == StepCut) {
        self->cutReady = CutOverdue;
        platform::wakeWord(self->cutReady);
        return;
    }
    std::uint32_t pending = MaskPending;
    if (self->maskStatusReady.compare_exchange_strong(pending, MaskHung)) {
        // The mask's own trigger did not return: the GUI thread waits for it.
        platform::wakeWord(self->maskStatusReady);
        return;
    }
    self->blackShow = self->armedShow.load();
    self->clearStatus = StatusCallHung;
    if (self->pendingClear) {
        // The mask was under light until the shutter closed, now.
        self->noteTiming(toNs(at));
        self->clearedShow = self->armedShow.load();
        emit self->signalDMDCleared();
    }
}

void DMD::noteTiming(std::int64_t blackCalledNs)
{
    // The call that took the mask down; the epoch when the adapter sent nothing.
    ++timingSeq;
    timedShow = armedShow.load();
    timedUs = armedUs.load();
    timedMaskUpNs = armedMaskUpNs.load();
    timedBlackCalledNs = blackCalledNs;
    ++timingSeq;
}

bool DMD::killPendingTimer()
{
    // A trigger takes microseconds; one that is overdue already is not waited for.
    const auto wait = isBoardStuck() ? std::chrono::milliseconds(0)
                                     : std::chrono::milliseconds(kMaskUpLimitMs);
    if (timerId != 0 &&
        platform::oneShotKillWithin(timerId, wait) == platform::KillResult::StillRunning) {
        callOverdue = true;
        return false;
    }
    timerId = 0;
    // No trigger of that timer is to come: its deadline goes with it.
    watchdog.disarm();
    return true;
}
