/*
 * Loads the field calibration from the configuration folder when built, shows it in three number
 * fields and a day, and keeps a state line under them. Leaving a field or changing the day calls
 * edited(). It reads every field against its limit, colours those that do not read, and only when
 * all read and something changed does it save, replace `good` and emit calibrationChanged().
 * fill() raises `filling` so that its own writes into the controls do not come back through
 * edited(). showState() builds the line from `problemText`, `good` and `today`.
 */
#include "ui/field_calibration_group.h"

#include "ui/irradiance_group.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Used as the background of a field that does not read and, darkened, as the colour of the problem
// text.
const QColor kBadColour(255, 170, 170);

// Ten significant digits, so 0.5 shows as "0.5" and the limit 100000 as "100000", not in exponent
// form.
QString numberText(double v)
{
    return QString::number(v, 'g', 10);
}

// The limit is inclusive: "100" reads against 100, "100.5" and "-101" do not. NaN and infinity are
// refused too. `*value` is written only on success, so a failed field leaves its target at its
// default.
bool readNumber(const QString &text, double limit, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > limit) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace

FieldCalibrationGroup::FieldCalibrationGroup(const QString &configFolder, QWidget *parent)
    : QGroupBox(QStringLiteral("Field calibration"), parent), folder(configFolder)
{
    auto *outer = new QVBoxLayout(this);
    auto *layout = new QFormLayout;
    outer->addLayout(layout);
    rotationEdit = new QLineEdit(this);
    rotationEdit->setObjectName(QStringLiteral("fieldRotation"));
    scaleXEdit = new QLineEdit(this);
    scaleXEdit->setObjectName(QStringLiteral("fieldScaleX"));
    scaleYEdit = new QLineEdit(this);
    scaleYEdit->setObjectName(QStringLiteral("fieldScaleY"));
    measuredEdit = new QDateEdit(this);
    measuredEdit->setObjectName(QStringLiteral("fieldMeasured"));
    measuredEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    measuredEdit->setCalendarPopup(true);
    // A calibration never measured shows "never", not a day it was not
    // measured on: the earliest day stands for none.
    measuredEdit->setMinimumDate(QDate(2000, 1, 1));
    measuredEdit->setSpecialValueText(QStringLiteral("never"));
    layout->addRow(QStringLiteral("Rotation (mrad) :"), rotationEdit);
    layout->addRow(QStringLiteral("Scale X (ppm) :"), scaleXEdit);
    layout->addRow(QStringLiteral("Scale Y (ppm) :"), scaleYEdit);
    layout->addRow(QStringLiteral("Measured :"), measuredEdit);
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("fieldCalibrationState"));
    stateLabel->setWordWrap(true);
    // Under the form, not in a row of its own: a wrapped text in a form's
    // row was given the height of one line, and its second line was cut.
    stateLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    outer->addWidget(stateLabel);

    // The load error is kept as the state text until a later save replaces it.
    const design::LoadedFieldCalibration loaded = design::loadFieldCalibration(folder);
    good = loaded.field;
    // A file that cannot be read is said, and stays untouched until the
    // operator changes a value.
    problemText = loaded.error;
    fill();
    showState();

    for (QLineEdit *edit : {rotationEdit, scaleXEdit, scaleYEdit}) {
        // Taken when the operator is done with the field (Return, or another
        // control), not at every key.
        connect(edit, &QLineEdit::editingFinished, this, &FieldCalibrationGroup::edited);
    }
    connect(measuredEdit, &QDateEdit::dateChanged, this, &FieldCalibrationGroup::edited);
}

bool FieldCalibrationGroup::isOld() const
{
    // A calibration that was never measured is never old. Otherwise the count is strictly above
    // kOldAfterDays: measured 90 days ago is not old, 91 days ago is.
    return good.measured.isValid() && good.measured.daysTo(today) > kOldAfterDays;
}

void FieldCalibrationGroup::setToday(const QDate &day)
{
    today = day;
    showState();
}

QString FieldCalibrationGroup::setCalibration(const design::FieldCalibration &field)
{
    // `good` is set and the fields filled before saving. calibrationChanged() is emitted even if
    // the save fails, with the failure kept in `problemText`.
    good = field;
    fill();
    problemText = design::saveFieldCalibration(folder, good);
    emit calibrationChanged();
    showState();
    return problemText;
}

void FieldCalibrationGroup::fill()
{
    // setDate() emits dateChanged at once, which would run edited() on half-filled fields. The
    // flag stops that.
    filling = true;
    rotationEdit->setText(numberText(good.rotationMrad));
    scaleXEdit->setText(numberText(good.scaleXppm));
    scaleYEdit->setText(numberText(good.scaleYppm));
    // An invalid day is shown as the minimum date, which the box displays as "never".
    measuredEdit->setDate(good.measured.isValid() ? good.measured : measuredEdit->minimumDate());
    for (QLineEdit *edit : {rotationEdit, scaleXEdit, scaleYEdit}) {
        edit->setStyleSheet(QString());
    }
    filling = false;
}

void FieldCalibrationGroup::edited()
{
    if (filling) {
        return;
    }
    design::FieldCalibration typed;
    // The minimum date is read back as no day, the reverse of fill().
    typed.measured = measuredEdit->date() == measuredEdit->minimumDate() ? QDate()
                                                                         : measuredEdit->date();
    const struct
    {
        QLineEdit *edit;
        const char *what;
        double limit;
        double *into;
    } fields[] = {{rotationEdit, "Rotation (mrad)", 100, &typed.rotationMrad},
                  {scaleXEdit, "Scale X (ppm)", 100000, &typed.scaleXppm},
                  {scaleYEdit, "Scale Y (ppm)", 100000, &typed.scaleYppm}};
    QString problem;
    // Every field is checked so that each bad one is marked, but only the first one's message is
    // kept.
    for (const auto &f : fields) {
        const bool ok = readNumber(f.edit->text(), f.limit, f.into);
        f.edit->setStyleSheet(ok ? QString()
                                 : QStringLiteral("background: %1;").arg(kBadColour.name()));
        if (!ok && problem.isEmpty()) {
            problem = QStringLiteral("\"%1\" is not a number from -%2 to %2: nothing is saved.")
                          .arg(QString::fromUtf8(f.what), numberText(f.limit));
        }
    }
    if (!problem.isEmpty()) {
        problemText = problem;
        showState();
        return;
    }
    // If a problem is pending, such as an unreadable file, equal values are still saved so that
    // the problem text can be cleared.
    if (typed == good && problemText.isEmpty()) {
        return; // left as it was
    }
    // For example, typing a rotation into a never-measured calibration sets the day to today.
    // `filling` stops the date box's own signal from running edited() again.
    if (!typed.measured.isValid()) {
        // Values typed into a calibration never measured are measured today.
        typed.measured = today;
        filling = true;
        measuredEdit->setDate(today);
        filling = false;
    }
    good = typed;
    problemText = design::saveFieldCalibration(folder, good);
    emit calibrationChanged();
    showState();
}

void FieldCalibrationGroup::showState()
{
    QString text;
    QString colour;
    // The problem comes first, then "never measured", then "old". The last branch also covers
    // values that are not zero but have no day, shown as "on no day".
    if (!problemText.isEmpty()) {
        text = problemText;
        colour = kBadColour.darker(200).name();
    } else if (good.isZero() && !good.measured.isValid()) {
        text = QStringLiteral("Never measured: tiles are placed along the stage's axes at the "
                              "nominal pitch. Run a stitch test (\"Design\" tab).");
    } else if (isOld()) {
        text = QStringLiteral("Measured %1: older than %2 days. Run a stitch test again.")
                   .arg(good.measured.toString(QStringLiteral("yyyy-MM-dd")))
                   .arg(kOldAfterDays);
        colour = IrradianceGroup::oldColour().name();
    } else {
        text = QStringLiteral("Measured %1; every tile of a design is placed with it.")
                   .arg(good.measured.isValid()
                            ? good.measured.toString(QStringLiteral("yyyy-MM-dd"))
                            : QStringLiteral("on no day"));
    }
    stateLabel->setText(text);
    stateLabel->setStyleSheet(colour.isEmpty() ? QString()
                                               : QStringLiteral("color: %1;").arg(colour));
}
