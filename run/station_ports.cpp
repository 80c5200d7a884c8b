/*
 * Binds the run's ports to the station's classes. The board and lamp ports hand each call straight
 * to the DMD facade and LC8Control, only converting statuses and timings into the run's types. The
 * stage port makes its waiting moves on a StageWorker thread, and their results come back through
 * `done` on this object's thread. Quick stage calls (status, velocities, origin, stop) run on the
 * caller's thread.
 */
#include "run/station_ports.h"

#include "dmd/dmd.h"
#include "stage/tango_control.h"
#include "uv/lc8_control.h"

// Run code compares board statuses and limits against BoardPort's constants without the facade's
// header; the build fails if the two sets ever differ.
static_assert(run::BoardPort::kStatusCallHung == DMD::StatusCallHung &&
                  run::BoardPort::kStatusBoardStuck == DMD::StatusBoardStuck &&
                  run::BoardPort::kMaskUpLimitMs == DMD::kMaskUpLimitMs &&
                  run::BoardPort::kClearMarginMs == DMD::kClearMarginMs,
              "the facade's and the run's words for a board call that did not return");

namespace run {

bool DmdBoard::isOpen() const
{
    return dmd.isBoardOpen();
}

bool DmdBoard::isStuck() const
{
    return dmd.isBoardStuck();
}

int DmdBoard::hungOverdueMs() const
{
    return dmd.lastHungOverdueMs();
}

std::uint32_t DmdBoard::showNext(int timeMs)
{
    return static_cast<std::uint32_t>(dmd.showNext(timeMs));
}

std::uint32_t DmdBoard::showNextUs(std::int64_t timeUs)
{
    return static_cast<std::uint32_t>(dmd.showNextUs(timeUs));
}

bool DmdBoard::latestShowCleared() const
{
    return dmd.isLatestShowCleared();
}

std::uint32_t DmdBoard::latestClearStatus() const
{
    return dmd.latestClearStatus();
}

BoardPort::Timing DmdBoard::latestTiming() const
{
    const DMD::ShowTiming t = dmd.lastShowTiming();
    return {t.maskUpAt, t.blackCalledAt};
}

BoardPort::Timing DmdBoard::cutShow()
{
    const DMD::ShowTiming t = dmd.cutShow();
    // A show number of 0 gives an empty Timing rather than the facade's times.
    if (t.show == 0) {
        return Timing();
    }
    return {t.maskUpAt, t.blackCalledAt};
}

void DmdBoard::stopDisplay()
{
    // Nothing armed may act on the board after its display stopped.
    dmd.cancelShow();
}

bool Lc8Lamp::isOpen() const
{
    return lamp.isPortOpen();
}

QString Lc8Lamp::portName() const
{
    return lamp.portName();
}

void Lc8Lamp::shutterOpen()
{
    lamp.shutterOpen(0);
}

void Lc8Lamp::shutterClose()
{
    lamp.shutterClose();
}

TangoStage::TangoStage(std::shared_ptr<TangoControl> control, QObject *parent)
    : QObject(parent), tango(std::move(control))
{
}

TangoStage::~TangoStage()
{
    // Sent directly rather than queued: the worker's thread may still be held by that move. The
    // worker member is destroyed only after this body.
    if (worker.isBusy()) {
        // A move still under way when the program ends: told to stop once more.
        tango->StopAxes();
    }
}

bool TangoStage::isUsable() const
{
    return tango->status == 0;
}

std::array<double, 4> TangoStage::readVelocities()
{
    double v[4] = {0, 0, 0, 0};
    // A failed read gives all zeros, never a partial set.
    if (tango->GetVel(&v[0], &v[1], &v[2], &v[3]) != 0) {
        return {0, 0, 0, 0};
    }
    return {v[0], v[1], v[2], v[3]};
}

int TangoStage::setOrigin()
{
    return tango->SetPos(0.0, 0.0, 0.0, 0.0);
}

void TangoStage::moveRel(double dxMm, double dyMm, Done done)
{
    // The job holds its own reference, so the control outlives this object if the call never
    // returns.
    std::shared_ptr<TangoControl> keep = tango;
    worker.post([keep, dxMm, dyMm] { return keep->MoveRel(dxMm, dyMm, 0.0, 0.0, 1); },
                std::move(done));
}

void TangoStage::moveToOrigin(Done done)
{
    std::shared_ptr<TangoControl> keep = tango;
    worker.post([keep] { return keep->MoveAbs(0.0, 0.0, 0.0, 0.0, 1); }, std::move(done));
}

// Not posted to the worker, so it reaches the stage even while a move holds the worker's thread.
void TangoStage::stopAxes()
{
    tango->StopAxes();
}

} // namespace run
