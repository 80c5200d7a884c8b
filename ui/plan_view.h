#pragma once

// The plan on the main window's central area: the plan picture
// (core/plan_picture.h) of what "Action" or "Preview" would do with the fields as
// they stand, redrawn as the operator types; during a run where it is, after it
// the outcome. Mask thumbnails come from the window's one cache of mask
// pictures (ui/mask_pictures.h), so following every keystroke costs a few file
// looks, not file reads.
//
// The picture at the widget's scale is kept between paints. A run's report
// does not paint: it notes the spots whose look it changes, and at most once a
// frame of the screen those spots alone are drawn again into the kept picture
// and shown; the run, on the same thread, waits for no drawing of the whole
// plan.

#include "run/exposure_plan.h"
#include "run/run_progress.h"
#include "core/plan_picture.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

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
    // The station's field calibration: a design's plan is drawn with it (its
    // tiles turned, the subtitle naming it) from the next setPlan() on.
    void setFieldCalibration(const design::FieldCalibration &field) { fieldCalibration = field; }
    // No plan can be made of the fields: a short note says why instead.
    void setNote(const QString &note);

    // A run of the plan shown: where it is, and what became of an exposure.
    void setProgress(const run::RunProgress &progress);
    void setResult(const run::ExposureResult &result);
    // The run is over: the picture shows its outcome, spots not reached grey.
    void setRunEnded();
    // Back to the plan alone.
    void clearRunState();

    const PlanPicture &picture() const;
    QString note() const { return noteText; }
    // The picture at full size, as map.png would draw it.
    QImage fullPicture() const { return drawPlanPicture(picture()); }
    // For tests: how many mask files have been read so far.
    int fileReads() const;
    // For tests: how many times the whole picture, and how many times a part
    // of it, was drawn into the kept picture.
    int wholeDrawings() const { return wholeDrawn; }
    int partDrawings() const { return partsDrawn; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void changed();                // all of it again
    void spotChanged(int spot);    // that spot again, at the next frame
    void spotsChanged(int from, int to);
    void drawChangedSpots();

    mutable PlanPicture shown; // its thumbnails filled in when due
    QString noteText;
    // The thumbnails are looked up when the picture is first drawn (those drawn
    // large enough to be seen) or asked for, so that a list filled a row at a
    // time reads nothing meanwhile.
    void lookUpThumbnails(const std::vector<bool> *only) const;
    mutable std::vector<bool> lookedUp; // by frame
    mutable int reads = 0; // of mask files, for the thumbnails of this view
    bool nsFlipped = false, weFlipped = false;
    design::FieldCalibration fieldCalibration;
    QPixmap rendered; // the picture at the widget's scale, until something changes
    double renderedScale = 1;
    std::vector<int> changedSpots; // to draw again into `rendered`
    bool allChanged = false;
    QTimer frameTimer; // single shot: at most one drawing a frame of the screen
    int wholeDrawn = 0, partsDrawn = 0;
};

// The title and the summary line the window's plan shows for a plan.
QString planTitle(const run::ExposurePlan &plan);
// A dosed plan's summary says what its times were worked out at: `doseNote`
// ("at 20 mW/cm² (panel)"), or by default the irradiance its exposures carry;
// with times not known yet it says "time unknown" and `doseNote` says why.
QString planSummary(const run::ExposurePlan &plan, const QString &doseNote = QString());
