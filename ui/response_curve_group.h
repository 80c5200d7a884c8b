#pragma once

#include "design/response_curve.h"

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;

// The "Response curve" group of the "Setting" tab: the resist's curve of gray
// level → relative dose a gray design's levels are taken from
// (design/response_curve.h). "Choose…" picks a curve file, which is read and
// checked at once: a good one is kept in `response_curve.json` in the
// configuration folder and curveChanged() emitted; a bad one is refused with
// its fault and the curve in use stays. "Clear" goes back to no curve. The
// line under the buttons names the file and the day it was chosen.
class ResponseCurveGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit ResponseCurveGroup(const QString &configFolder, QWidget *parent = nullptr);

    // The curve in use (null for none) with why the chosen one cannot be used.
    const design::ChosenCurve &chosen() const { return current; }
    // Why a file was refused or the setting could not be read or written; empty when all is well.
    QString problem() const { return problemText; }

    // Takes `file` as the curve (what "Choose…" does with the dialog's
    // answer); returns the fault, or an empty text when it is in use.
    QString chooseFile(const QString &file);
    void clear();

    // The day a choice is dated; today unless a test says otherwise.
    void setToday(const QDate &day) { today = day; }

signals:
    void curveChanged();

private:
    void showState();

    QString folder;
    QPushButton *chooseButton;
    QPushButton *clearButton;
    QLabel *stateLabel;
    design::ChosenCurve current;
    QString problemText;
    QDate today = QDate::currentDate();
};
