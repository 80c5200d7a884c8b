#pragma once

// The run's ports bound to the station's own classes: the board through the
// DMD facade, the lamp through LC8Control, the stage through TangoControl with
// its calls on a thread of their own.

#include "run/instrument_ports.h"
#include "run/stage_worker.h"

#include <QObject>

#include <memory>

class DMD;
class LC8Control;
class TangoControl;

namespace run {

class DmdBoard : public BoardPort
{
public:
    explicit DmdBoard(DMD &dmd) : dmd(dmd) {}
    bool isOpen() const override;
    bool isStuck() const override;
    std::uint32_t showNext(int timeMs) override;
    std::uint32_t showNextUs(std::int64_t timeUs) override;
    bool latestShowCleared() const override;
    std::uint32_t latestClearStatus() const override;
    Timing latestTiming() const override;
    int hungOverdueMs() const override;
    Timing cutShow() override;
    void stopDisplay() override;

private:
    DMD &dmd;
};

class Lc8Lamp : public LampPort
{
public:
    explicit Lc8Lamp(LC8Control &lamp) : lamp(lamp) {}
    bool isOpen() const override;
    QString portName() const override;
    void shutterOpen() override;
    void shutterClose() override;

private:
    LC8Control &lamp;
};

// Owns the binding: a call left stuck on the stage's thread keeps it (and the
// library) alive until the process ends.
class TangoStage : public QObject, public StagePort
{
    Q_OBJECT
public:
    explicit TangoStage(std::shared_ptr<TangoControl> control, QObject *parent = nullptr);
    ~TangoStage() override;

    // For the calls made while no run goes (the connection on "Set").
    TangoControl &control() { return *tango; }
    void setPortName(const QString &name) { port = name; }

    bool isUsable() const override;
    QString portName() const override { return port; }
    bool isBusy() const override { return worker.isBusy(); }
    std::array<double, 4> readVelocities() override;
    int setOrigin(); // synchronous: the stage is idle before a run
    void moveRel(double dxMm, double dyMm, Done done) override;
    void moveToOrigin(Done done) override;
    void stopAxes() override;

private:
    std::shared_ptr<TangoControl> tango;
    QString port;
    StageWorker worker{this};
};

} // namespace run
