#pragma once

// The plan on the main window's central area: the plan picture
// (ui/plan_picture.h) of what "Action" or "Preview" would do with the fields as
// they stand, redrawn as the operator types; during a run where it is, after it
// the outcome. Mask thumbnails are read once per file, modification time and
// flips, so following every keystroke costs a few file looks, not file reads.

#include "run/exposure_plan.h"
#include "run/run_progress.h"
#include "ui/plan_picture.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class PlanView : public QWidget
{
    Q_OBJECT
public:
    explicit PlanView(QWidget *parent = nullptr);

    // A new plan: its thumbnails as the board would get them with these flips.
    // Whatever a run showed before goes. `doseNote` says, for a dosed plan,
    // what its times were worked out at (planSummary()).
    void setPlan(const run::ExposurePlan &plan, bool nsFlip, bool weFlip,
                 const QString &doseNote = QString());
    // No plan can be made of the fields: a short note says why instead.
    void setNote(const QString &note);

    // A run of the plan shown: where it is, and what became of an exposure.
    void setProgress(const run::RunProgress &progress);
    void setResult(const run::ExposureResult &result);
    // The run is over: the picture shows its outcome, spots not reached grey.
    void setRunEnded();
    // Back to the plan alone.
    void clearRunState();

    const PlanPicture &picture() const { return shown; }
    QString note() const { return noteText; }
    // The picture at full size, as map.png would draw it.
    QImage fullPicture() const { return drawPlanPicture(shown); }
    // For tests: how many mask files have been read so far.
    int fileReads() const { return reads; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage thumbnailOf(const QString &file, bool nsFlip, bool weFlip);
    void changed();

    PlanPicture shown;
    QString noteText;
    QHash<QString, QImage> thumbnails; // by path, modification time, size and flips
    int reads = 0;
    QPixmap rendered; // the picture at the widget's scale, until something changes
};

// The title and the summary line the window's plan shows for a plan.
QString planTitle(const run::ExposurePlan &plan);
// A dosed plan's summary says what its times were worked out at: `doseNote`
// ("at 20 mW/cm² (panel)"), or by default the irradiance its exposures carry;
// with times not known yet it says "time unknown" and `doseNote` says why.
QString planSummary(const run::ExposurePlan &plan, const QString &doseNote = QString());
