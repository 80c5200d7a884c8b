#pragma once

#include "dmd/wlp_adapter.h"
#include "platform/oneshot_timer.h"

#include <QObject>
#include <QStringList>

#include <atomic>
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

    // Opens the board; when it cannot be opened a warning box says so and the
    // facade goes on without it.
    explicit DMD(QWidget *parent);
    ~DMD() override;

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
    // The path whose mirrored copy could not be written by the last loadImages.
    QString failedMirrorPath() const { return mirrorFailure; }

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

signals:
    void signalDMDCleared();

private:
    static void timerProc(platform::TimerId id, void *user);
    void killPendingTimer();

    WlpAdapter adapter;
    std::atomic<bool> pendingClear{false};
    platform::TimerId timerId = 0;
    // Shows are numbered on the GUI thread; the timer records which one it cleared.
    std::uint64_t showCount = 0;
    std::atomic<std::uint64_t> armedShow{0};
    std::atomic<std::uint64_t> clearedShow{0};
    std::atomic<uint32_t> clearStatus{0};
    std::atomic<ClearFailedAction> clearFailedAction{nullptr};
    QString mirrorFailure;
};
