#pragma once

// The run's frames put on the station's board through the DMD facade, on a
// thread of their own: converting and loading takes seconds on a real board,
// and the GUI thread keeps the lamp's heartbeat, the probe timers and "Stop"
// going meanwhile (run/THREADS.md).

#include "run/batch_loader.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class DMD;

namespace run {

class DmdBatchLoader : public QObject, public BatchLoader
{
    Q_OBJECT
public:
    explicit DmdBatchLoader(DMD &dmd, QObject *parent = nullptr);
    // Waits for a download that is under way and not abandoned; an abandoned
    // one is given a moment, then left to return on its own (its owner keeps
    // the facade alive: see leavesDownloadRunning).
    ~DmdBatchLoader() override;
    // Whether destroying the loader now would leave an abandoned download
    // running, after waiting up to `waitMs` for it to return.
    bool leavesDownloadRunning(int waitMs) const;

    // The flips of the run's masks, as the window hands over its first batch.
    void setFlips(bool nsFlip, bool weFlip);
    bool isBusy() const override { return shared->busy.load(); }
    void download(const std::vector<PlanFrame> &frames, Done done) override;
    void downloadHanded(int masks, Done done) override;
    void abandon() override;
    std::int64_t bytesPerMask() const override;

    // The text of a download that did not put all `masks` masks (with their
    // black frames) on the open board, from what the facade says of it; empty
    // when they all are. Read on the GUI thread once the download returned.
    static QString downloadProblem(const DMD &dmd, int loadResult, int masks);

private:
    // What the download's thread shares with the loader; it outlives a loader
    // destroyed while an abandoned download still runs.
    struct Shared
    {
        std::atomic<bool> busy{false};
        std::atomic<bool> abandoned{false};
    };
    void start(const QStringList &files, bool handed, int masks, Done done);
    void returned(int loadResult, int masks, const Done &done);

    DMD &dmd;
    bool ns = false;
    bool we = false;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
};

} // namespace run
