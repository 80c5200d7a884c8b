// The central plan is what the current tab's "Action" would run with the
// fields as they are: on the "Design" tab the design's tiles at the pitch
// typed now (the plan a job of these fields gives, job::designJobPlan), on
// the "Dose series" tab its doses; "Preview" on the "Design" tab walks those
// tiles. Grids, steps and designs beyond the stage's travel are refused with
// one box naming the field.
#include "job/job_plan.h"
#include "tests/support/test_support.h"
#include "ui/design_tab.h"
#include "ui/dose_series_tab.h"
#include "ui/field_calibration_group.h"
#include "ui/plan_view.h"
#include "ui/veldra.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class TabPlans : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration (field calibration, stage travel) is the test's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        window = std::make_unique<VELDRA>();
        view = window->findChild<PlanView *>(QStringLiteral("planView"));
        design = window->findChild<DesignTab *>(QStringLiteral("designTab"));
        tabs = child<QTabWidget>(*window, "tabWidget");
        ASSERT_TRUE(view && design && tabs);
    }
    void TearDown() override
    {
        window.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A white design of `width` × `height` mirrors: every tile has something to expose.
    QString whiteDesign(int width, int height)
    {
        QImage picture(width, height, QImage::Format_Mono);
        picture.fill(1);
        const QString path = work.filePath(QStringLiteral("design.png"));
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // The plan the view shows once the typing has paused.
    const run::ExposurePlan &shownOnce(const std::function<bool(const run::ExposurePlan &)> &ready)
    {
        EXPECT_TRUE(testsupport::waitFor([&] { return ready(view->picture().plan); }, 3000))
            << view->note().toStdString();
        return view->picture().plan;
    }

    QTemporaryDir config;
    testsupport::ScopedWorkDir work;
    testsupport::NoInstruments noInstruments;
    std::unique_ptr<VELDRA> window;
    PlanView *view = nullptr;
    DesignTab *design = nullptr;
    QTabWidget *tabs = nullptr;
};

void expectSameWalk(const run::ExposurePlan &shown, const run::ExposurePlan &job)
{
    ASSERT_EQ(shown.spots.size(), job.spots.size());
    for (std::size_t i = 0; i < job.spots.size(); ++i) {
        EXPECT_EQ(shown.spots[i].row, job.spots[i].row) << i;
        EXPECT_EQ(shown.spots[i].column, job.spots[i].column) << i;
        EXPECT_DOUBLE_EQ(shown.spots[i].xMm, job.spots[i].xMm) << i;
        EXPECT_DOUBLE_EQ(shown.spots[i].yMm, job.spots[i].yMm) << i;
    }
    ASSERT_EQ(shown.frames.size(), job.frames.size());
    for (std::size_t i = 0; i < job.frames.size(); ++i) {
        EXPECT_EQ(shown.frames[i].file, job.frames[i].file) << i;
    }
}

// Before any run, and again after the pitch changed, the plan is the
// design's tiles at the pitch on the tab: the plan of the job these fields
// make.
TEST_F(TabPlans, TheDesignTabShowsTheTilesAtThePitchTypedNow)
{
    EXPECT_EQ(child<QLineEdit>(*design, "designPitchXEdit")->text(), QStringLiteral("1"));
    ASSERT_TRUE(design->openDesign(whiteDesign(3000, 2000)));
    tabs->setCurrentWidget(design);
    const struct
    {
        const char *pitchX;
        double stepXmm, stepYmm; // 1920 × 1080 mirrors at the pitch
    } cases[] = {{"1", 1.92, 1.08}, {"2", 3.84, 2.16}, {"1.05", 2.016, 1.134}};
    for (const auto &c : cases) {
        child<QLineEdit>(*design, "designPitchXEdit")->setText(QString::fromUtf8(c.pitchX));
        const run::ExposurePlan &shown = shownOnce([&](const run::ExposurePlan &p) {
            return p.action == run::Action::Design && p.spots.size() == 4 &&
                   std::abs(std::abs(p.spots[1].xMm) - c.stepXmm) < 1e-9;
        });
        ASSERT_EQ(shown.action, run::Action::Design) << c.pitchX;
        ASSERT_EQ(shown.spots.size(), 4u) << "2 × 2 tiles of 1920 × 1080";
        EXPECT_NEAR(std::abs(shown.spots[2].yMm), c.stepYmm, 1e-9) << c.pitchX;
        const job::JobPlan job = job::designJobPlan(window->jobFromFields(), std::nullopt);
        ASSERT_TRUE(job.ok) << job.why.toStdString();
        expectSameWalk(shown, job.plan);
    }
}

// The design's plan is drawn with the station's field calibration as it
// changes on the "Setting" tab: its tiles turned, the calibration named.
TEST_F(TabPlans, TheDesignTabsPlanIsDrawnWithTheFieldCalibration)
{
    ASSERT_TRUE(design->openDesign(whiteDesign(3000, 2000)));
    tabs->setCurrentWidget(design);
    auto *group = window->findChild<FieldCalibrationGroup *>(QStringLiteral("fieldCalibrationGroup"));
    ASSERT_NE(group, nullptr);
    design::FieldCalibration field;
    field.rotationMrad = 5;
    field.scaleXppm = -300;
    field.measured = QDate(2026, 12, 10);
    ASSERT_TRUE(group->setCalibration(field).isEmpty());
    const QString named =
        QStringLiteral("Field calibration %1").arg(design::fieldCalibrationText(field));
    EXPECT_TRUE(testsupport::waitFor([&] { return view->picture().fieldNote == named; }, 3000))
        << view->picture().fieldNote.toStdString();
    EXPECT_EQ(view->picture().field, field);
    EXPECT_EQ(view->picture().plan.action, run::Action::Design);
}

// "Preview" on the Design tab walks the tiles, not the Stage box's grid
// (1 × 1 here, which needs no stage): without a stage library the walk of
// 2 × 2 tiles is refused, naming its spots.
TEST_F(TabPlans, PreviewOnTheDesignTabWalksTheTiles)
{
    ASSERT_TRUE(design->openDesign(whiteDesign(3000, 2000)));
    tabs->setCurrentWidget(design);
    child<QPushButton>(*window, "previewButton")->click();
    ASSERT_EQ(noInstruments.boxes.boxes.size(), 1);
    EXPECT_TRUE(noInstruments.boxes.boxes.first().text.contains(
        QStringLiteral("the stage cannot walk a grid of 4 spots. The preview does not start")))
        << noInstruments.boxes.boxes.first().text.toStdString();

    // One tile: the walk of one spot needs no stage and goes, on the tile.
    noInstruments.boxes.boxes.clear();
    ASSERT_TRUE(design->openDesign(whiteDesign(1000, 1000)));
    child<QPushButton>(*window, "previewButton")->click();
    EXPECT_TRUE(noInstruments.boxes.boxes.isEmpty());
    ASSERT_TRUE(window->currentPlan() != nullptr);
    EXPECT_TRUE(window->currentPlan()->isPreview());
    ASSERT_EQ(window->currentPlan()->spots.size(), 1u);
    EXPECT_TRUE(window->currentPlan()->spots[0].exposures.empty());
    EXPECT_EQ(window->currentPlan()->grid.columns, 1);
    testsupport::waitFor([this] { return !window->runGoing(); }, 5000);
}

// The "Dose series" tab shows its doses, one per spot of the Stage box.
TEST_F(TabPlans, TheDoseSeriesTabShowsItsDoses)
{
    QImage mask(1024, 768, QImage::Format_Mono);
    mask.fill(0);
    const QString path = work.filePath(QStringLiteral("series.bmp"));
    ASSERT_TRUE(mask.save(path, "BMP"));
    FileDialogs dialogs;
    dialogs.openFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    window->setFileDialogs(dialogs);
    auto *series = window->findChild<DoseSeriesTab *>(QStringLiteral("doseSeriesTab"));
    ASSERT_NE(series, nullptr);
    child<QPushButton>(*series, "doseSeriesOpen")->click();
    tabs->setCurrentWidget(series);
    child<QLineEdit>(*window, "columnEdit")->setText(QStringLiteral("3"));
    const run::ExposurePlan &shown = shownOnce([](const run::ExposurePlan &p) {
        return p.action == run::Action::DoseSeries && p.spots.size() == 3;
    });
    ASSERT_EQ(shown.spots.size(), 3u);
    EXPECT_DOUBLE_EQ(shown.spots[0].exposures.at(0).doseMjCm2, 50);
    EXPECT_DOUBLE_EQ(shown.spots[2].exposures.at(0).doseMjCm2, 70);
}

// Steps, grids and designs beyond the stage's travel (100 mm × 100 mm unless
// set on the "Setting" tab) are refused with one box naming the field.
TEST_F(TabPlans, WhatTheStageCannotTravelIsRefusedNamingTheField)
{
    const struct
    {
        const char *rows, *columns, *stepX, *stepY;
        const char *named; // empty: not refused for the travel
    } cases[] = {
        {"1", "2", "-1.5e9", "1.5", "The field \"X-axis Step(mm)\" holds \"-1.5e9\": a step is "
                                    "at most the stage's travel of 100 × 100 mm"},
        {"1", "1", "150", "1.5", "The field \"X-axis Step(mm)\" holds \"150\""},
        {"1", "200", "1.5", "1.5", "The field \"Column\" holds \"200\": 200 columns 1.5 mm apart "
                                   "span 298.5 mm along X, more than the stage's travel"},
        {"70", "1", "1.5", "-1.5", "The field \"Row\" holds \"70\""},
        {"60", "60", "1.5", "1.5", ""},
    };
    for (const auto &c : cases) {
        child<QLineEdit>(*window, "rowEdit")->setText(QString::fromUtf8(c.rows));
        child<QLineEdit>(*window, "columnEdit")->setText(QString::fromUtf8(c.columns));
        child<QLineEdit>(*window, "xStepEdit")->setText(QString::fromUtf8(c.stepX));
        child<QLineEdit>(*window, "yStepEdit")->setText(QString::fromUtf8(c.stepY));
        noInstruments.boxes.boxes.clear();
        child<QPushButton>(*window, "previewButton")->click();
        ASSERT_EQ(noInstruments.boxes.boxes.size(), 1) << c.columns; // travel, or no stage
        const QString text = noInstruments.boxes.boxes.first().text;
        if (*c.named != '\0') {
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.named))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("The preview does not start.")));
        } else {
            EXPECT_FALSE(text.contains(QStringLiteral("travel"))) << text.toStdString();
        }
    }

    // A longer travel set on the "Setting" tab takes the 200 columns.
    auto *travel = child<QGroupBox>(*window, "stageTravelGroup");
    ASSERT_NE(travel, nullptr);
    EXPECT_EQ(travel->title(), QStringLiteral("Stage travel"));
    QStringList labels;
    for (const QLabel *label : travel->findChildren<QLabel *>()) {
        labels << label->text();
    }
    EXPECT_EQ(labels, (QStringList{"Travel X (mm) :", "Travel Y (mm) :",
                                   "Grids, steps and designs are held within 100 mm × 100 mm "
                                   "of where a run begins."}));
    auto *travelX = child<QLineEdit>(*window, "stageTravelX");
    travelX->setText(QStringLiteral("500"));
    emit travelX->editingFinished();
    child<QLineEdit>(*window, "rowEdit")->setText(QStringLiteral("1"));
    child<QLineEdit>(*window, "columnEdit")->setText(QStringLiteral("200"));
    noInstruments.boxes.boxes.clear();
    child<QPushButton>(*window, "previewButton")->click();
    ASSERT_EQ(noInstruments.boxes.boxes.size(), 1);
    EXPECT_FALSE(noInstruments.boxes.boxes.first().text.contains(QStringLiteral("travel")));
    EXPECT_TRUE(QFile::exists(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QStringLiteral("stage_travel.json"))));

    // A design's tiles beyond it: 2 columns of tiles 768 mm apart at 400 µm.
    ASSERT_TRUE(design->openDesign(whiteDesign(3000, 500)));
    child<QLineEdit>(*design, "designPitchXEdit")->setText(QStringLiteral("400"));
    tabs->setCurrentWidget(design);
    noInstruments.boxes.boxes.clear();
    child<QPushButton>(*window, "previewButton")->click();
    ASSERT_EQ(noInstruments.boxes.boxes.size(), 1);
    EXPECT_TRUE(noInstruments.boxes.boxes.first().text.startsWith(
        QStringLiteral("The design's tiles span 768 × 0 mm on the stage, more than the stage's "
                       "travel of 500 × 100 mm")))
        << noInstruments.boxes.boxes.first().text.toStdString();
}

} // namespace


