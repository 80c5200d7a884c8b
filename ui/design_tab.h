#pragma once

// The "Design" tab: one picture larger than the DMD's field, cut into tiles
// over the sample. It holds the design the operator opened and the tab's
// inputs, shows what the tiling gives, and asks for the run with
// actionRequested(); the window then makes the run's folder and calls
// design::prepareDesign() with design() and texts().

#include "design/design_file.h"
#include "design/design_run.h"
#include "design/design_settings.h"
#include "design/tiling.h"
#include "ui/file_dialogs.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <vector>

class DoseTimeField;
class StitchTestPanel;
class LayoutPanel;
class TileCount;
class QComboBox;
class QLabel;
namespace job {
struct Design;
} // namespace job
class QLineEdit;
class QPushButton;
class QTimer;

class DesignTab : public QWidget
{
    Q_OBJECT

public:
    explicit DesignTab(QWidget *parent = nullptr);
    ~DesignTab() override;

    // The field of the open board; with none (width 0) the "Field :" combo box
    // offers the boards' fields.
    void setBoardField(int width, int height);
    void setFileDialogs(FileDialogs dialogs) { fileDialogs = std::move(dialogs); }

    // Reads a design as "open" does; false (after one warning box) when it
    // cannot be taken, and the tab then holds no design. A layout (".gds")
    // that cannot be read leaves the tab as it was.
    bool openDesign(const QString &file);

    // A GDSII layout is open (design() then holds no picture).
    bool isLayout() const;
    // The layout's choice as a job keeps it: the top cell and the ticked
    // layers ("1/0"); chooseLayout() takes a job's (false when the file has
    // no such cell or layer; empty keeps what the file opened with).
    QString layoutTopCell() const;
    QStringList layoutLayers() const;
    bool chooseLayout(const QString &topCell, const QStringList &layers);

    // Everything the run does before anything moves or opens, for the open
    // picture or layout: every tile written into `runFolder`'s "tiles"
    // folder, and the plan (see design::prepareDesign()).
    design::PreparedDesign prepareRun(const QString &runFolder, int waitMs);
    // Asks for the stitch test's run: the next prepareRun() prepares the
    // stitch test (design/stitch_test.h) instead of the design, until "Action"
    // is pressed.
    void requestStitchTest();
    StitchTestPanel *stitchTestPanel() const { return stitchPanel; }
    // The record's "design" part for what prepareRun() gave.
    QJsonObject recordPart(const design::PreparedDesign &prepared) const;
    // A layout's warnings of shapes narrower than a mirror, as the tab shows
    // them; empty for a picture or when there are none.
    QString narrowShapesWarning() const;

    const design::LoadedDesign &design() const { return loaded; }
    // The SHA-256 of the design file's bytes, worked out when it was opened.
    const QByteArray &designSha256Hex() const { return sha256Hex; }
    design::DesignTexts texts() const;
    // The station's field calibration every tile is placed with (the
    // "Setting" tab's "Field calibration").
    void setFieldCalibration(const design::FieldCalibration &field) { fieldCalibration = field; }
    // The resist's response curve a gray design's levels are taken from (the
    // "Setting" tab's "Response curve"; none when null).
    void setResponseCurve(const design::ChosenCurve &curve) { responseCurve = curve; }
    // "7 × 5 tiles, 31 to expose; steps 1.843 mm × 1.382 mm", or why there is none.
    QString tilesText() const;

    // The plan "Action" would run with the tab's fields as they are, nothing
    // written: the tiles with something to expose, one spot each, built as
    // the run builds it (design::designPlan), with the tiles named as the run
    // names them in its folder. None, with why, when there is no design, a
    // field does not read, or a layout's tiles are still being counted
    // (tilesChanged() follows once they are). A dose without a time yet (no
    // irradiance) gives exposures with the dose and no time.
    struct ShownPlan
    {
        bool made = false;
        run::ExposurePlan plan;
        QString why;
    };
    ShownPlan shownPlan(int waitMs) const;

    // "Time (ms) :" with its unit switch: a time or a dose.
    DoseTimeField *doseTimeField() const { return timeField; }

    // The controls a run takes away and gives back.
    void setInputsEnabled(bool enabled);

    // The tab as a job holds it, and back (design_tab_job.cpp). A job's design
    // is read without a box: one that cannot be read stays named, its reason
    // on the tab, and its run is refused with that reason. `from` is the job
    // the tab was filled from: what does not read from a field is kept.
    void showJobDesign(const job::Design &design);
    job::Design jobDesign(const job::Design &from) const;

signals:
    void actionRequested();
    // What shownPlan() gives may have changed: a field, the design, or a
    // layout's count of tiles to expose.
    void tilesChanged();

private:
    void chooseDesign();
    void updateTiles();
    bool openLayout(const QString &file);
    bool showJobLayout(const job::Design &design, QString *why);
    void flushLayoutTiles();
    void takeLayoutCount(int toExpose);
    void updateLayoutTiles(const design::DesignSettings &settings);

    FileDialogs fileDialogs = FileDialogs::qtDialogs();
    design::LoadedDesign loaded;
    QByteArray sha256Hex;
    int boardWidth = 0;
    int boardHeight = 0;
    design::FieldCalibration fieldCalibration;
    design::ChosenCurve responseCurve;
    StitchTestPanel *stitchPanel = nullptr;
    bool stitchTestNext = false;

    // What the last count of tiles with something to expose was made for: it
    // does not change with the pitches or the time.
    struct Counted
    {
        int fieldWidth = 0;
        int fieldHeight = 0;
        int overlap = -1;
        design::Seam seam = design::Seam::Straight;
        int toExpose = 0;
        int layoutGeneration = -1;
        std::vector<bool> empty; // design::emptyTiles() for that tiling
    } counted;

    LayoutPanel *layoutPanel = nullptr;
    // A layout's tiles are worked out once the operator pauses typing.
    QTimer *layoutDelay = nullptr;
    bool layoutPending = false;
    // A layout's tiles to expose are counted on threads of their own, for
    // what `countingFor` says.
    TileCount *tileCount = nullptr;
    Counted countingFor;
    // The layout's choice as its file opened it: a job that named none keeps
    // naming none while the tab shows that choice.
    QString layoutOpenedTopCell;
    QStringList layoutOpenedLayers;

    QPushButton *openButton = nullptr;
    QLineEdit *pathEdit = nullptr;
    QLineEdit *pitchXEdit = nullptr;
    QLineEdit *pitchYEdit = nullptr;
    QLineEdit *overlapEdit = nullptr;
    QLineEdit *grayLevelsEdit = nullptr;
    QLineEdit *timeEdit = nullptr;
    DoseTimeField *timeField = nullptr;
    QComboBox *seamBox = nullptr;
    QLabel *fieldLabel = nullptr;
    QComboBox *fieldBox = nullptr;
    QLabel *tilesLabel = nullptr;
    QPushButton *actionButton = nullptr;
};
