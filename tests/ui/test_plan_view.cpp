// The plan on the window's central area: for the list, the list on one spot,
// the single mask and the preview, with steps of either sign, where each spot
// lies, which mask it shows and which masks no spot shows; the thumbnails as
// the board gets them and read once; the fields read leniently as the operator
// types; the question before a run that leaves masks out.

#include "tests/support/test_support.h"
#include "ui/mask_pictures.h"
#include "ui/plan_fields.h"
#include "core/plan_picture.h"
#include "ui/plan_view.h"
#include "ui/preview_picture.h"
#include "ui/unused_masks.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

const QRgb Colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};

QString colourMask(const QString &folder, int index)
{
    QImage mask(1024, 768, QImage::Format_RGB32);
    mask.fill(Colours[index]);
    const QString path = QDir(folder).filePath(QStringLiteral("mask%1.bmp").arg(index));
    EXPECT_TRUE(mask.save(path));
    return path;
}

struct PlanCase
{
    const char *name;
    run::Action action;
    bool oneSpot;
    int masks; // in the list
    int rows, columns;
    double stepXmm, stepYmm;
    // Per spot in walking order: its cell (x from the left, y from the top)
    // and the masks it shows.
    std::vector<QPoint> cells;
    std::vector<std::vector<int>> shown;
    std::vector<int> unused;
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlanModel : public ::testing::TestWithParam<PlanCase>
{
protected:
    testsupport::ScopedWorkDir work;

    run::ExposurePlan plan(const PlanCase &c)
    {
        run::GridInputs grid;
        grid.rows = c.rows;
        grid.columns = c.columns;
        grid.stepXmm = c.stepXmm;
        grid.stepYmm = c.stepYmm;
        QStringList files;
        QVector<int> times;
        for (int i = 0; i < c.masks; ++i) {
            files << colourMask(work.path(), i);
            times << 100 * (i + 1);
        }
        switch (c.action) {
        case run::Action::List:
            return run::listPlan(files, times, grid, c.oneSpot);
        case run::Action::Single:
            return run::singlePlan(files.value(0), 250, grid);
        default:
            break;
        }
        return run::previewPlan(grid);
    }
};

TEST_P(PlanModel, EachSpotLiesAsOnTheSampleAndShowsItsMasks)
{
    const PlanCase &c = GetParam();
    PlanView view;
    view.setPlan(plan(c), false, false);
    const PlanPicture &picture = view.picture();
    ASSERT_EQ(picture.plan.spots.size(), c.cells.size());
    const QImage drawn = view.fullPicture();
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
        EXPECT_EQ(planGridCell(picture.plan, int(i)), c.cells[i]) << "spot " << i + 1;
        const run::PlanSpot &spot = picture.plan.spots[i];
        std::vector<int> frames;
        for (const run::PlanExposure &e : spot.exposures) {
            frames.push_back(e.frame);
        }
        EXPECT_EQ(frames, c.shown[i]) << "spot " << i + 1;
        // And on the picture: each thumbnail in the colour of its mask; a
        // spot of the walk alone is white.
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const QPoint at = planThumbnailRect(picture, int(i), int(k)).center();
            EXPECT_EQ(drawn.pixel(at), Colours[frames[k]]) << "spot " << i + 1 << " mask " << k;
        }
        if (frames.empty()) {
            EXPECT_EQ(drawn.pixel(planSpotCentre(picture, int(i))), planpicture::Planned);
        }
    }
    EXPECT_EQ(picture.plan.unusedFrames(), c.unused);
    QStringList names;
    for (int frame : c.unused) {
        names << QStringLiteral("mask%1.bmp").arg(frame);
    }
    EXPECT_EQ(unusedMaskNames(picture.plan), names);
}

using A = run::Action;
INSTANTIATE_TEST_SUITE_P(
    Actions, PlanModel,
    ::testing::Values(
        // Serpentine (1,1) (1,2) (2,2) (2,1); positive steps: column 2 right,
        // row 2 above.
        PlanCase{"listPositiveSteps", A::List, false, 3, 2, 2, 1.5, 1.5,
                 {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, {{0}, {1}, {2}, {0}}, {}},
        PlanCase{"listNegativeSteps", A::List, false, 3, 2, 2, -1.5, -1.5,
                 {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {{0}, {1}, {2}, {0}}, {}},
        PlanCase{"listLongerThanTheGrid", A::List, false, 4, 1, 3, 8, 0,
                 {{0, 0}, {1, 0}, {2, 0}}, {{0}, {1}, {2}}, {3}},
        PlanCase{"listOfThreeOnOneSpot", A::List, false, 3, 1, 1, 1.5, 1.5, {{0, 0}}, {{0}},
                 {1, 2}},
        PlanCase{"listOnOneSpotNegativeX", A::List, true, 3, 1, 2, -2, 1,
                 {{1, 0}, {0, 0}}, {{0, 1, 2}, {0, 1, 2}}, {}},
        PlanCase{"listOnOneSpotTwoRows", A::List, true, 2, 2, 1, 1, -1, {{0, 0}, {0, 1}},
                 {{0, 1}, {0, 1}}, {}},
        PlanCase{"singlePositiveY", A::Single, false, 1, 2, 1, 0, 1.5, {{0, 1}, {0, 0}},
                 {{0}, {0}}, {}},
        PlanCase{"singleNegativeX", A::Single, false, 1, 1, 3, -0.5, 0,
                 {{2, 0}, {1, 0}, {0, 0}}, {{0}, {0}, {0}}, {}},
        PlanCase{"previewMixedSigns", A::Preview, false, 0, 2, 2, 1.5, -1.5,
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{}, {}, {}, {}}, {}},
        PlanCase{"previewNegativeXPositiveY", A::Preview, false, 0, 2, 3, -1, 2,
                 {{2, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}, {{}, {}, {}, {}, {}, {}},
                 {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The board gets the masks mirrored as the flips say (WE left and right, NS top
// and bottom); the thumbnails show them that way.
struct FlipCase
{
    const char *name;
    bool ns, we;
    bool whiteLeft, whiteTop; // where the white quarter of the mask lands
};

class PlanFlips : public ::testing::TestWithParam<FlipCase>
{
};

TEST_P(PlanFlips, ThumbnailsShowTheMaskAsTheBoardGetsIt)
{
    testsupport::ScopedWorkDir work;
    QImage mask(1024, 768, QImage::Format_Mono);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mask.fill(0);
    for (int y = 0; y < 384; ++y) {
        for (int x = 0; x < 512; ++x) {
            mask.setPixel(x, y, 1); // the top left quarter white
        }
    }
    const QString path = work.filePath(QStringLiteral("quarter.bmp"));
    ASSERT_TRUE(mask.save(path));
    PlanView view;
    view.setPlan(run::singlePlan(path, 100, run::GridInputs()), GetParam().ns, GetParam().we);
    const QImage drawn = view.fullPicture();
    const QRect thumb = planThumbnailRect(view.picture(), 0, 0);
    const int dx = thumb.width() / 4, dy = thumb.height() / 4;
    const QPoint white(thumb.center().x() + (GetParam().whiteLeft ? -dx : dx),
                       thumb.center().y() + (GetParam().whiteTop ? -dy : dy));
    const QPoint black(thumb.center().x() + (GetParam().whiteLeft ? dx : -dx),
                       thumb.center().y() + (GetParam().whiteTop ? dy : -dy));
    EXPECT_EQ(drawn.pixel(white), qRgb(255, 255, 255));
    EXPECT_EQ(drawn.pixel(black), qRgb(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Flips, PlanFlips,
                         ::testing::Values(FlipCase{"none", false, false, true, true},
                                           FlipCase{"we", false, true, false, true},
                                           FlipCase{"ns", true, false, true, false},
                                           FlipCase{"both", true, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Following every keystroke reads each mask once per file version and flips:
// the same plan again reads nothing, new flips or a rewritten file read it anew
// (and show the new contents).
TEST(PlanViewThumbnails, AreReadOncePerFileVersionAndFlips)
{
    testsupport::ScopedWorkDir work;
    const QString path = colourMask(work.path(), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime first = QDateTime::currentDateTime().addSecs(-100);
    ASSERT_TRUE(file.setFileTime(first, QFileDevice::FileModificationTime));
    file.close();
    run::GridInputs grid;
    grid.rows = 3;
    grid.columns = 3;
    const run::ExposurePlan plan = run::listPlan({path, path}, {10, 20}, grid, false);

    PlanView view;
    view.setPlan(plan, false, false);
    EXPECT_EQ(view.fileReads(), 1) << "one file, however many spots and rows show it";
    grid.columns = 4; // the operator types another column
    view.setPlan(run::listPlan({path, path}, {10, 20}, grid, false), false, false);
    EXPECT_EQ(view.fileReads(), 1);
    view.setPlan(plan, true, false);
    EXPECT_EQ(view.fileReads(), 2);
    view.setPlan(plan, false, false);
    EXPECT_EQ(view.fileReads(), 2) << "flipping back reads nothing";

    QImage blue(1024, 768, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(blue.save(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(first.addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    view.setPlan(plan, false, false);
    EXPECT_EQ(view.fileReads(), 3);
    EXPECT_EQ(view.fullPicture().pixel(planSpotCentre(view.picture(), 0)), qRgb(0, 0, 255));
}

// The list's preview and the plan's thumbnail of a mask come from one read of
// its file, whichever is asked for first; showing it again reads nothing.
TEST(MaskPictures, PreviewAndThumbnailComeFromOneRead)
{
    testsupport::ScopedWorkDir work;
    MaskPictures &pictures = MaskPictures::shared();
    const int before = pictures.reads();
    const QString planFirst = colourMask(work.path(), 2);
    PlanView view;
    view.setPlan(run::singlePlan(planFirst, 100, run::GridInputs()), false, false);
    EXPECT_EQ(view.fileReads(), 1);
    const QPixmap preview = previewPicture(planFirst);
    ASSERT_EQ(preview.size(), kPreviewSize);
    EXPECT_EQ(preview.toImage().pixel(10, 10), Colours[2]);
    EXPECT_EQ(pictures.reads() - before, 1) << "the plan's read made the preview too";

    const QString previewFirst = colourMask(work.path(), 3);
    EXPECT_EQ(previewPicture(previewFirst).toImage().pixel(10, 10), Colours[3]);
    view.setPlan(run::singlePlan(previewFirst, 100, run::GridInputs()), false, false);
    EXPECT_EQ(view.fullPicture().pixel(planSpotCentre(view.picture(), 0)), Colours[3]);
    EXPECT_EQ(view.fileReads(), 1) << "the preview's read made the thumbnail too";
    for (int exposure = 0; exposure < 3; ++exposure) {
        previewPicture(previewFirst);
        previewPicture(planFirst);
    }
    EXPECT_EQ(pictures.reads() - before, 2) << "each file read once";
}

// The view reads the masks whose thumbnails it draws large enough to be seen;
// the others are read when the picture is asked for whole.
struct SeenCase
{
    const char *name;
    int side;       // spots a side
    QSize viewSize;
    int readToDraw; // of the two masks
};

void PrintTo(const SeenCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlanViewReads : public ::testing::TestWithParam<SeenCase>
{
};

TEST_P(PlanViewReads, OnlyTheThumbnailsItDraws)
{
    const SeenCase &c = GetParam();
    testsupport::ScopedWorkDir work;
    run::GridInputs grid;
    grid.rows = c.side;
    grid.columns = c.side;
    PlanView view;
    view.resize(c.viewSize);
    view.setPlan(run::listPlan({colourMask(work.path(), 0), colourMask(work.path(), 1)}, {5, 5},
                               grid, false),
                 false, false);
    const int before = MaskPictures::shared().reads();
    view.grab();
    EXPECT_EQ(MaskPictures::shared().reads() - before, c.readToDraw);
    EXPECT_EQ(view.fileReads(), 2) << "the whole picture has them all";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlanViewReads,
                         ::testing::Values(SeenCase{"seen", 20, QSize(800, 600), 2},
                                           SeenCase{"tooSmallToBeSeen", 100, QSize(320, 240), 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A run's progress and results on the plan, and back to the plan alone.
TEST(PlanViewRun, FollowsTheRunAndShowsItsOutcome)
{
    run::GridInputs grid;
    grid.columns = 3;
    PlanView view;
    view.setPlan(run::previewPlan(grid), false, false);
    run::RunProgress progress;
    progress.spot = 1;
    progress.spotsDone = 1;
    view.setProgress(progress);
    const auto colours = [&view] {
        const QImage drawn = view.fullPicture();
        std::vector<QRgb> c;
        for (int spot = 0; spot < 3; ++spot) {
            c.push_back(drawn.pixel(planSpotCentre(view.picture(), spot)));
        }
        return c;
    };
    EXPECT_EQ(colours(), (std::vector<QRgb>{planpicture::Planned, planpicture::UnderWay,
                                            planpicture::Left}));
    view.setRunEnded();
    EXPECT_EQ(view.picture().state.spotsReached, 2);
    EXPECT_EQ(colours(), (std::vector<QRgb>{planpicture::Planned, planpicture::Planned,
                                            planpicture::NotReached}));
    view.clearRunState();
    EXPECT_EQ(colours(), (std::vector<QRgb>{planpicture::Planned, planpicture::Planned,
                                            planpicture::Planned}));
}

// A run's reports draw nothing when they come: at most once a frame of the
// screen the spots they changed are drawn again into the kept picture, which
// then looks as the whole picture drawn afresh.
TEST(PlanViewRun, ReportsDrawOnlyTheSpotsTheyChangeOnceAFrame)
{
    testsupport::ScopedWorkDir work;
    const QString mask = colourMask(work.path(), 1);
    run::GridInputs grid;
    grid.rows = 30;
    grid.columns = 30;
    const run::ExposurePlan plan = run::listPlan({mask}, {5}, grid, false);
    const auto follow = [&plan](PlanView &view, int spots) {
        run::RunProgress progress;
        for (int spot = 0; spot < spots; ++spot) {
            progress.spot = spot;
            progress.exposure = spot;
            progress.exposing = true;
            progress.spotsDone = spot;
            view.setProgress(progress);
            run::ExposureResult result;
            result.spot = spot;
            result.exposure = spot;
            result.state = spot == 3 ? run::ExposureResult::Failed : run::ExposureResult::Done;
            view.setResult(result);
        }
    };

    PlanView view;
    view.resize(900, 700);
    view.setPlan(plan, false, false);
    run::RunProgress start;
    start.moving = true;
    start.spot = 0;
    view.setProgress(start); // from the plan to a run: all of it again
    view.grab();
    ASSERT_EQ(view.wholeDrawings(), 1);

    follow(view, 12);
    EXPECT_EQ(view.partDrawings(), 0) << "a report draws nothing when it comes";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.partDrawings() > 0; }, 2000));
    EXPECT_EQ(view.wholeDrawings(), 1) << "the kept picture stays";
    EXPECT_LE(view.partDrawings(), 12) << "the spots changed, each once";
    // A result alone, for a spot drawn already: a mask cut short.
    run::ExposureResult cut;
    cut.spot = 5;
    cut.exposure = 5;
    cut.state = run::ExposureResult::Cut;
    cut.upMs = 2;
    const int drawnBefore = view.partDrawings();
    view.setResult(cut);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.partDrawings() > drawnBefore; }, 2000));

    PlanView fresh;
    fresh.resize(view.size());
    fresh.setPlan(plan, false, false);
    fresh.setProgress(start);
    follow(fresh, 12);
    fresh.setResult(cut);
    const QImage kept = view.grab().toImage();
    EXPECT_EQ(view.wholeDrawings(), 1) << "what is shown is the kept picture";
    const QImage whole = fresh.grab().toImage();
    ASSERT_EQ(kept.size(), whole.size());
    // The same to within the rounding of a clipped painter's blending.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y) {
        for (int x = 0; x < kept.width(); ++x) {
            differing += near(kept.pixel(x, y), whole.pixel(x, y)) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

// A large plan is an overview: a spot's number where it can be read at the
// size drawn, a cell of the spot's colour where it cannot.
struct OverviewCase
{
    const char *name;
    int side;     // spots a side
    double zoom;  // of the painter
    bool numbers; // the first spot's number drawn
};

void PrintTo(const OverviewCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlanOverview : public ::testing::TestWithParam<OverviewCase>
{
};

TEST_P(PlanOverview, NumbersOnlyWhereTheyCanBeRead)
{
    const OverviewCase &c = GetParam();
    run::GridInputs grid;
    grid.rows = c.side;
    grid.columns = c.side;
    PlanPicture picture;
    picture.plan = run::previewPlan(grid);
    const QSize size = planPictureSize(picture);
    QImage drawn(int(size.width() * c.zoom), int(size.height() * c.zoom), QImage::Format_RGB32);
    QPainter p(&drawn);
    p.scale(c.zoom, c.zoom);
    drawPlanPicture(p, picture);
    p.end();
    // The first spot's number band: its top left corner.
    const QRect area = planSpotArea(picture, 0);
    const double scale = area.width() / 132.0 * c.zoom;
    const QRect band(int(area.left() * c.zoom + 10 * scale), int(area.top() * c.zoom + 8 * scale),
                     int(40 * scale), int(14 * scale));
    int inked = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            // The number's ink: the path's blue, however faint (the border is grey).
            const QRgb c = drawn.pixel(x, y);
            inked += qBlue(c) > qRed(c) + 30 ? 1 : 0;
        }
    }
    if (c.numbers) {
        EXPECT_GT(inked, 3);
    } else {
        EXPECT_EQ(inked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlanOverview,
                         ::testing::Values(OverviewCase{"twentyAtFullSize", 20, 1.0, true},
                                           OverviewCase{"fortyScaledDown", 40, 1.0, false},
                                           OverviewCase{"fortyZoomedIn", 40, 2.0, true},
                                           OverviewCase{"hundredScaledDown", 100, 1.0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The fields read leniently while the operator types: what does not read gives
// no plan and a note naming the field.
struct FieldsCase
{
    const char *name;
    const char *rows, *columns, *stepX, *stepY, *waitS;
    const char *listTime; // of the second row
    bool listTab;
    int spots;        // 0: no plan
    const char *note; // a part of the note
};

class PlanFromFields : public ::testing::TestWithParam<FieldsCase>
{
};

TEST_P(PlanFromFields, MakesThePlanOrSaysWhichFieldDoesNotRead)
{
    const FieldsCase &c = GetParam();
    PlanFields f;
    f.listTab = c.listTab;
    f.masks = QStringList{"a.bmp", "b.bmp"};
    f.timesMs = QStringList{"100", QString::fromUtf8(c.listTime)};
    f.singleMask = QStringLiteral("c.bmp");
    f.singleTimeS = QStringLiteral("0.25");
    f.rows = QString::fromUtf8(c.rows);
    f.columns = QString::fromUtf8(c.columns);
    f.stepXmm = QString::fromUtf8(c.stepX);
    f.stepYmm = QString::fromUtf8(c.stepY);
    f.waitS = QString::fromUtf8(c.waitS);
    const FieldsPlan made = planFromFields(f);
    EXPECT_EQ(made.made, c.spots > 0) << made.note.toStdString();
    if (c.spots > 0) {
        EXPECT_EQ(int(made.plan.spots.size()), c.spots);
        EXPECT_TRUE(made.note.isEmpty());
        const int expectedMs = c.listTab ? QString::fromUtf8(c.listTime).toInt() : 250;
        EXPECT_EQ(made.plan.spots[1].exposures[0].timeMs, expectedMs);
        EXPECT_EQ(made.plan.grid.stepXmm, QString::fromUtf8(c.stepX).trimmed().toDouble());
    } else {
        EXPECT_TRUE(made.note.contains(QString::fromUtf8(c.note))) << made.note.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PlanFromFields,
    ::testing::Values(
        FieldsCase{"list", "2", "3", "1.5", "-2", "0.3", "200", true, 6, ""},
        FieldsCase{"single", "1", "2", "-0.5", "0", "0", "x", false, 2, ""},
        FieldsCase{"spacesAround", " 2 ", "2 ", " 1.5", "1", "1", "50", true, 4, ""},
        FieldsCase{"rowsZero", "0", "3", "1", "1", "1", "100", true, 0, "\"Row :\""},
        FieldsCase{"rowsText", "two", "3", "1", "1", "1", "100", true, 0, "\"Row :\""},
        FieldsCase{"rowsEmpty", "", "3", "1", "1", "1", "100", true, 0, "\"Row :\""},
        FieldsCase{"columnsDecimal", "1", "2.5", "1", "1", "1", "100", true, 0, "\"Column :\""},
        FieldsCase{"stepXText", "1", "2", "1.5mm", "1", "1", "100", true, 0,
                   "\"X-axis Step(mm) :\""},
        FieldsCase{"stepYEmpty", "1", "2", "1", "", "1", "100", true, 0, "\"Y-axis Step(mm) :\""},
        FieldsCase{"waitNegative", "1", "2", "1", "1", "-1", "100", true, 0,
                   "\"Inter-moving time(s) :\""},
        FieldsCase{"listTimeText", "1", "2", "1", "1", "1", "fast", true, 0,
                   "the time of row 2 of the list is \"fast\""},
        FieldsCase{"tooManySpots", "101", "100", "1", "1", "1", "100", true, 0,
                   "101 \u00d7 100 spots"}),
    [](const auto &info) { return std::string(info.param.name); });

// Doses typed in the list or the shutter field: the plan shows each as a dose
// with the time it will get at the panel's irradiance, and says so; without
// an irradiance the times are unknown and the plan says why.
struct DosedFieldsCase
{
    const char *name;
    bool listTab, listDosed, singleDosed;
    const char *typed; // the second row's cell, or the shutter field
    std::optional<int> percent;
    std::optional<double> irradiance;
    double dose;      // of the exposure at the second spot; 0: no plan
    int timeMs;       // its time; 0: unknown
    const char *note; // a part of the dose note, or of the note of no plan
    const char *summary; // a part of the plan's summary line
};

class DosedPlanFromFields : public ::testing::TestWithParam<DosedFieldsCase>
{
};

TEST_P(DosedPlanFromFields, ShowsDosesWithTheTimesThePanelGives)
{
    const DosedFieldsCase &c = GetParam();
    PlanFields f;
    f.listTab = c.listTab;
    f.listDosed = c.listDosed;
    f.singleDosed = c.singleDosed;
    f.masks = QStringList{"a.bmp", "b.bmp"};
    f.timesMs = QStringList{"40", QString::fromUtf8(c.typed)};
    f.singleMask = QStringLiteral("c.bmp");
    f.singleTimeS = QString::fromUtf8(c.typed);
    f.rows = QStringLiteral("1");
    f.columns = QStringLiteral("2");
    f.stepXmm = f.stepYmm = QStringLiteral("1");
    f.waitS = QStringLiteral("0");
    f.panelPercent = c.percent;
    f.panelIrradianceMwCm2 = c.irradiance;
    const FieldsPlan made = planFromFields(f);
    if (c.dose == 0) {
        EXPECT_FALSE(made.made);
        EXPECT_TRUE(made.note.contains(QString::fromUtf8(c.note))) << made.note.toStdString();
        return;
    }
    ASSERT_TRUE(made.made) << made.note.toStdString();
    ASSERT_EQ(made.plan.spots.size(), 2u);
    const run::PlanExposure &e = made.plan.spots[1].exposures[0];
    EXPECT_DOUBLE_EQ(e.doseMjCm2, c.dose);
    EXPECT_EQ(e.timeMs, c.timeMs);
    EXPECT_EQ(e.irradianceMwCm2, c.timeMs > 0 ? *c.irradiance : 0.0);
    EXPECT_TRUE(made.doseNote.contains(QString::fromUtf8(c.note))) << made.doseNote.toStdString();
    const QString summary = planSummary(made.plan, made.doseNote);
    EXPECT_TRUE(summary.contains(QString::fromUtf8(c.summary))) << summary.toStdString();
    // Under the thumbnail: the dose, and under it its time or that it is unknown.
    EXPECT_TRUE(planExposureText(e).endsWith(
        c.timeMs > 0 ? QStringLiteral("\n%1 ms").arg(c.timeMs) : QStringLiteral("\ntime unknown")))
        << planExposureText(e).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Doses, DosedPlanFromFields,
    ::testing::Values(
        // 40 and 60.5 mJ/cm² at 20 mW/cm²: 2 s and 3.025 s.
        DosedFieldsCase{"listAtThePanel", true, true, false, "60.5", 42, 20.0, 60.5, 3025,
                        "at 20 mW/cm² (panel)", "5025 ms in all at 20 mW/cm² (panel)"},
        DosedFieldsCase{"singleAtThePanel", false, false, true, "86.4", 42, 20.0, 86.4, 4320,
                        "at 20 mW/cm² (panel)", "8640 ms in all at 20 mW/cm² (panel)"},
        DosedFieldsCase{"noCalibrationAtThePanel", true, true, false, "60.5", 42, std::nullopt,
                        60.5, 0, "no calibration row covers the panel's 42 %",
                        "2 exposures, time unknown (no calibration row covers the panel's 42 %)"},
        DosedFieldsCase{"lampNotReported", false, false, true, "50", std::nullopt, std::nullopt,
                        50, 0, "the lamp has not reported its intensity", "time unknown"},
        DosedFieldsCase{"listDoseZero", true, true, false, "0", 42, 20.0, 0, 0,
                        "the dose of row 2 of the list is \"0\"", ""},
        // Doses are read with a point, as the dosed run reads them.
        DosedFieldsCase{"listDoseComma", true, true, false, "60,5", 42, 20.0, 0, 0,
                        "the dose of row 2 of the list is \"60,5\"", ""},
        DosedFieldsCase{"singleDoseText", false, false, true, "much", 42, 20.0, 0, 0,
                        "the shutter dose is \"much\"", ""},
        DosedFieldsCase{"longerThanAnHour", true, true, false, "100000", 42, 20.0, 0, 0,
                        "Row 2 of the list: A dose of 100000 mJ/cm²", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A timed list beside a dosed shutter field stays timed: the other tab's
// switch does not make this tab's figures doses.
TEST(DosedPlanFields, TheOtherTabsSwitchLeavesTimesAlone)
{
    PlanFields f;
    f.listTab = true;
    f.singleDosed = true;
    f.masks = QStringList{"a.bmp"};
    f.timesMs = QStringList{"250"};
    f.singleTimeS = QStringLiteral("50");
    f.rows = f.columns = QStringLiteral("1");
    f.stepXmm = f.stepYmm = f.waitS = QStringLiteral("0");
    f.panelPercent = 42;
    f.panelIrradianceMwCm2 = 20.0;
    const FieldsPlan made = planFromFields(f);
    ASSERT_TRUE(made.made) << made.note.toStdString();
    EXPECT_EQ(made.plan.spots[0].exposures[0].timeMs, 250);
    EXPECT_FALSE(made.plan.spots[0].exposures[0].isDosed());
    EXPECT_TRUE(made.doseNote.isEmpty());
    EXPECT_FALSE(planSummary(made.plan, made.doseNote).contains("mW/cm²"));
    // One exposure is said as one.
    EXPECT_TRUE(planSummary(made.plan, made.doseNote).contains("; 1 exposure, "))
        << planSummary(made.plan, made.doseNote).toStdString();
}

// The window makes the plan again as the operator types: the grid, the list,
// the tab and the flips all reach the plan view.
TEST(PlanOnTheWindow, FollowsTheFields)
{
    testsupport::ScopedWorkDir work;
    testsupport::NoInstruments noInstruments;
    // The first mask white on its left half, so that a flip shows.
    QImage halves(1024, 768, QImage::Format_RGB32);
    halves.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 512; ++x) {
            halves.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    // The window adds only what the board can take: 1-bit masks of its size.
    const auto saveMono = [&work](const QImage &picture, const QString &name) {
        const QString path = work.filePath(name);
        EXPECT_TRUE(picture.convertToFormat(QImage::Format_Mono).save(path));
        return path;
    };
    QImage plain(1024, 768, QImage::Format_RGB32);
    plain.fill(qRgb(255, 255, 255));
    const QStringList masks{saveMono(halves, QStringLiteral("halves.bmp")),
                            saveMono(plain, QStringLiteral("mask1.bmp")),
                            saveMono(plain, QStringLiteral("mask2.bmp"))};
    VELDRA window;
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &,
                                    const QString &) { return masks; };
    window.setFileDialogs(dialogs);
    auto *view = window.findChild<PlanView *>(QStringLiteral("planView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), window.centralWidget());
    EXPECT_EQ(view->picture().plan.action, run::Action::Single) << "the KE-SL tab is shown";

    window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    EXPECT_EQ(view->picture().plan.action, run::Action::List);
    EXPECT_EQ(view->picture().plan.frames.size(), 3u);
    EXPECT_EQ(unusedMaskNames(view->picture().plan), (QStringList{"mask1.bmp", "mask2.bmp"}))
        << "one spot for three masks";

    window.findChild<QLineEdit *>(QStringLiteral("columnEdit"))->setText(QStringLiteral("3"));
    EXPECT_EQ(view->picture().plan.spots.size(), 3u);
    EXPECT_TRUE(view->picture().plan.unusedFrames().empty());
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("maskTable"));
    table->item(2, 1)->setText(QStringLiteral("750"));
    EXPECT_EQ(view->picture().plan.spots[2].exposures[0].timeMs, 750);

    window.findChild<QCheckBox *>(QStringLiteral("oneSpotBox"))->setChecked(true);
    EXPECT_EQ(view->picture().plan.spots[0].exposures.size(), 3u);

    window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("x"));
    EXPECT_TRUE(view->note().contains(QStringLiteral("\"Row :\"")));
    window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("2"));
    EXPECT_TRUE(view->note().isEmpty());
    EXPECT_EQ(view->picture().plan.spots.size(), 6u);

    // A flip changes the thumbnails, not the plan: the mask of two halves
    // shows its halves the other way round.
    const auto leftQuarter = [view] {
        const QImage thumb = view->picture().thumbnails.value(0);
        return thumb.pixel(thumb.width() / 4, thumb.height() / 2);
    };
    EXPECT_EQ(leftQuarter(), qRgb(255, 255, 255));
    window.findChild<QCheckBox *>(QStringLiteral("weFlipBox"))->setChecked(true);
    EXPECT_EQ(leftQuarter(), qRgb(0, 0, 0));
    EXPECT_EQ(view->picture().plan.spots.size(), 6u);

    window.findChild<QPushButton *>(QStringLiteral("clearButton"))->click();
    EXPECT_TRUE(view->picture().plan.frames.empty());
}

// Before a run: the masks no spot shows are named once and the operator
// decides; with none, nothing is asked.
struct ConfirmCase
{
    const char *name;
    int masks, columns;
    QMessageBox::StandardButton answer; // NoButton: no box expected
    bool goesOn;
    const char *named; // in the box's text
};

class ConfirmUnusedMasks : public ::testing::TestWithParam<ConfirmCase>
{
};

TEST_P(ConfirmUnusedMasks, AsksOnceWhenMasksAreLeftOut)
{
    const ConfirmCase &c = GetParam();
    QStringList files;
    QVector<int> times;
    for (int i = 0; i < c.masks; ++i) {
        files << QStringLiteral("/masks/m%1.bmp").arg(i);
        times << 10;
    }
    run::GridInputs grid;
    grid.columns = c.columns;
    const run::ExposurePlan plan = run::listPlan(files, times, grid, false);

    QStringList texts;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box != nullptr) {
            texts << box->text();
            box->button(c.answer == QMessageBox::NoButton ? QMessageBox::No : c.answer)->click();
        }
    });
    answer.start(10);
    QWidget parent;
    EXPECT_EQ(confirmUnusedMasks(&parent, plan), c.goesOn);
    if (c.answer == QMessageBox::NoButton) {
        EXPECT_TRUE(texts.isEmpty());
        EXPECT_TRUE(unusedMasksQuestion(plan).isEmpty());
    } else {
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(QString::fromUtf8(c.named))))
            << texts[0].toStdString();
        EXPECT_FALSE(texts[0].contains(QStringLiteral("m0.bmp"))) << "the first is shown";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmUnusedMasks,
    ::testing::Values(ConfirmCase{"noneLeftOut", 2, 2, QMessageBox::NoButton, true, ""},
                      ConfirmCase{"moreSpotsThanMasks", 2, 5, QMessageBox::NoButton, true, ""},
                      ConfirmCase{"yes", 3, 1, QMessageBox::Yes, true, "/masks/m2.bmp"},
                      ConfirmCase{"no", 3, 2, QMessageBox::No, false, "/masks/m2.bmp"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
