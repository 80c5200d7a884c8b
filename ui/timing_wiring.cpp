// The "Setting" tab's timing tolerance: how far an exposure's measured time may
// lie from the time asked before the end of the run says so. Kept in the
// program's settings, so that it outlives the program; a job's own tolerance
// replaces it when the job is opened.
#include "ui/veldra.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr char kPercentKey[] = "timing/tolerance_percent";
constexpr char kMsKey[] = "timing/tolerance_ms";

QString localeNumber(double value)
{
    return QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

// The field's number when it reads as one within [0, top], else `otherwise`.
double fieldValue(const QLineEdit *edit, double top, double otherwise)
{
    bool ok = false;
    const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
    return ok && std::isfinite(value) && value >= 0 && value <= top ? value : otherwise;
}

} // namespace

void VELDRA::buildTimingGroup(QVBoxLayout *settingLayout)
{
    auto *group = new QGroupBox(QStringLiteral("Exposure timing"));
    group->setObjectName(QStringLiteral("timingGroup"));
    auto *grid = new QGridLayout(group);
    const run::TimingTolerance defaults;
    const QSettings settings(QStringLiteral("veldra"), QStringLiteral("veldra"));
    tolerancePercentEdit = new QLineEdit(
        localeNumber(settings.value(QLatin1String(kPercentKey), defaults.percent).toDouble()));
    tolerancePercentEdit->setObjectName(QStringLiteral("tolerancePercentEdit"));
    toleranceMsEdit =
        new QLineEdit(localeNumber(settings.value(QLatin1String(kMsKey), defaults.ms).toDouble()));
    toleranceMsEdit->setObjectName(QStringLiteral("toleranceMsEdit"));
    tolerancePercentEdit->setValidator(new QDoubleValidator(0, 100, 6, tolerancePercentEdit));
    toleranceMsEdit->setValidator(new QDoubleValidator(0, 60000, 6, toleranceMsEdit));
    for (QLineEdit *edit : {tolerancePercentEdit, toleranceMsEdit}) {
        edit->setMaximumWidth(80);
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            const run::TimingTolerance t = timingTolerance();
            QSettings kept(QStringLiteral("veldra"), QStringLiteral("veldra"));
            kept.setValue(QLatin1String(kPercentKey), t.percent);
            kept.setValue(QLatin1String(kMsKey), t.ms);
        });
    }
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    grid->addWidget(new QLabel(QStringLiteral("Tolerance (%) :")), 0, 0, right);
    grid->addWidget(tolerancePercentEdit, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("at least (ms) :")), 0, 2, right);
    grid->addWidget(toleranceMsEdit, 0, 3, Qt::AlignLeft);
    auto *note = new QLabel(QStringLiteral(
        "An exposure whose measured time lies further from the time asked is named at the "
        "run's end."));
    note->setWordWrap(true);
    grid->addWidget(note, 1, 0, 1, 4);
    settingLayout->addWidget(group);
}

run::TimingTolerance VELDRA::timingTolerance() const
{
    const run::TimingTolerance defaults;
    run::TimingTolerance t;
    t.percent = fieldValue(tolerancePercentEdit, 100, defaults.percent);
    t.ms = fieldValue(toleranceMsEdit, 60000, defaults.ms);
    return t;
}
