// The window's side of a run under way: the instruments' answers handed to the
// run, its progress in the status bar, and its end: the record, the controls
// back and, when something failed, the one box (the message log when the window
// is closing; the close itself is in window_close.cpp).
#include "core/station.h"
#include "dmd/dmd.h"
#include "run/plan_batches.h"
#include "run/station_ports.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

#include <cstdio>

namespace {

// Minutes and seconds, as a run's times are read at a glance.
QString clockText(std::int64_t ms)
{
    const std::int64_t s = std::max<std::int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

const run::ExposurePlan *VELDRA::currentPlan() const
{
    return station->currentPlan();
}

QString VELDRA::lastRunFolder() const
{
    return station->lastRunFolder();
}

bool VELDRA::runGoing() const
{
    return station->runGoing();
}

void VELDRA::recordFaultStop(const QString &boxText, int row, int column)
{
    station->recordFaultStop(boxText, row, column);
}

void VELDRA::recordRunEnd(bool completed)
{
    station->recordRunEnd(completed, stopSignalled);
}

void VELDRA::connectRun()
{
    connect(exposureRun, &run::ExposureRun::progress, this, &VELDRA::showProgress);
    connect(exposureRun, &run::ExposureRun::ending, this, &VELDRA::runEnding);
    connect(exposureRun, &run::ExposureRun::finished, this, &VELDRA::runEnded);
    connect(exposureRun, &run::ExposureRun::progress, this, &VELDRA::runProgress);
    connect(exposureRun, &run::ExposureRun::exposureResult, this, &VELDRA::exposureResult);
}

void VELDRA::slotActionStopBtnClicked()
{
    exposureRun->stop();
}

void VELDRA::showProgress(const run::RunProgress &where)
{
    const run::ExposurePlan *plan = exposureRun->plan();
    if (plan == nullptr || where.spot < 0) {
        return;
    }
    if (where.exposing && runMode == ModeList) {
        // The list's selection follows the mask on the board.
        int seen = 0;
        for (const run::PlanSpot &s : plan->spots) {
            for (const run::PlanExposure &e : s.exposures) {
                if (seen++ == where.exposure) {
                    selectListRow(plan->frames[std::size_t(e.frame)].listRow);
                }
            }
        }
    }
    QString text = QStringLiteral("Spot %1 of %2").arg(where.spot + 1).arg(plan->spots.size());
    const int exposures = plan->exposureCount();
    if (exposures > 0) {
        const int shown = where.exposing ? where.exposure + 1 : where.exposuresDone;
        text += QStringLiteral(", exposure %1 of %2").arg(shown).arg(exposures);
    }
    const int batches = run::batchCount(*plan);
    if (batches > 1) {
        text += QStringLiteral(", batch %1 of %2").arg(where.batch + 1).arg(batches);
        if (where.downloading) {
            text += QStringLiteral(", downloading");
        }
    }
    if (where.moving) {
        text += QStringLiteral(", moving");
    }
    text += QStringLiteral(", %1 elapsed, about %2 left")
                .arg(clockText(where.elapsedMs), clockText(where.remainingMs));
    statusBar()->showMessage(text);
}

void VELDRA::runEnding(bool shutterClosed)
{
    // The stop is done with; the controls come back once the run has ended.
    stopButton->setEnabled(false);
    lc8Control->stopWatch();
    if (shutterClosed) {
        station->shutterClosedByRun(); // the run's own close pays the start-up's
    }
}

namespace {

// The line --run writes about the shutter close at the end of every run.
QString closeLine(run::RunEnd::Close close, const QString &port)
{
    switch (close) {
    case run::RunEnd::Close::Acknowledged:
        return QStringLiteral("The UV source on %1 acknowledged the shutter close.").arg(port);
    case run::RunEnd::Close::NotAcknowledged:
        return QStringLiteral("The UV source on %1 did not acknowledge the shutter close: the "
                              "shutter may still be open.")
            .arg(port);
    case run::RunEnd::Close::LampLost:
        return QStringLiteral("The UV source on %1 was lost while the shutter close was awaited: "
                              "the shutter may still be open.")
            .arg(port);
    case run::RunEnd::Close::NotAwaited:
        return QStringLiteral("The shutter close was sent to the UV source on %1; no "
                              "acknowledgement was to be had.")
            .arg(port);
    case run::RunEnd::Close::NotSent:
        break;
    }
    return QString();
}

} // namespace

void VELDRA::sayRecordFolder()
{
    RunRecord *runRecord = station->recordIfAny();
    if (runRecord == nullptr || runRecord->folder().isEmpty()) {
        return;
    }
    const QString text =
        QStringLiteral("The run's record is in %1.")
            .arg(QDir::toNativeSeparators(QDir(runRecord->folder()).absolutePath()));
    statusBar()->showMessage(text);
    qInfo("%s", qPrintable(text));
    if (noBoxes) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

void VELDRA::runEnded(const run::RunEnd &end)
{
    RunRecord *runRecord = station->recordIfAny();
    lastEndKind = end.kind;
    lastReturnFailed = end.returnFailed;
    lastEndWithBox = !end.message.isEmpty();
    lastTimingOutside = false;
    statusBar()->clearMessage();
    if (noBoxes && end.close != run::RunEnd::Close::NotSent) {
        // A script reads what became of the shutter whatever the outcome.
        std::fprintf(stderr, "%s\n", qPrintable(closeLine(end.close, lc8Control->portName())));
        std::fflush(stderr);
    }
    if (end.kind == run::RunEnd::NotStarted) {
        // Nothing was exposed: the record ends at the first spot, and the last
        // outcome stays what it was.
        endAction();
        payStartupClose();
        if (runRecord != nullptr) {
            runRecord->shutterClose(run::closeText(end.close));
            runRecord->faultStop(end.message, 1, 1, RunRecord::NotStarted);
        }
        sayRecordFolder();
        warn(end.message);
        emit runFinished();
        return;
    }
    RunOutcome outcome;
    outcome.kind = end.kind == run::RunEnd::Completed ? RunOutcome::Completed
                   : end.kind == run::RunEnd::Stopped ? RunOutcome::Stopped
                                                      : RunOutcome::FaultStopped;
    outcome.mode = runMode;
    outcome.message = end.message;
    outcome.row = end.row;
    outcome.column = end.column;
    payStartupClose();
    if (runRecord != nullptr) {
        runRecord->shutterClose(run::closeText(end.close));
        // A fault stop's stage that did not come back is named too.
        if (end.returnFailed) {
            runRecord->returnFailed(outcome.message);
        }
    }

    if (outcome.kind == RunOutcome::FaultStopped) {
        recordFaultStop(outcome.message, outcome.row, outcome.column);
    } else {
        recordRunEnd(outcome.kind == RunOutcome::Completed);
    }
    // Exposures that ran outside the timing tolerance are said at every end,
    // after what else the end has to say.
    if (runRecord != nullptr && runRecord->timing().outside > 0) {
        lastTimingOutside = true;
        const QString timing = RunRecord::timingText(runRecord->timing());
        outcome.message =
            outcome.message.isEmpty() ? timing : outcome.message + QStringLiteral("\n\n") + timing;
    }
    if (noBoxes && outcome.kind == RunOutcome::Stopped) {
        // A script tells a stop signal from "Stop" in the window.
        std::fprintf(stderr, "%s\n",
                     stopSignalled ? "The run was stopped by a signal."
                                   : "The run was stopped by the operator.");
        std::fflush(stderr);
    }
    sayRecordFolder();
    endAction();
    lastOutcome = outcome;
    if (!outcome.message.isEmpty()) {
        if (closingWindow) {
            // Nobody is there to read a box.
            QString line = outcome.message;
            qWarning("%s", qPrintable(line.replace(QLatin1Char('\n'), QLatin1Char(' '))));
        } else {
            warn(outcome.message);
        }
    }
    emit runFinished();
    if (closeDeferred) {
        closeDeferred = false;
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    }
}
