#pragma once

#include "core/run_inputs.h"

#include <QGroupBox>
#include <QString>

class QLabel;
class QLineEdit;

// The "Stage travel" group of the "Setting" tab: how far the stage can take
// the sample from where a run begins, along X and along Y (default 100 mm
// each). A grid, a step or a design's tiles that would go further are refused
// before anything moves. Kept in `stage_travel.json` in the configuration
// folder it was given, saved at once (the file replaced whole) when a field
// is left or Return pressed; a field that is not a number above 0 (up to
// 10000 mm) is marked and nothing is saved.
class StageTravelGroup : public QGroupBox
{
    Q_OBJECT
public:
    static constexpr double kDefaultMm = 100;
    static constexpr double kMaxMm = 10000;

    explicit StageTravelGroup(const QString &configFolder, QWidget *parent = nullptr);

    const runinputs::Travel &travel() const { return good; }
    // Why a field does not read, or the file could not be read or written.
    QString problem() const { return problemText; }

private:
    void edited();
    void showState();

    QString folder;
    QLineEdit *xEdit;
    QLineEdit *yEdit;
    QLabel *stateLabel;
    runinputs::Travel good;
    QString problemText;
};
