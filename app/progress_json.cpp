/*
 * Turns a run's progress reports, exposure results and its end into JSON lines passed to a write
 * callback. ProgressEvents remembers the last spot, the last mask index and the last way-back
 * state, so each event is written once even when reports repeat. After end() nothing more is
 * written. line() builds each object with its keys in the given order, and runOutcomeText maps an
 * exit status to the end line's outcome word.
 */
#include "app/progress_json.h"

#include "app/command_line.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace app {

namespace {

// One value as JSON writes it (a text escaped, a number in its shortest form).
QByteArray jsonValue(const QJsonValue &value)
{
    // The value is wrapped in a one-element array because the document writer serializes only
    // arrays and objects; compact output of 3 is "[3]", and mid() cuts off the two brackets to
    // leave "3".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// An object with its keys in the order given, on one line.
QByteArray line(std::initializer_list<std::pair<const char *, QJsonValue>> fields)
{
    QByteArray text("{");
    for (const auto &field : fields) {
        // Once the text holds more than "{", a field has been written, so commas fall only between
        // fields.
        if (text.size() > 1) {
            text += ',';
        }
        text += jsonValue(QString::fromLatin1(field.first));
        text += ':';
        text += jsonValue(field.second);
    }
    text += "}\n";
    return text;
}

QJsonValue textOrNull(const QString &text)
{
    // An empty folder becomes JSON null, so a run with no record writes "record":null.
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

ProgressEvents::ProgressEvents(std::function<void(const QByteArray &)> write)
    : write(std::move(write))
{
}

void ProgressEvents::progress(const run::ExposurePlan &plan, const run::RunProgress &where)
{
    if (ended) {
        return;
    }
    // A spot is written only while the run is neither moving nor ending, only when its index is
    // new and only when it lies inside the plan; repeated reports of the same spot write nothing.
    if (!where.ending && !where.moving && where.spot >= 0 && where.spot != lastSpot &&
        std::size_t(where.spot) < plan.spots.size()) {
        lastSpot = where.spot;
        const run::PlanSpot &spot = plan.spots[std::size_t(where.spot)];
        write(spotReachedLine(where.spot, spot.row, spot.column, where.elapsedMs));
    }
    // Mask indices count exposures across all spots in order, and only an index above the last one
    // written produces a line. With spots of 2 and 3 exposures, index 3 is spot 1's second
    // exposure, found by the count below.
    if (where.exposing && where.exposure > lastMaskUp) {
        lastMaskUp = where.exposure;
        int seen = 0;
        for (std::size_t s = 0; s < plan.spots.size(); ++s) {
            for (const run::PlanExposure &e : plan.spots[s].exposures) {
                // seen keeps counting after the match, so exactly one exposure can match. A frame
                // index outside the plan's frames writes no line.
                if (seen++ == where.exposure && std::size_t(e.frame) < plan.frames.size()) {
                    write(maskUpLine(int(s), where.exposure, plan.frames[std::size_t(e.frame)].file,
                                     e.timeMs, where.elapsedMs));
                }
            }
        }
    }
    // Every change of state is remembered, but a return to None writes nothing.
    if (where.wayBack != lastWayBack) {
        lastWayBack = where.wayBack;
        if (where.wayBack != run::RunProgress::WayBack::None) {
            write(wayBackLine(where.wayBack));
        }
    }
}

void ProgressEvents::exposure(const run::ExposureResult &result)
{
    // A result still pending is not reported; one arriving after the end is dropped.
    if (!ended && result.state != run::ExposureResult::Pending) {
        write(exposureDoneLine(result));
    }
}

void ProgressEvents::end(const QString &outcome, int status, const QString &recordFolder)
{
    if (ended) {
        return;
    }
    // ended is set before the write, so every later call of the three methods returns early and
    // the end line stays last.
    ended = true;
    write(endLine(outcome, status, recordFolder));
}

QByteArray ProgressEvents::spotReachedLine(int spot, int row, int column, qint64 elapsedMs)
{
    return line({{"event", QStringLiteral("spot reached")},
                 {"spot", spot},
                 {"row", row},
                 {"column", column},
                 {"elapsed_ms", elapsedMs}});
}

QByteArray ProgressEvents::maskUpLine(int spot, int exposure, const QString &mask, int timeMs,
                                      qint64 elapsedMs)
{
    return line({{"event", QStringLiteral("mask up")},
                  {"spot", spot},
                  {"exposure", exposure},
                  {"mask", mask},
                  {"time_ms", timeMs},
                  {"elapsed_ms", elapsedMs}});
}

QByteArray ProgressEvents::exposureDoneLine(const run::ExposureResult &result)
{
    // Any state other than Done and Cut reads "failed".
    const char *state = result.state == run::ExposureResult::Done  ? "done"
                        : result.state == run::ExposureResult::Cut ? "cut"
                                                                   : "failed";
    // To the microsecond, as exposures.csv has it.
    const QJsonValue upMs = result.upMs < 0 ? QJsonValue(QJsonValue::Null)
                                            : QJsonValue(std::round(result.upMs * 1000.0) / 1000.0);
    return line({{"event", QStringLiteral("exposure done")},
                 {"spot", result.spot},
                 {"exposure", result.exposure},
                 {"state", QString::fromLatin1(state)},
                 {"cut", result.state == run::ExposureResult::Cut},
                 {"up_ms", upMs}});
}

QByteArray ProgressEvents::wayBackLine(run::RunProgress::WayBack state)
{
    const char *text = state == run::RunProgress::WayBack::Going     ? "going"
                       : state == run::RunProgress::WayBack::Reached ? "reached"
                                                                     : "failed";
    return line({{"event", QStringLiteral("way back")}, {"state", QString::fromLatin1(text)}});
}

QByteArray ProgressEvents::endLine(const QString &outcome, int status, const QString &recordFolder)
{
    return line({{"event", QStringLiteral("end")},
                 {"outcome", outcome},
                 {"status", status},
                 {"record", textOrNull(recordFolder)}});
}

QString runOutcomeText(int status, bool faultStopped, bool recorded)
{
    // Status 0 reads "completed" and 4 "stopped by the operator". Any other status not handled
    // above reads "not started" when a record folder exists and "refused" when none does.
    switch (status) {
    case kExitCompleted:
        return QStringLiteral("completed");
    // Status 3 reads "completed" unless the run was stopped by a fault.
    case kExitFaultStop:
        // Every exposure made but the stage not back, or the close not
        // acknowledged, is a completed run that ends with status 3.
        return faultStopped ? QStringLiteral("stopped by a fault") : QStringLiteral("completed");
    case kExitStopped:
        return QStringLiteral("stopped by the operator");
    default:
        return recorded ? QStringLiteral("not started") : QStringLiteral("refused");
    }
}

} // namespace app
