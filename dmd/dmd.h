#pragma once

#include "dmd/show_watchdog.h"
#include "dmd/wlp_adapter.h"
#include "platform/oneshot_timer.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

// The DMD board as the main window sees it: a list of masks becomes the board's
// frame list (each mask followed by the all-black frame), and each mask is shown
// for a given time, after which the board shows the black frame and
// signalDMDCleared is emitted (from the timer's thread).
class DMD : public QObject
{
    Q_OBJECT
public:
    // Results of loadImages.
    static constexpr int LoadOk = 0;
    static constexpr int LoadEmptyList = -1;
    // A mirrored copy could not be written: nothing was handed to the board, so
    // the frames on it do not match the list.
    static constexpr int LoadMirrorFailed = -2;

    // Opens the board; when it cannot be opened the facade goes on without it
    // and openFailed() says so (the window tells the operator; the facade
    // shows no box).
    explicit DMD(QObject *parent);
    ~DMD() override;
    bool openFailed() const { return failedOpen; }

    // Frames are downloaded as one bit plane each (downloadImages).
    static constexpr std::uint32_t kDownloadGray = 1;

    // Every trigger of a show is held to a deadline by the exposure watchdog
    // (dmd/show_watchdog.h): the one that puts a mask up must return within
    // kMaskUpLimitMs, the black frame's within the mask's time plus
    // kClearMarginMs from the moment the mask went up. Past it, the shutter
    // closes at once from the watchdog's thread and the show ends with
    // StatusCallHung.
    static constexpr int kMaskUpLimitMs = 50;
    static constexpr int kClearMarginMs = 10;
    // A trigger that had not returned by its deadline (the board library is
    // stuck in it); a show refused because such a call has not returned yet.
    static constexpr std::uint32_t StatusCallHung = 0xFFFFFF01u;
    static constexpr std::uint32_t StatusBoardStuck = 0xFFFFFF02u;

    int loadImages(QStringList files, bool nsFlip, bool weFlip);
    int downloadImages();
    // Steps the board to the next mask and returns the trigger's status. With
    // the board open, a mask that did not go up arms no clear.
    int showNext(int msec);
    // The same for a time to the microsecond (the exposure timer is precise
    // to a few µs): a bit plane of a gray tile.
    int showNextUs(std::int64_t usec);
    int stopDisplay();
    void cancelShow();

    // What the sequencer checks before it opens the shutter. Known without
    // the board's lock, which a stuck call may hold.
    bool isBoardOpen() const { return boardOpen.load(); }
    // A trigger of the board library has not returned past its deadline: the
    // adapter's lock is still held inside it, so nothing else may be asked of
    // the board until it has returned (true only while the call lasts).
    bool isBoardStuck() const { return inBoardCall.load() && callOverdue.load(); }
    // When the show the watchdog ended had its deadline, and how late it was
    // when the shutter closed (0 when no show was ended by the watchdog).
    int lastHungOverdueMs() const { return hungOverdueMs.load(); }
    bool isDisplayReady() const { return adapter.isDownloaded(); }
    int framesOnBoard() const { return adapter.imageCount(); }
    // The frame list handed to the board by the last loadImages.
    std::vector<std::string> frameList() const { return adapter.fileList(); }
    // The mask file (as the operator chose it, not its mirrored copy) of the
    // first frame the last download did not put on the board; the black
    // frame's path when that one is missing; empty when every frame is on the
    // board, when no board is open, or when the download failed for a reason
    // that is no file's.
    QString firstFailedFrame() const;
    // Why the open board (or, with none, any board) cannot take a mask file;
    // empty when it can. Reads the file's header only.
    QString maskFileProblem(const QString &path) const;
    // The path whose mirrored copy could not be written by the last loadImages.
    QString failedMirrorPath() const { return mirrorFailure; }
    // The board as the run record names it: 0 none, 1 ".95", 2 ".7", 3 ".55";
    // its memory in bytes (0 when none was found).
    int boardKind() const { return openedKind.load(); }
    std::uint64_t boardMemoryBytes() const { return adapter.ramSize(); }
    // How many frames (masks and their black frames alike) one download can
    // put on the open board; 0 when no board is open.
    int frameCapacity() const { return adapter.frameCapacity(kDownloadGray); }
    // Bytes of one frame slot in the open board's memory (0 with none).
    std::uint64_t slotBytes() const { return adapter.slotSize(); }

    // True when the black frame of the latest show has come: a clear that
    // belongs to an earlier show, or to a cancelled one, does not count.
    bool isLatestShowCleared() const;
    // The status of the trigger that should have taken the latest show's mask
    // down (0 when it did, or when no board is open).
    uint32_t latestClearStatus() const { return clearStatus.load(); }

    // Runs on the timer's thread, at once, when the board is open and the
    // trigger that should take a mask down fails, and on the watchdog's thread
    // when a trigger does not return by its deadline: the mask stays up, and
    // what must happen (the shutter closing) cannot wait for the GUI thread. It
    // must be quick and safe to call from any thread.
    using ClearFailedAction = void (*)() noexcept;
    void setClearFailedAction(ClearFailedAction action)
    {
        clearFailedAction = action;
        watchdog.setAction(action);
    }

    // The latest cleared show as the program timed it, on the steady clock: when
    // the board library's trigger that put the mask up returned, and when the
    // call that takes it down (the black frame's trigger) was made. The mask was
    // up for blackCalledAt - maskUpAt. Read on the GUI thread after
    // signalDMDCleared; `show` is 0 until a show has been cleared.
    struct ShowTiming
    {
        std::uint64_t show = 0; // shows are counted from 1 by showNext
        int askedMs = 0;        // askedUs to the nearest ms
        std::int64_t askedUs = 0;
        std::chrono::steady_clock::time_point maskUpAt;
        std::chrono::steady_clock::time_point blackCalledAt;
    };
    ShowTiming lastShowTiming() const;

    // A stop: the latest show reports no clear any more and, when its mask is
    // still up, the black frame goes up now. Returns that mask's timing
    // (blackCalledAt is when the black frame was called); `show` is 0 when no
    // mask was up.
    ShowTiming cutShow();

signals:
    void signalDMDCleared();

private:
    // The timer's callback, twice per show: first it puts the mask up and arms
    // itself again for the black frame, then it shows the black frame.
    static void timerProc(platform::TimerId id, void *user);
    void putMaskUp(platform::TimerId id);
    void takeMaskDown();
    void cutMaskDown();
    std::uint32_t boardTrigger(ClearFailedAction onFailure);
    void noteTiming(std::int64_t blackCalledNs);
    // Kills the pending timer, waiting for a callback under way only as long
    // as a trigger may take; false when that callback is stuck in the board.
    bool killPendingTimer();
    static void watchdogFired(void *user, std::chrono::steady_clock::time_point at) noexcept;

    WlpAdapter adapter;
    std::atomic<bool> boardOpen{false};
    std::atomic<int> openedKind{0};
    // What the timer's next callback does with the board.
    enum Step : std::uint32_t
    {
        StepMaskUp,
        StepBlack,
        StepCut,
    };
    std::atomic<std::uint32_t> nextStep{StepMaskUp};
    // The answer to the GUI thread's wait in showNext: the trigger's status
    // (in maskStatus), or the watchdog's word that it did not return.
    enum MaskAnswer : std::uint32_t
    {
        MaskPending,
        MaskAnswered,
        MaskHung,
    };
    // A trigger of the timer's thread is under way; it was found overdue.
    std::atomic<bool> inBoardCall{false};
    std::atomic<bool> callOverdue{false};
    std::atomic<int> hungOverdueMs{0};
    std::atomic<std::int64_t> deadlineNs{0};
    // A stop's black frame, made on the timer's thread: its status, and a word
    // the GUI thread waits on (for a bounded time).
    enum CutAnswer : std::uint32_t
    {
        CutPending,
        CutDone,    // the trigger returned; cutCalledNs holds when it was called
        CutOverdue, // the watchdog answered in its place
    };
    std::atomic<std::uint32_t> cutReady{CutPending};
    std::atomic<std::int64_t> cutCalledNs{0};
    std::atomic<bool> pendingClear{false};
    platform::TimerId timerId = 0;
    // Shows are numbered on the GUI thread; the timer records which one it cleared.
    std::uint64_t showCount = 0;
    std::atomic<std::uint64_t> armedShow{0};
    std::atomic<std::uint64_t> clearedShow{0};
    // The shown mask's times, kept by the timer for lastShowTiming(): written on
    // the timer thread between two changes of `timingSeq` (odd while writing),
    // read on the GUI thread until it finds them unchanged.
    std::atomic<std::int64_t> armedUs{0};
    // The handing over of a show's mask to the timer's thread, and its trigger's
    // status back (showNext waits on maskStatusReady, a MaskAnswer).
    std::atomic<std::uint32_t> maskStatus{0};
    std::atomic<std::uint32_t> maskStatusReady{0};
    std::atomic<std::int64_t> armedMaskUpNs{0};
    std::atomic<std::uint32_t> timingSeq{0};
    std::atomic<std::uint64_t> timedShow{0};
    std::atomic<std::int64_t> timedUs{0};
    std::atomic<std::int64_t> timedMaskUpNs{0};
    std::atomic<std::int64_t> timedBlackCalledNs{0};
    std::atomic<uint32_t> clearStatus{0};
    // The show whose black frame's trigger was called last (by the timer or a cut).
    std::atomic<std::uint64_t> blackShow{0};
    std::atomic<ClearFailedAction> clearFailedAction{nullptr};
    bool failedOpen = false;
    dmdwatch::ShowWatchdog watchdog{&DMD::watchdogFired, this};
    QString mirrorFailure;
    // The operator's file of each frame handed to the board by the last
    // loadImages, in frame order.
    QStringList frameSources;
};
