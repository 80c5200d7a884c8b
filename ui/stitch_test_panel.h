#pragma once

// The "Stitch test" group of the "Design" tab: the button that exposes the
// stitch test (design/stitch_test.h) at the tab's pitches, time and field, and
// the four vernier readings the operator enters after developing it, from
// which the field calibration is worked out, shown beside the one in use and
// saved on request.

#include "design/design_settings.h"
#include "design/field_calibration.h"

#include <QDate>
#include <QGroupBox>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class StitchTestPanel : public QGroupBox
{
    Q_OBJECT
public:
    // `texts` gives the tab's inputs as they stand (pitches, field and the
    // calibration in use).
    explicit StitchTestPanel(std::function<design::DesignTexts()> texts,
                             QWidget *parent = nullptr);

    void setToday(const QDate &day) { today = day; }
    // The controls a run takes away and gives back.
    void setInputsEnabled(bool enabled);

signals:
    void testRequested();
    // "Save": the calibration worked out, measured today.
    void calibrationMeasured(const design::FieldCalibration &field);

private:
    void workOut();

    std::function<design::DesignTexts()> texts;
    QPushButton *testButton;
    QLineEdit *readingEdits[4];
    QPushButton *workOutButton;
    QPushButton *saveButton;
    QLabel *resultLabel;
    design::FieldCalibration worked;
    QDate today = QDate::currentDate();
};
