/*
 * Places a given QLineEdit beside a DoseUnitBox and a label with the time a typed dose gets, and
 * gives the field's value as whole milliseconds. refresh() rewrites the used time and the form
 * label for the current unit; it runs on every keystroke, on each unit switch and in
 * setIrradiance. changed is emitted for a unit switch and for an irradiance that differs, never
 * for typing alone.
 */
#include "ui/dose_time_field.h"

#include "dose/dose_time.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

// The switch starts on milliseconds, the field's own time unit.
DoseTimeField::DoseTimeField(QLineEdit *timeEdit, QWidget *parent)
    : QWidget(parent), edit(timeEdit), unit(new DoseUnitBox(DoseUnitBox::Milliseconds, this)),
      used(new QLabel(this))
{
    setObjectName(QStringLiteral("designTimeField"));
    unit->setObjectName(QStringLiteral("designUnitBox"));
    used->setObjectName(QStringLiteral("designUsedTime"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(unit);
    row->addWidget(used);
    connect(unit, &DoseUnitBox::unitChanged, this, [this] {
        refresh();
        emit changed();
    });
    connect(edit, &QLineEdit::textChanged, this, &DoseTimeField::refresh);
    refresh();
}

QString DoseTimeField::typedText() const
{
    return edit->text();
}

std::optional<double> DoseTimeField::dose() const
{
    if (!dosed()) {
        return std::nullopt;
    }
    // Read as the list's doses are: a point for the decimals.
    bool ok = false;
    const double d = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // A dose of 0 or below, or text that does not read, gives no dose.
    return ok && d > 0 ? std::optional<double>(d) : std::nullopt;
}

void DoseTimeField::setIrradiance(std::optional<double> mwCm2, const QString &basis)
{
    // Optionals compare by presence and value, so a repeated equal irradiance refreshes the text
    // but does not emit changed.
    const bool same = irradianceMwCm2 == mwCm2;
    irradianceMwCm2 = mwCm2;
    used->setToolTip(basis);
    refresh();
    if (!same) {
        emit changed();
    }
}

QString DoseTimeField::timeMsText() const
{
    if (!dosed()) {
        // A typed time is passed on as typed, without checking it.
        return edit->text();
    }
    const std::optional<double> d = dose();
    if (!d || !irradianceMwCm2) {
        return QString();
    }
    const dose::DosedTime t = dose::timeForDose(*d, *irradianceMwCm2);
    // A failed conversion gives an empty text, the same as a missing irradiance.
    return t.ok() ? QString::number(t.timeMs) : QString();
}

QString DoseTimeField::usedText() const
{
    return dosed() ? DoseUnitBox::usedTimeText(edit->text(), irradianceMwCm2) : QString();
}

QString DoseTimeField::labelText(DoseUnitBox::Unit u)
{
    return DoseUnitBox::columnHeader(u) + QStringLiteral(" :");
}

void DoseTimeField::refresh()
{
    used->setText(usedText());
    // The form's label names what the field holds, as the list's header does.
    if (parentWidget() == nullptr) {
        return;
    }
    // Every QFormLayout under the parent is searched for a label tied to this field; with none,
    // nothing is renamed.
    for (QFormLayout *form : parentWidget()->findChildren<QFormLayout *>()) {
        if (auto *label = qobject_cast<QLabel *>(form->labelForField(this))) {
            label->setText(labelText(unit->unit()));
        }
    }
}
