// "--progress json": each event of a run on one line of JSON, and the events
// worked out from the run's own reports, each once.
#include "app/command_line.h"
#include "app/progress_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using run::ExposureResult;
using run::RunProgress;
using WayBack = run::RunProgress::WayBack;

// Each builder returns one complete line; the expected JSON fixes both the field order and how
// each value is spelt.
TEST(ProgressJson, EachEventIsOneLineOfJsonWithItsFieldsInOrder)
{
    ExposureResult done;
    done.spot = 1;
    done.exposure = 3;
    done.state = ExposureResult::Done;
    // The expected line shows 40.012, so up_ms keeps at most three decimals; 12.5 stays as it is.
    done.upMs = 40.0124;
    // The three results share spot 1 and exposure 3 and differ only in state and upMs.
    ExposureResult cut = done;
    cut.state = ExposureResult::Cut;
    cut.upMs = 12.5;
    ExposureResult failed = done;
    failed.state = ExposureResult::Failed;
    // An upMs of -1 becomes "up_ms":null, and "cut" is true only for the Cut state.
    failed.upMs = -1;
    const struct
    {
        QByteArray line;
        QByteArray expected;
    } cases[] = {
        {app::ProgressEvents::spotReachedLine(2, 1, 3, 1500),
         R"({"event":"spot reached","spot":2,"row":1,"column":3,"elapsed_ms":1500})"},
        {app::ProgressEvents::maskUpLine(0, 0, "/st/masks/a \"b\".bmp", 40, 7),
         R"({"event":"mask up","spot":0,"exposure":0,"mask":"/st/masks/a \"b\".bmp","time_ms":40,"elapsed_ms":7})"},
        {app::ProgressEvents::exposureDoneLine(done),
         R"({"event":"exposure done","spot":1,"exposure":3,"state":"done","cut":false,"up_ms":40.012})"},
        {app::ProgressEvents::exposureDoneLine(cut),
         R"({"event":"exposure done","spot":1,"exposure":3,"state":"cut","cut":true,"up_ms":12.5})"},
        {app::ProgressEvents::exposureDoneLine(failed),
         R"({"event":"exposure done","spot":1,"exposure":3,"state":"failed","cut":false,"up_ms":null})"},
        {app::ProgressEvents::wayBackLine(WayBack::Going), R"({"event":"way back","state":"going"})"},
        {app::ProgressEvents::wayBackLine(WayBack::Reached),
         R"({"event":"way back","state":"reached"})"},
        {app::ProgressEvents::wayBackLine(WayBack::Failed), R"({"event":"way back","state":"failed"})"},
        {app::ProgressEvents::endLine("completed", 0, "/st/Runs/2026-12-18_01-02-03"),
         R"({"event":"end","outcome":"completed","status":0,"record":"/st/Runs/2026-12-18_01-02-03"})"},
        {app::ProgressEvents::endLine("refused", 2, QString()),
         R"({"event":"end","outcome":"refused","status":2,"record":null})"},
    };
    for (const auto &c : cases) {
        // The builder appends the line feed itself. Counting exactly one also proves that no line
        // feed sits inside the JSON, for example in the quoted mask path.
        EXPECT_EQ(c.line, c.expected + '\n');
        // One line, and JSON a script reads.
        EXPECT_EQ(c.line.count('\n'), 1);
        QJsonParseError error;
        const QJsonDocument read = QJsonDocument::fromJson(c.line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << c.line.toStdString();
        EXPECT_TRUE(read.isObject());
    }
}

// Two masks on one spot, then a second spot: what the run reports, repeated
// reports and the end's included, gives each event once.
TEST(ProgressJson, TheRunsReportsGiveEachEventOnce)
{
    run::GridInputs grid;
    grid.rows = 1;
    grid.columns = 2;
    grid.stepXmm = 1.5;
    grid.stepYmm = 1.5;
    // Two masks timed 40 and 60 ms over a one-row, two-column grid. The expected events number
    // exposures across the whole plan (0 and 1 at spot 0, 2 at spot 1) and cycle the masks a, b,
    // a.
    const run::ExposurePlan plan = run::listPlan({"/m/a.bmp", "/m/b.bmp"}, {40, 60}, grid, true);
    QByteArrayList lines;
    // Each event is handed to the sink as one line; here the sink only collects the lines.
    app::ProgressEvents events([&lines](const QByteArray &line) { lines << line; });
    // Builds a RunProgress snapshot as the run would report it; ending and wayBack default to a
    // run still going.
    const auto at = [](int spot, int exposure, bool exposing, bool moving, bool ending = false,
                       WayBack way = WayBack::None) {
        RunProgress p;
        p.spot = spot;
        p.exposure = exposure;
        p.exposing = exposing;
        p.moving = moving;
        p.ending = ending;
        p.wayBack = way;
        return p;
    };
    ExposureResult result;
    result.state = ExposureResult::Done;
    result.upMs = 40;
    events.progress(plan, at(0, -1, false, false)); // the shutter opening at the first spot
    // The same snapshot repeated adds nothing, so "spot reached 0" appears once.
    events.progress(plan, at(0, -1, false, false));
    // Exposing exposure 0 gives a "mask up" line whose mask path and time come from the plan.
    events.progress(plan, at(0, 0, true, false));
    events.exposure(result);
    events.progress(plan, at(0, 1, true, false));
    events.progress(plan, at(0, 1, true, false));
    result.exposure = 1;
    events.exposure(result);
    // While the stage is moving, spot 1 is not yet reached; the next report, no longer moving,
    // gives "spot reached 1".
    events.progress(plan, at(1, 1, false, true)); // on the way to the second spot
    events.progress(plan, at(1, 1, false, false));
    events.progress(plan, at(1, 2, true, false));
    // Stopped there: the mask cut, the way back.
    result.spot = 1;
    result.exposure = 2;
    result.state = ExposureResult::Cut;
    events.exposure(result);
    // The way back is reported once per state, even when Going is reported twice.
    events.progress(plan, at(1, 2, false, false, true, WayBack::Going));
    events.progress(plan, at(1, 2, false, false, true, WayBack::Going));
    events.progress(plan, at(1, 2, false, false, true, WayBack::Reached));
    events.end("stopped by the operator", 4, "/st/Runs/x");
    // Nothing after the end: a refusal said after a run that ended at once.
    events.end("refused", 2, QString());
    events.progress(plan, at(1, 3, true, false, false, WayBack::Failed));
    events.exposure(result);

    QStringList seen;
    // Rebuilds each line as short text: the event name, then " spot", "/exposure", " mask time"
    // and " state", each only when the field is present.
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QString text = o.value("event").toString();
        if (o.contains("spot")) {
            text += QString(" %1").arg(o.value("spot").toInt());
        }
        if (o.contains("exposure")) {
            text += QString("/%1").arg(o.value("exposure").toInt());
        }
        if (o.contains("mask")) {
            text += " " + o.value("mask").toString() + QString(" %1").arg(o.value("time_ms").toInt());
        }
        if (o.contains("state")) {
            text += " " + o.value("state").toString();
        }
        seen << text;
    }
    EXPECT_EQ(seen, (QStringList{"spot reached 0", "mask up 0/0 /m/a.bmp 40", "exposure done 0/0 done",
                                 "mask up 0/1 /m/b.bmp 60", "exposure done 0/1 done",
                                 "spot reached 1", "mask up 1/2 /m/a.bmp 40",
                                 "exposure done 1/2 cut", "way back going", "way back reached",
                                 "end"}))
        << seen.join('\n').toStdString();
}

// A stop in the middle of a move leaves the stage short of its spot: once the
// end has begun no spot is reported reached.
TEST(ProgressJson, NoSpotIsReachedOnceTheEndHasBegun)
{
    run::GridInputs grid;
    grid.columns = 3;
    const run::ExposurePlan plan = run::previewPlan(grid);
    QByteArrayList lines;
    app::ProgressEvents events([&lines](const QByteArray &line) { lines << line; });
    RunProgress p;
    p.spot = 0;
    // At spot 0, not moving and not ending, the only line is "spot reached 0".
    events.progress(plan, p);
    p.spot = 1;
    p.moving = true;
    events.progress(plan, p);
    p.moving = false;
    p.ending = true;
    // The move to spot 1 ends with ending set, so no second spot is reported.
    events.progress(plan, p);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(R"({"event":"spot reached","spot":0,)")) << lines[0].toStdString();
}

// runOutcomeText chooses the outcome from the exit status, a fault stop flag and whether a record
// was kept.
TEST(ProgressJson, TheEndNamesTheOutcomeAsTheRecordDoes)
{
    const struct
    {
        int status;
        bool faultStopped;
        bool recorded;
        const char *outcome;
    } cases[] = {
        {app::kExitCompleted, false, true, "completed"},
        {app::kExitFaultStop, true, true, "stopped by a fault"},
        // Every exposure made, the stage not back: completed, with status 3.
        {app::kExitFaultStop, false, true, "completed"},
        {app::kExitStopped, false, true, "stopped by the operator"},
        {app::kExitStopped, false, false, "stopped by the operator"},
        {app::kExitRefused, false, true, "not started"},
        {app::kExitRefused, false, false, "refused"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(app::runOutcomeText(c.status, c.faultStopped, c.recorded), c.outcome)
            << c.status << " " << c.faultStopped << " " << c.recorded;
    }
}

} // namespace
