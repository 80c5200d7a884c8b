#pragma once

#include "dose/dose_label.h"
#include "dose/dose_series.h"
#include "dose/dose_series_plan.h"
#include "run/exposure_plan.h"
#include "ui/file_dialogs.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace job {
struct DoseSeries;
} // namespace job

// The "Dose series" tab: one mask at every spot of the grid with a dose that
// changes from spot to spot, optionally with each spot's dose written into
// its mask. The tab only gathers the operator's choices; the window builds
// the plan (dose::doseSeriesPlan) from request() when "Action" is pressed.
class DoseSeriesTab : public QWidget
{
    Q_OBJECT
public:
    explicit DoseSeriesTab(QWidget *parent = nullptr);

    // "open" asks through these (Qt's dialog when not set).
    void setFileDialogs(const FileDialogs &dialogs);

    QString mask() const;

    // The choices as a request for the plan builder, or why they are not one
    // (a dose or step that is not a number, a label height that is not a whole
    // number); the rest is checked by the plan builder.
    struct Request
    {
        dose::DoseSeriesRequest request;
        QString error;
    };
    Request request(const run::GridInputs &grid, double irradianceMwCm2, bool nsFlip, bool weFlip,
                    const QString &runFolder) const;

    // The line under the choices: the doses the grid will get (first and last),
    // or what is wrong with the choices.
    void showSeries(const run::GridInputs &grid);

    // The tab as a job holds it, and back (dose_series_tab_job.cpp); `from`
    // is the job the tab was filled from: what does not read is kept.
    void showJobSeries(const job::DoseSeries &series);
    job::DoseSeries jobSeries(const job::DoseSeries &from) const;

signals:
    void actionClicked();

private:
    void openMask();

    FileDialogs dialogs;
    QLabel *preview;
    QLineEdit *maskEdit;
    QPushButton *openButton;
    QLineEdit *firstDoseEdit;
    QLineEdit *stepEdit;
    QComboBox *stepKindBox;
    QComboBox *alongBox;
    QCheckBox *labelBox;
    QComboBox *cornerBox;
    QLineEdit *labelHeightEdit;
    QLabel *seriesLabel;
    // The grid the line under the choices was last worked out for: the tab's
    // own edits work it out again for the same grid.
    run::GridInputs shownGrid;
    QPushButton *actionButton;
};
