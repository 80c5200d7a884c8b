/*
 * Holds the stage travel (X and Y in millimetres) in a group of two fields, reads it at
 * construction from a JSON file in the configuration folder and writes it back whenever a valid,
 * changed value is typed. The travel held in `good` is always within (0, kMaxMm]; a missing file
 * leaves the default, and a file that cannot be read leaves the default plus a problem text.
 * `showState` tells the operator either that problem text or the travel in use.
 */
#include "ui/stage_travel_group.h"

#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>

#include <cmath>

namespace {

const char *const kFileName = "stage_travel.json";
const char *const kFormat = "veldra-stage-travel";
const QColor kBadColour(255, 170, 170);

// Up to ten significant digits with no trailing zeros, so 150 shows as "150" and 0.25 as "0.25".
QString numberText(double v)
{
    return QString::number(v, 'g', 10);
}

// Writes `*mm` only on success, so a rejected value leaves the caller's default in place; a value
// that is not a JSON number reads as -1 and fails.
bool readTravel(const QJsonValue &value, double *mm)
{
    const double v = value.toDouble(-1);
    if (!value.isDouble() || !std::isfinite(v) || v <= 0 || v > StageTravelGroup::kMaxMm) {
        return false;
    }
    *mm = v;
    return true;
}

} // namespace

StageTravelGroup::StageTravelGroup(const QString &configFolder, QWidget *parent)
    : QGroupBox(QStringLiteral("Stage travel"), parent), folder(configFolder)
{
    good.xMm = good.yMm = kDefaultMm;
    QFile file(QDir(folder).filePath(QLatin1String(kFileName)));
    // An absent file is no problem; a file that cannot be opened parses as an empty object, fails
    // the format check below and is reported.
    if (file.exists()) {
        const QJsonObject o = QJsonDocument::fromJson(
                                  file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray())
                                  .object();
        runinputs::Travel read;
        // Any one bad key rejects the whole file, so X is never taken from it without Y.
        if (o.value(QStringLiteral("format")).toString() != QLatin1String(kFormat) ||
            o.value(QStringLiteral("version")).toInt() != 1 ||
            !readTravel(o.value(QStringLiteral("x_mm")), &read.xMm) ||
            !readTravel(o.value(QStringLiteral("y_mm")), &read.yMm)) {
            problemText = QStringLiteral("%1 is not a stage travel this program reads: %2 mm × "
                                         "%2 mm is used until a value is typed.")
                              .arg(QDir::toNativeSeparators(file.fileName()),
                                   numberText(kDefaultMm));
        } else {
            good = read;
        }
    }

    auto *layout = new QFormLayout(this);
    xEdit = new QLineEdit(numberText(good.xMm), this);
    xEdit->setObjectName(QStringLiteral("stageTravelX"));
    yEdit = new QLineEdit(numberText(good.yMm), this);
    yEdit->setObjectName(QStringLiteral("stageTravelY"));
    layout->addRow(QStringLiteral("Travel X (mm) :"), xEdit);
    layout->addRow(QStringLiteral("Travel Y (mm) :"), yEdit);
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("stageTravelState"));
    stateLabel->setWordWrap(true);
    layout->addRow(stateLabel);
    showState();
    // Fires on Return or on leaving the field, not on each keystroke.
    for (QLineEdit *edit : {xEdit, yEdit}) {
        connect(edit, &QLineEdit::editingFinished, this, &StageTravelGroup::edited);
    }
}

void StageTravelGroup::edited()
{
    runinputs::Travel typed;
    QString problem;
    const struct
    {
        QLineEdit *edit;
        const char *what;
        double *into;
    } fields[] = {{xEdit, "Travel X (mm)", &typed.xMm}, {yEdit, "Travel Y (mm)", &typed.yMm}};
    for (const auto &f : fields) {
        bool ok = false;
        const double v = f.edit->text().trimmed().toDouble(&ok);
        ok = ok && std::isfinite(v) && v > 0 && v <= kMaxMm;
        f.edit->setStyleSheet(ok ? QString()
                                 : QStringLiteral("background: %1;").arg(kBadColour.name()));
        if (ok) {
            *f.into = v;
        } else if (problem.isEmpty()) {
            problem = QStringLiteral("\"%1\" is not a number above 0 and at most %2: nothing is "
                                     "saved.")
                          .arg(QString::fromUtf8(f.what), numberText(kMaxMm));
        }
    }
    // `good` keeps the last valid travel and the file is left as it was.
    if (!problem.isEmpty()) {
        problemText = problem;
        showState();
        return;
    }
    // A pending problem (an unreadable file or a failed write) forces a rewrite even when the
    // values are unchanged, which clears it once the write succeeds.
    if (typed.xMm == good.xMm && typed.yMm == good.yMm && problemText.isEmpty()) {
        return;
    }
    // Taken before writing, so after a failed write the typed travel is still the one in use and
    // the label says it was not saved.
    good = typed;
    problemText.clear();
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    QSaveFile file(path);
    QJsonObject o;
    o.insert(QStringLiteral("format"), QLatin1String(kFormat));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("x_mm"), good.xMm);
    o.insert(QStringLiteral("y_mm"), good.yMm);
    // Nothing replaces the old file unless every byte of the new one is written.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        problemText = QStringLiteral("%1 cannot be written: %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    showState();
}

void StageTravelGroup::showState()
{
    if (!problemText.isEmpty()) {
        stateLabel->setText(problemText);
        // A darker shade of the fields' warning colour, so the text stays readable.
        stateLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kBadColour.darker(200).name()));
        return;
    }
    stateLabel->setText(QStringLiteral("Grids, steps and designs are held within %1 mm × %2 mm "
                                       "of where a run begins.")
                            .arg(numberText(good.xMm), numberText(good.yMm)));
    stateLabel->setStyleSheet(QString());
}
