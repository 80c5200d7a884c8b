#pragma once

// The run's batches put on the station's board through the DMD facade, on a
// thread of their own: converting and loading a batch takes seconds on a real
// board, and the GUI thread keeps the lamp's heartbeat, the probe timers and
// "Stop" going meanwhile (run/THREADS.md).

#include "run/batch_loader.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <thread>

class DMD;

namespace run {

class DmdBatchLoader : public QObject, public BatchLoader
{
    Q_OBJECT
public:
    explicit DmdBatchLoader(DMD &dmd, QObject *parent = nullptr);
    // Waits for a download under way: the facade it uses must outlive it.
    ~DmdBatchLoader() override;

    // The flips of the run's masks, as the window downloads its first batch.
    void setFlips(bool nsFlip, bool weFlip);
    bool isBusy() const override { return busy.load(); }
    void download(const std::vector<PlanFrame> &frames, Done done) override;

    // The text of a download that did not put all `masks` masks (with their
    // black frames) on the open board, from what the facade says of it; empty
    // when they all are. Read on the GUI thread once the download returned.
    static QString downloadProblem(const DMD &dmd, int loadResult, int masks);

private:
    void returned(int loadResult, int masks, const Done &done);

    DMD &dmd;
    bool ns = false;
    bool we = false;
    std::thread thread;
    std::atomic<bool> busy{false};
};

} // namespace run
