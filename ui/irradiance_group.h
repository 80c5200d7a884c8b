#pragma once

#include "dose/irradiance_calibration.h"

#include <QDate>
#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The "Irradiance" group of the "Setting" tab: the lamp's intensity against
// the irradiance measured at the sample, one row per measurement, and the age
// after which the calibration counts as old.
//
// The table lives in `irradiance.json` in the configuration folder it was
// given. Every edit is checked at once: a bad row is marked on its cells with
// its message and nothing is saved while any row is bad; a good table is saved
// (replacing the file whole) and calibrationChanged() is emitted. Rows older
// than the age are marked orange, and so is the line below the table.
class IrradianceGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit IrradianceGroup(const QString &configFolder, QWidget *parent = nullptr);

    // The table as last checked good (and saved); empty before any good table.
    const dose::IrradianceCalibration &calibration() const { return good; }
    int maxAgeDays() const;
    // True while every row of the table is good (a file that could not be
    // written does not make the rows bad; problem() says it).
    bool isValid() const { return rowsGood; }
    // The first bad row's message with its row, or why the file could not be
    // read or written; empty when all is well.
    QString problem() const { return problemText; }
    // True when the calibration is older than its age today.
    bool isOld() const;

    // The day the age is counted to; today unless a test says otherwise.
    void setToday(const QDate &day);

    // The colour of old rows and of the line that says so.
    static const QColor &oldColour();

signals:
    void calibrationChanged();

private:
    void load();
    void fillTable();
    void addRow();
    void removeRow();
    void tableEdited();
    void check(bool save);
    void showState();

    QString folder;
    QTableWidget *table;
    QPushButton *addButton;
    QPushButton *removeButton;
    QSpinBox *ageBox;
    QLabel *stateLabel;
    dose::IrradianceCalibration good;
    QString problemText;
    QDate today = QDate::currentDate();
    bool filling = false;
    bool rowsGood = true;
};
