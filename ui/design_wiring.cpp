// The "Design" tab in the window: its place beside "KE-SL", the field of the
// board that opened, and its "Action": the run's folder made first, every tile
// written into it before anything moves or opens, then the tiles on the board,
// the origin declared and the design's plan run like any other.
#include "design/design_limits.h"
#include "design/design_record.h"
#include "design/design_run.h"
#include "dmd/dmd.h"
#include "run/plan_batches.h"
#include "ui/design_tab.h"
#include "ui/field_calibration_group.h"
#include "ui/response_curve_group.h"
#include "ui/stage_travel_group.h"
#include "ui/stitch_test_panel.h"
#include "core/run_inputs.h"
#include "core/station.h"
#include "ui/veldra.h"

#include <QDebug>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The field of the board the program opened (mirrors); 0 × 0 with none.
design::FieldSize boardField(int boardKind)
{
    switch (boardKind) {
    case 1:
        return design::kFieldSizes[0];
    case 2:
    case 3:
        return design::kFieldSizes[1];
    default:
        return {0, 0};
    }
}

} // namespace

void VELDRA::buildDesignTab()
{
    designTab = new DesignTab;
    designTab->setObjectName(QStringLiteral("designTab"));
    // Beside "List" and "KE-SL", before "Setting".
    ui.tabWidget->insertTab(2, designTab, QStringLiteral("Design"));
    const design::FieldSize field = boardField(dmd->isBoardOpen() ? dmd->boardKind() : 0);
    designTab->setBoardField(field.width, field.height);
    connect(designTab, &DesignTab::actionRequested, this, &VELDRA::slotDesignActionRequested);

    // The field calibration the tiles are placed with, kept beside the
    // irradiance table on the "Setting" tab (above the stretch that closes it).
    auto *fieldGroup = new FieldCalibrationGroup(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    fieldGroup->setObjectName(QStringLiteral("fieldCalibrationGroup"));
    auto *settingLayout = qobject_cast<QVBoxLayout *>(ui.tab_3->layout());
    settingLayout->insertWidget(settingLayout->count() - 1, fieldGroup);
    designTab->setFieldCalibration(fieldGroup->calibration());
    // The resist's response curve a gray design's levels are taken from.
    auto *curveGroup = new ResponseCurveGroup(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    curveGroup->setObjectName(QStringLiteral("responseCurveGroup"));
    settingLayout->insertWidget(settingLayout->count() - 1, curveGroup);
    designTab->setResponseCurve(curveGroup->chosen());
    connect(curveGroup, &ResponseCurveGroup::curveChanged, designTab,
            [this, curveGroup] { designTab->setResponseCurve(curveGroup->chosen()); });
    travelGroup = new StageTravelGroup(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    travelGroup->setObjectName(QStringLiteral("stageTravelGroup"));
    settingLayout->insertWidget(settingLayout->count() - 1, travelGroup);
    connect(fieldGroup, &FieldCalibrationGroup::calibrationChanged, designTab,
            [this, fieldGroup] { designTab->setFieldCalibration(fieldGroup->calibration()); });
    connect(fieldGroup, &FieldCalibrationGroup::calibrationChanged, this,
            &VELDRA::showCalibrationAge);
    showCalibrationAge();
    // A calibration worked out from a stitch test replaces the one in use,
    // which the message log keeps.
    connect(designTab->stitchTestPanel(), &StitchTestPanel::calibrationMeasured, fieldGroup,
            [this, fieldGroup](const design::FieldCalibration &measured) {
                qInfo().noquote()
                    << QStringLiteral("Field calibration from a stitch test: %1 (it was %2)")
                           .arg(design::fieldCalibrationText(measured),
                                design::fieldCalibrationText(fieldGroup->calibration()));
                const QString problem = fieldGroup->setCalibration(measured);
                if (!problem.isEmpty()) {
                    warn(problem);
                }
            });
}

void VELDRA::slotDesignActionRequested()
{
    if (!exposureRun->isIdle()) {
        return;
    }
    // Of the "Stage" box a design takes the wait alone: its grid and steps come
    // from the tiles.
    const runinputs::GridReading wait =
        runinputs::readGrid({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
                             QStringLiteral("0"), interMovingEdit->text()},
                            QLocale(), run::Action::Design);
    if (!wait.ok()) {
        warn(wait.refusal);
        return;
    }
    if (!station->blackFramePresent() || !station->lampReady() ||
        !station->instrumentsFree(false)) {
        return;
    }
    if (designAskedLampFirst()) {
        return; // a design given a dose comes back here with the lamp's answer
    }
    RunRecord *runRecord = station->record();
    const QString folder = runRecord->prepareFolder();
    if (folder.isEmpty()) {
        warn(QStringLiteral("The run's folder could not be made in %1, so the design's tiles "
                            "cannot be written. The exposure does not start.")
                 .arg(QDir::toNativeSeparators(QDir(QStringLiteral("Runs")).absolutePath())));
        return;
    }
    const design::PreparedDesign prepared = designTab->prepareRun(folder, wait.grid.waitMs);
    if (!prepared.ok()) {
        runRecord->discardPreparedFolder();
        warn(prepared.error);
        return;
    }
    run::ExposurePlan plan = prepared.plan;
    const QString beyond =
        runinputs::planTravelRefusal(plan, travelGroup->travel(),
                                     prepared.stitchTest ? QStringLiteral("The stitch test's tiles")
                                                         : QStringLiteral("The design's tiles"),
                                     run::Action::Design);
    if (!beyond.isEmpty()) {
        runRecord->discardPreparedFolder();
        warn(beyond);
        return;
    }
    if (!dosedDesignPlan(plan)) {
        runRecord->discardPreparedFolder();
        return;
    }
    runGrid = prepared.plan.grid;
    if (!station->stageReady(runGrid, false)) {
        runRecord->discardPreparedFolder();
        return;
    }
    designRecordJson = designTab->recordPart(prepared);
    // Under "--run" nobody sees the tab: its warning goes where the boxes'
    // texts go, and the run goes on.
    const QString narrow = designTab->narrowShapesWarning();
    if (noBoxes && !narrow.isEmpty()) {
        sayWithoutBox(narrow);
    }
    // Tiles beyond the board's memory go in batches: the first now, the
    // others during the run.
    if (!batchDesignPlan(plan)) {
        runRecord->discardPreparedFolder();
        return;
    }
    QStringList tiles;
    for (const run::PlanFrame &frame : run::batchFrames(plan, 0)) {
        tiles << frame.file;
    }
    if (!readyStation(ModeDesign, tiles)) {
        runRecord->discardPreparedFolder();
        return;
    }
    startRun(ModeDesign, plan);
}
