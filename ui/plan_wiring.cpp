// The window's side of the plan on the central area: the plan view in the
// central widget, and the fields whose every change makes the plan again.
#include "ui/dose_unit_box.h"
#include "ui/irradiance_group.h"
#include "ui/plan_fields.h"
#include "ui/plan_view.h"
#include "ui/veldra.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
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
    updatePlanView();

    // A run shows on the plan it carries out: the spots done, the one under
    // way, what is left, and at the end its outcome (until a field changes).
    connect(this, &VELDRA::runProgress, planView, &PlanView::setProgress);
    connect(this, &VELDRA::exposureResult, planView, &PlanView::setResult);
    connect(exposureRun, &run::ExposureRun::finished, planView, [this] { planView->setRunEnded(); });
}

void VELDRA::updatePlanView()
{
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
