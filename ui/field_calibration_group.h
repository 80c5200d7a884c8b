#pragma once

#include "design/field_calibration.h"

#include <QDate>
#include <QGroupBox>
#include <QString>

class QDateEdit;
class QLabel;
class QLineEdit;

// The "Field calibration" group of the "Setting" tab: the DMD field's turn
// against the stage and its scales (design/field_calibration.h), with the day
// they were measured. Kept in `field_calibration.json` in the configuration
// folder it was given: every edit that reads is saved at once when the field
// is left or Return pressed (the file replaced whole) and calibrationChanged()
// is emitted; a field that does not
// read is marked and nothing is saved. A calibration older than
// kOldAfterDays is said in orange, as an old irradiance table is.
class FieldCalibrationGroup : public QGroupBox
{
    Q_OBJECT
public:
    static constexpr int kOldAfterDays = 90;

    explicit FieldCalibrationGroup(const QString &configFolder, QWidget *parent = nullptr);

    // As last read good (and saved).
    const design::FieldCalibration &calibration() const { return good; }
    // Why a field does not read, or the file could not be read or written.
    QString problem() const { return problemText; }
    bool isOld() const;

    // Puts new values in the fields and saves them (a measurement taken from
    // a stitch test); returns what went wrong saving, or an empty text.
    QString setCalibration(const design::FieldCalibration &field);

    void setToday(const QDate &day);

signals:
    void calibrationChanged();

private:
    void fill();
    void edited();
    void showState();

    QString folder;
    QLineEdit *rotationEdit;
    QLineEdit *scaleXEdit;
    QLineEdit *scaleYEdit;
    QDateEdit *measuredEdit;
    QLabel *stateLabel;
    design::FieldCalibration good;
    QString problemText;
    QDate today = QDate::currentDate();
    bool filling = false;
};
