#pragma once

#include "dmd/wlp_adapter.h"
#include "platform/oneshot_timer.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

class QWidget;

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
    explicit DMD(QWidget *parent);
    ~DMD() override;
    bool openFailed() const { return failedOpen; }

    // Frames are downloaded as one bit plane each (downloadImages).
    static constexpr std::uint32_t kDownloadGray = 1;

    int loadImages(QStringList files, bool nsFlip, bool weFlip);
    int downloadImages();
    // Steps the board to the next mask and returns the trigger's status. With
    // the board open, a mask that did not go up arms no clear.
    int showNext(int msec);
    int stopDisplay();
    void cancelShow();

    // What the sequencer checks before it opens the shutter.
    bool isBoardOpen() const { return adapter.isOpened(); }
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
    int boardKind() const { return adapter.dmdKind(); }
    std::uint64_t boardMemoryBytes() const { return adapter.ramSize(); }
    // How many frames (masks and their black frames alike) one download can
    // put on the open board; 0 when no board is open.
    int frameCapacity() const { return adapter.frameCapacity(kDownloadGray); }

    // True when the black frame of the latest show has come: a clear that
    // belongs to an earlier show, or to a cancelled one, does not count.
    bool isLatestShowCleared() const;
    // The status of the trigger that should have taken the latest show's mask
    // down (0 when it did, or when no board is open).
    uint32_t latestClearStatus() const { return clearStatus.load(); }

    // Runs on the timer's thread, at once, when the board is open and the
    // trigger that should take a mask down fails: the mask stays up, and what
    // must happen (the shutter closing) cannot wait for the GUI thread. It must
    // be quick and safe to call from any thread.
    using ClearFailedAction = void (*)() noexcept;
    void setClearFailedAction(ClearFailedAction action) { clearFailedAction = action; }

    // The latest cleared show as the program timed it, on the steady clock: when
    // the board library's trigger that put the mask up returned, and when the
    // call that takes it down (the black frame's trigger) was made. The mask was
    // up for blackCalledAt - maskUpAt. Read on the GUI thread after
    // signalDMDCleared; `show` is 0 until a show has been cleared.
    struct ShowTiming
    {
        std::uint64_t show = 0; // shows are counted from 1 by showNext
        int askedMs = 0;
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
    void noteTiming();
    void killPendingTimer();

    WlpAdapter adapter;
    std::atomic<bool> pendingClear{false};
    platform::TimerId timerId = 0;
    // Shows are numbered on the GUI thread; the timer records which one it cleared.
    std::uint64_t showCount = 0;
    std::atomic<std::uint64_t> armedShow{0};
    std::atomic<std::uint64_t> clearedShow{0};
    // The shown mask's times, kept by the timer for lastShowTiming(): written on
    // the timer thread between two changes of `timingSeq` (odd while writing),
    // read on the GUI thread until it finds them unchanged.
    std::atomic<int> armedMs{0};
    // The handing over of a show's mask to the timer's thread, and its trigger's
    // status back (showNext waits on maskStatusReady).
    std::atomic<bool> maskStepPending{false};
    std::atomic<std::uint32_t> maskStatus{0};
    std::atomic<std::uint32_t> maskStatusReady{0};
    std::atomic<std::int64_t> armedMaskUpNs{0};
    std::atomic<std::uint32_t> timingSeq{0};
    std::atomic<std::uint64_t> timedShow{0};
    std::atomic<int> timedMs{0};
    std::atomic<std::int64_t> timedMaskUpNs{0};
    std::atomic<std::int64_t> timedBlackCalledNs{0};
    std::atomic<uint32_t> clearStatus{0};
    // The show whose black frame's trigger was called last (by the timer or a cut).
    std::atomic<std::uint64_t> blackShow{0};
    std::atomic<ClearFailedAction> clearFailedAction{nullptr};
    bool failedOpen = false;
    QString mirrorFailure;
    // The operator's file of each frame handed to the board by the last
    // loadImages, in frame order.
    QStringList frameSources;
};
