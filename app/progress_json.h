#pragma once

// "--run --progress json": what happens in a run, one JSON object per line,
// for a script that follows the run as it goes. Every line has "event" first:
//
//   {"event":"spot reached","spot":0,"row":1,"column":1,"elapsed_ms":0}
//   {"event":"mask up","spot":0,"exposure":0,"mask":"/st/masks/a.bmp","time_ms":40,"elapsed_ms":112}
//   {"event":"exposure done","spot":0,"exposure":0,"state":"done","cut":false,"up_ms":40.012}
//   {"event":"way back","state":"going"}            then "reached" or "failed"
//   {"event":"end","outcome":"completed","status":0,"record":"/st/Runs/2026-12-18_01-02-03"}
//
// The events are worked out from the run's progress reports, its exposure
// results and its end, so that whoever drives the run (the window today) only
// hands them on.

#include "run/exposure_plan.h"
#include "run/run_progress.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace app {

class ProgressEvents
{
public:
    // `write` gets each line, its newline included, as soon as it is known.
    explicit ProgressEvents(std::function<void(const QByteArray &line)> write);

    // A progress report of the run of `plan`: a spot reached, a mask up, the
    // way back begun or over; reports that tell nothing new write nothing.
    void progress(const run::ExposurePlan &plan, const run::RunProgress &where);
    // An exposure's result: done, cut short, or failed (no time then).
    void exposure(const run::ExposureResult &result);
    // The program's end: the run's outcome as run.json names it ("refused"
    // when no run began), the exit status and the run's folder (none: null).
    // The end is said once, and nothing follows it.
    void end(const QString &outcome, int status, const QString &recordFolder);

    // The lines themselves.
    static QByteArray spotReachedLine(int spot, int row, int column, qint64 elapsedMs);
    static QByteArray maskUpLine(int spot, int exposure, const QString &mask, int timeMs,
                                 qint64 elapsedMs);
    static QByteArray exposureDoneLine(const run::ExposureResult &result);
    static QByteArray wayBackLine(run::RunProgress::WayBack state);
    static QByteArray endLine(const QString &outcome, int status, const QString &recordFolder);

private:
    std::function<void(const QByteArray &)> write;
    int lastSpot = -1;
    int lastMaskUp = -1;
    run::RunProgress::WayBack lastWayBack = run::RunProgress::WayBack::None;
    bool ended = false;
};

// The outcome the end line names, from how the program ends: the exit status,
// whether a fault stopped the run, and whether the run has a record.
QString runOutcomeText(int status, bool faultStopped, bool recorded);

} // namespace app
