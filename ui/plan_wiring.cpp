// The window's side of the plan on the central area: the plan view in the
// central widget, and the fields whose every change makes the plan again.
#include "job/job_plan.h"
#include "ui/design_tab.h"
#include "ui/dose_series_tab.h"
#include "ui/dose_time_field.h"
#include "ui/dose_unit_box.h"
#include "ui/field_calibration_group.h"
#include "ui/irradiance_group.h"
#include "ui/plan_fields.h"
#include "ui/plan_view.h"
#include "core/run_inputs.h"
#include "ui/veldra.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

void VELDRA::buildPlanView()
{
    auto *layout = new QVBoxLayout(ui.centralWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    planView = new PlanView;
    layout->addWidget(planView);

    const auto update = [this] { updatePlanView(); };
    for (QLineEdit *edit : {rowEdit, columnEdit, xStepEdit, yStepEdit, interMovingEdit,
                            shutterTimeEdit, maskPathEdit}) {
        connect(edit, &QLineEdit::textChanged, this, update);
    }
    for (QCheckBox *box : {oneSpotBox, nsFlipBox, weFlipBox}) {
        connect(box, &QCheckBox::toggled, this, update);
    }
    // Rows added, deleted, moved (their items swapped) or a time edited.
    const QAbstractItemModel *list = maskTable->model();
    connect(list, &QAbstractItemModel::dataChanged, this, update);
    connect(list, &QAbstractItemModel::rowsInserted, this, update);
    connect(list, &QAbstractItemModel::rowsRemoved, this, update);
    connect(list, &QAbstractItemModel::modelReset, this, update);
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, update);
    // Doses: their unit, and the calibration their times are worked out with
    // (the lamp's reports come through slotUVIntensity).
    connect(listUnitBox, &DoseUnitBox::unitChanged, this, update);
    connect(shutterUnitBox, &DoseUnitBox::unitChanged, this, update);
    connect(irradianceGroup, &IrradianceGroup::calibrationChanged, this, update);
    // The "Design" and "Dose series" tabs show the plan of their own
    // "Action", made once the typing pauses: a design's plan reads its tiles,
    // a dose series' writes its labels into masks in memory.
    tabPlanDelay = new QTimer(this);
    tabPlanDelay->setSingleShot(true);
    tabPlanDelay->setInterval(kTabPlanDelayMs);
    connect(tabPlanDelay, &QTimer::timeout, this, &VELDRA::showTabPlan);
    connect(designTab, &DesignTab::tilesChanged, this, update);
    connect(designTab->doseTimeField(), &DoseTimeField::changed, this, update);
    if (auto *field = findChild<FieldCalibrationGroup *>(QStringLiteral("fieldCalibrationGroup"))) {
        connect(field, &FieldCalibrationGroup::calibrationChanged, this, update);
    }
    for (QLineEdit *edit : doseSeriesTab->findChildren<QLineEdit *>()) {
        connect(edit, &QLineEdit::textChanged, this, update);
    }
    for (QComboBox *box : doseSeriesTab->findChildren<QComboBox *>()) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, update);
    }
    for (QCheckBox *box : doseSeriesTab->findChildren<QCheckBox *>()) {
        connect(box, &QCheckBox::toggled, this, update);
    }
    updatePlanView();

    // A run shows on the plan it carries out: the spots done, the one under
    // way, what is left, and at the end its outcome (until a field changes).
    connect(this, &VELDRA::runProgress, planView, &PlanView::setProgress);
    connect(this, &VELDRA::exposureResult, planView, &PlanView::setResult);
    connect(exposureRun, &run::ExposureRun::finished, planView, [this] { planView->setRunEnded(); });
}

void VELDRA::updatePlanView()
{
    if (planView == nullptr || tabPlanDelay == nullptr) {
        return;
    }
    QWidget *tab = ui.tabWidget->currentWidget();
    if (tab == designTab || tab == doseSeriesTab) {
        tabPlanDelay->start();
        return;
    }
    tabPlanDelay->stop();
    PlanFields fields;
    fields.listTab = ui.tabWidget->currentIndex() == 0;
    for (int row = 0; row < maskTable->rowCount(); ++row) {
        const QTableWidgetItem *mask = maskTable->item(row, 0);
        const QTableWidgetItem *time = maskTable->item(row, 1);
        // Rows are filled an item at a time: a row without its items yet is
        // not part of the list.
        if (mask == nullptr || time == nullptr) {
            continue;
        }
        fields.masks << mask->data(Qt::UserRole).toString();
        fields.timesMs << time->text();
    }
    fields.oneSpot = oneSpotBox->isChecked();
    fields.singleMask = maskPathEdit->text();
    fields.singleTimeS = shutterTimeEdit->text();
    fields.rows = rowEdit->text();
    fields.columns = columnEdit->text();
    fields.stepXmm = xStepEdit->text();
    fields.stepYmm = yStepEdit->text();
    fields.waitS = interMovingEdit->text();
    fields.listDosed = listDosed();
    fields.singleDosed = shutterDosed();
    fields.panelPercent = panelPercent();
    fields.panelIrradianceMwCm2 = panelIrradiance();
    const FieldsPlan made = planFromFields(fields);
    if (made.made) {
        planView->setPlan(made.plan, nsFlipBox->isChecked(), weFlipBox->isChecked(),
                          made.doseNote);
    } else {
        planView->setNote(made.note);
    }
}

namespace {

// A refusal's text as the reason of a plan not drawn: no run is starting.
QString noPlan(QString why)
{
    for (const QString &end : {QStringLiteral(" The exposure does not start."),
                               QStringLiteral(" The preview does not start.")}) {
        if (why.endsWith(end)) {
            why.chop(end.size());
        }
    }
    return QStringLiteral("No plan: %1").arg(why);
}

} // namespace

VELDRA::TabPlan VELDRA::tabPlan()
{
    TabPlan out;
    QWidget *tab = ui.tabWidget->currentWidget();
    const std::optional<double> irradiance = panelIrradiance();
    if (tab == designTab) {
        // Of the "Stage" box a design takes the wait alone, as its run does.
        const runinputs::GridReading wait =
            runinputs::readGrid({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
                                 QStringLiteral("0"), interMovingEdit->text()},
                                QLocale(), run::Action::Design);
        if (!wait.ok()) {
            out.note = noPlan(wait.refusal);
            return out;
        }
        const DesignTab::ShownPlan shown = designTab->shownPlan(wait.grid.waitMs);
        if (!shown.made) {
            out.note = noPlan(shown.why);
            return out;
        }
        out.plan = shown.plan;
        if (designTab->doseTimeField()->dosed()) {
            out.doseNote = panelIrradianceText(panelPercent(), irradiance);
        }
        out.made = true;
        return out;
    }
    if (tab == doseSeriesTab) {
        const runinputs::GridReading grid = runinputs::readGrid(
            {rowEdit->text(), columnEdit->text(), xStepEdit->text(), yStepEdit->text(),
             interMovingEdit->text()},
            QLocale(), run::Action::DoseSeries);
        if (!grid.ok()) {
            out.note = noPlan(grid.refusal);
            return out;
        }
        if (qint64(grid.grid.rows) * grid.grid.columns > MaxPlannedSpots) {
            out.note = QStringLiteral("No plan drawn: %1 \u00d7 %2 spots are more than %3.")
                           .arg(grid.grid.rows)
                           .arg(grid.grid.columns)
                           .arg(MaxPlannedSpots);
            return out;
        }
        // The job the fields stand for, with the grid as the run reads it.
        job::Job job = jobFromFields();
        job.grid.rows = grid.grid.rows;
        job.grid.columns = grid.grid.columns;
        job.grid.xStepMm = grid.grid.stepXmm;
        job.grid.yStepMm = grid.grid.stepYmm;
        job.grid.waitS = grid.grid.waitMs / 1000.0;
        const job::JobPlan made = job::doseSeriesJobPlan(job, irradiance);
        if (!made.ok) {
            out.note = noPlan(made.why + QLatin1Char('.'));
            return out;
        }
        out.plan = made.plan;
        out.doseNote = panelIrradianceText(panelPercent(), irradiance);
        out.made = true;
        return out;
    }
    out.note = QStringLiteral("No plan.");
    return out;
}

void VELDRA::showTabPlan()
{
    // A run shows the plan it carries out.
    if (!exposureRun->isIdle()) {
        return;
    }
    const TabPlan made = tabPlan();
    if (auto *field = findChild<FieldCalibrationGroup *>(QStringLiteral("fieldCalibrationGroup"))) {
        planView->setFieldCalibration(field->calibration());
    }
    if (made.made) {
        planView->setPlan(made.plan, nsFlipBox->isChecked(), weFlipBox->isChecked(),
                          made.doseNote);
    } else {
        planView->setNote(made.note);
    }
}
