// The design's plan: which tile each spot shows, where the stage stands for it
// and how it gets there, empty tiles skipped; and the refusals before anything
// is written, each one box's text.
#include "design/design_plan.h"
#include "design/design_record.h"
#include "design/design_run.h"
#include "design/design_settings.h"
#include "design/tile_files.h"

#include "tests/design/design_fixtures.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using design::DesignSettings;
using design::DesignTexts;
using design::Seam;
using design::TileGrid;

// The plan as text: "row,column:frame" per spot in walking order, '-' for a
// spot without exposures.
std::string shape(const run::ExposurePlan &plan)
{
    // Builds the text by appending each spot in the plan's own order, so the expected strings also
    // check the walking order and the frame numbering together.
    std::string s;
    for (const run::PlanSpot &spot : plan.spots) {
        // A space goes only between spots, never before the first one.
        s += s.empty() ? "" : " ";
        s += std::to_string(spot.row) + ',' + std::to_string(spot.column) + ':';
        // A spot with no exposures is kept in the walk but shows '-', as the origin does when its
        // tile is empty.
        if (spot.exposures.empty()) {
            s += '-';
        }
        for (const run::PlanExposure &e : spot.exposures) {
            // Frame numbers are appended with no separator, so two exposures at one spot would
            // read as adjacent digits; every design case here expects at most one per spot.
            s += std::to_string(e.frame);
        }
    }
    return s;
}

// Fixes the field at 1920 × 1080 mirrors, so the steps depend only on the pitches and the overlap;
// the seam, the gray levels and the field calibration keep their defaults.
DesignSettings settings(double pitchXum, double pitchYum, int overlap, int timeMs)
{
    DesignSettings s;
    s.pitchXum = pitchXum;
    s.pitchYum = pitchYum;
    s.overlap = overlap;
    s.timeMs = timeMs;
    s.fieldWidth = 1920;
    s.fieldHeight = 1080;
    return s;
}

TEST(DesignPlan, StepsAreStridesTimesPitches)
{
    const DesignSettings s = settings(0.9, 1.3, 16, 100);
    EXPECT_NEAR(s.stepXmm(), 1.7136, 1e-12); // (1920 − 16) × 0.9 µm
    EXPECT_NEAR(s.stepYmm(), 1.3832, 1e-12); // (1080 − 16) × 1.3 µm
    TileGrid grid;
    grid.columns = 7;
    grid.rows = 5;
    // The summary rounds each step to three decimals (1.7136 → 1.714, 1.3832 → 1.383) and prints
    // the count to expose as passed in, not counted from the grid.
    EXPECT_EQ(design::tilesSummary(grid, 31, s),
              QStringLiteral("7 × 5 tiles, 31 to expose; steps 1.714 mm × 1.383 mm"));
}

TEST(DesignPlan, WalksTheTilesWithSomethingToExpose)
{
    struct Case
    {
        const char *name;
        int rows;
        int columns;
        // Indexed as (row − 1) × columns + (column − 1), with rows and columns counted from 1 as
        // in the expected strings.
        std::vector<bool> empty; // row by row
        const char *expected;
    };
    // E marks a tile with nothing to expose and o a tile with something, so the cases below read
    // like the grid.
    const bool E = true, o = false;
    // Odd rows are walked towards higher columns and even rows back, with frames numbered in
    // walking order. Empty tiles are skipped, except the origin tile 1,1, which stays as a spot
    // without exposures. In "only the last tile walked", 1,2 and 2,2 are skipped, so the walk goes
    // from 1,1 straight to 2,1 with frame 0.
    const Case cases[] = {
        {"one tile", 1, 1, {o}, "1,1:0"},
        {"serpentine", 2, 3, {o, o, o, o, o, o}, "1,1:0 1,2:1 1,3:2 2,3:3 2,2:4 2,1:5"},
        {"three rows", 3, 2, {o, o, o, o, o, o}, "1,1:0 1,2:1 2,2:2 2,1:3 3,1:4 3,2:5"},
        {"empty in a row", 2, 3, {o, E, o, o, o, o}, "1,1:0 1,3:1 2,3:2 2,2:3 2,1:4"},
        {"empty at a row's end", 2, 3, {o, o, E, o, o, o}, "1,1:0 1,2:1 2,3:2 2,2:3 2,1:4"},
        {"whole row empty", 3, 2, {o, o, E, E, o, o}, "1,1:0 1,2:1 3,1:2 3,2:3"},
        {"origin's tile empty", 2, 2, {E, o, o, o}, "1,1:- 1,2:0 2,2:1 2,1:2"},
        {"only the last tile walked", 2, 2, {E, E, o, E}, "1,1:- 2,1:0"},
        {"n x 1", 3, 1, {o, E, o}, "1,1:0 3,1:1"},
        {"1 x n", 1, 4, {o, E, E, o}, "1,1:0 1,4:1"},
    };
    const DesignSettings s = settings(0.9, 1.3, 16, 250);
    // The folder is only used to name the frame files; designPlan is not expected to write
    // anything here.
    const QString folder = QStringLiteral("/runs/r/tiles");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TileGrid grid;
        grid.rows = c.rows;
        grid.columns = c.columns;
        // The last argument, 1500, is the wait that must come back unchanged as the plan's waitMs.
        const run::ExposurePlan plan = design::designPlan(grid, c.empty, folder, s, 1500);
        EXPECT_EQ(shape(plan), c.expected);
        EXPECT_EQ(plan.action, run::Action::Design);
        EXPECT_EQ(plan.waitMs, 1500);
        EXPECT_EQ(plan.grid.rows, c.rows);
        EXPECT_EQ(plan.grid.columns, c.columns);
        EXPECT_DOUBLE_EQ(plan.grid.stepXmm, s.stepXmm());
        EXPECT_DOUBLE_EQ(plan.grid.stepYmm, s.stepYmm());
        EXPECT_TRUE(plan.isCyclic());
        // No frame may be left unused, and the stage is needed only when the walk has more than
        // one spot.
        EXPECT_TRUE(plan.unusedFrames().empty());
        EXPECT_EQ(plan.needsStage(), plan.spots.size() > 1);
        int frames = 0;
        // Running sums of the moves, compared with each spot's position below.
        double x = 0, y = 0;
        for (std::size_t i = 0; i < plan.spots.size(); ++i) {
            const run::PlanSpot &spot = plan.spots[i];
            SCOPED_TRACE("spot " + std::to_string(i));
            // Columns towards −X, rows (downwards in the design) towards +Y.
            EXPECT_NEAR(spot.xMm, -(spot.column - 1) * s.stepXmm(), 1e-9);
            EXPECT_NEAR(spot.yMm, (spot.row - 1) * s.stepYmm(), 1e-9);
            // Where the stage stands is where its moves took it, exactly.
            x += spot.moveXmm;
            y += spot.moveYmm;
            // Exact equality: each spot's position must be the exact sum of the moves up to it,
            // not just close to it.
            EXPECT_EQ(spot.xMm, x);
            EXPECT_EQ(spot.yMm, y);
            // The first spot is the origin, where the stage already stands, so it has no move.
            if (i == 0) {
                EXPECT_EQ(spot.moveXmm, 0.0);
                EXPECT_EQ(spot.moveYmm, 0.0);
            }
            for (const run::PlanExposure &e : spot.exposures) {
                ASSERT_LT(std::size_t(e.frame), plan.frames.size());
                const run::PlanFrame &frame = plan.frames[std::size_t(e.frame)];
                EXPECT_EQ(frame.tileRow, spot.row);
                EXPECT_EQ(frame.tileColumn, spot.column);
                // A frame made from a design tile carries -1 as its list row.
                EXPECT_EQ(frame.listRow, -1);
                // Files are named from the 1-based tile row and column, for example r2_c3.bmp for
                // row 2, column 3.
                EXPECT_EQ(frame.file,
                          folder + QStringLiteral("/r%1_c%2.bmp").arg(spot.row).arg(spot.column));
                EXPECT_EQ(e.timeMs, 250);
                ++frames;
            }
        }
        // Each frame must be reached by exactly one exposure, so the count of exposures equals the
        // count of frames.
        EXPECT_EQ(frames, int(plan.frames.size()));
    }
}

TEST(DesignSettings, RefusesWhatCannotBeExposed)
{
    struct Case
    {
        const char *name;
        DesignTexts texts;
        // An empty message means the texts are accepted; any other value is the single message
        // expected.
        QString expected; // empty: taken
    };
    // The field defaults to 1920 × 1080, which sets the upper limit of the overlap in the
    // messages.
    const auto texts = [](const char *px, const char *py, const char *overlap, const char *time,
                          int fieldWidth = 1920, int fieldHeight = 1080) {
        DesignTexts t;
        t.pitchXum = QString::fromUtf8(px);
        t.pitchYum = QString::fromUtf8(py);
        t.overlap = QString::fromUtf8(overlap);
        t.timeMs = QString::fromUtf8(time);
        t.fieldWidth = fieldWidth;
        t.fieldHeight = fieldHeight;
        return t;
    };
    const QString noStart = QStringLiteral(" The exposure does not start.");
    const auto pitch = [&](const char *axis, const char *typed) {
        return QStringLiteral("The pitch %1 \"%2\" µm is 0 or less or not a number.")
                   .arg(QLatin1String(axis), QString::fromUtf8(typed)) +
               noStart;
    };
    // The range tops out at the smaller field side minus one: 1080 − 1 = 1079 for 1920 × 1080, and
    // 768 − 1 = 767 for 1024 × 768.
    const auto overlap = [&](const char *typed, const char *range) {
        return QStringLiteral("The overlap \"%1\" is not a whole number of mirrors from 0 to %2.")
                   .arg(QString::fromUtf8(typed), QString::fromUtf8(range)) +
               noStart;
    };
    // Marks the time as worked out from a dose. An empty time is then accepted, but a time of 0 is
    // still refused.
    const auto fromDose = [](DesignTexts t) {
        t.timeFromDose = true;
        return t;
    };
    const auto time = [&](const char *typed) {
        return QStringLiteral("The exposure time \"%1\" ms is not a whole number of milliseconds "
                              "of at least 1.")
                   .arg(QString::fromUtf8(typed)) +
               noStart;
    };
    // An empty Y pitch is accepted and takes the X pitch, while an empty X pitch is refused. "nan"
    // and "inf" are refused like any other pitch that is not a usable number.
    const Case cases[] = {
        {"all right", texts("2", "", "0", "100"), {}},
        {"pitch 0", texts("0", "", "0", "100"), pitch("X", "0")},
        {"pitch below 0", texts("-1.5", "", "0", "100"), pitch("X", "-1.5")},
        {"pitch not a number", texts("abc", "2", "0", "100"), pitch("X", "abc")},
        {"pitch empty", texts("", "2", "0", "100"), pitch("X", "")},
        {"pitch nan", texts("nan", "", "0", "100"), pitch("X", "nan")},
        {"pitch inf", texts("inf", "", "0", "100"), pitch("X", "inf")},
        {"pitch Y 0", texts("2", "0", "0", "100"), pitch("Y", "0")},
        {"pitch Y not a number", texts("2", "x", "0", "100"), pitch("Y", "x")},
        {"overlap below 0", texts("2", "", "-1", "100"),
         overlap("-1", "1079 (the field is 1920 × 1080 mirrors)")},
        {"overlap the field", texts("2", "", "1080", "100"),
         overlap("1080", "1079 (the field is 1920 × 1080 mirrors)")},
        {"overlap the smaller field", texts("2", "", "768", "100", 1024, 768),
         overlap("768", "767 (the field is 1024 × 768 mirrors)")},
        {"overlap largest", texts("2", "", "767", "100", 1024, 768), {}},
        {"overlap not whole", texts("2", "", "2.5", "100"),
         overlap("2.5", "1079 (the field is 1920 × 1080 mirrors)")},
        {"overlap empty", texts("2", "", "", "100"),
         overlap("", "1079 (the field is 1920 × 1080 mirrors)")},
        {"time 0", texts("2", "", "0", "0"), time("0")},
        {"time not whole", texts("2", "", "0", "1.5"), time("1.5")},
        {"time not a number", texts("2", "", "0", "ms"), time("ms")},
        {"time 1", texts("2", "", "0", "1"), {}},
        // A time worked out from a dose: none yet is no fault, a wrong one is.
        {"dose, time not known yet", fromDose(texts("2", "", "0", "")), {}},
        {"dose, its time", fromDose(texts("2", "", "0", "2500")), {}},
        {"dose, a time that is none", fromDose(texts("2", "", "0", "0")), time("0")},
        {"no dose, no time", texts("2", "", "0", ""), time("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DesignSettings s;
        // The message comes back as the return value, empty when the texts are taken; the parsed
        // values land in s.
        const QString problem = design::readDesignSettings(c.texts, &s);
        EXPECT_EQ(problem.toStdString(), c.expected.toStdString());
        if (c.expected.isEmpty()) {
            EXPECT_GT(s.pitchXum, 0);
            // An empty Y pitch yields the X pitch, otherwise the typed value.
            EXPECT_EQ(s.pitchYum,
                      c.texts.pitchYum.isEmpty() ? s.pitchXum : c.texts.pitchYum.toDouble());
            EXPECT_EQ(s.overlap, c.texts.overlap.toInt());
            EXPECT_EQ(s.timeMs, c.texts.timeMs.toInt());
            EXPECT_EQ(s.fieldWidth, c.texts.fieldWidth);
        }
    }
}

TEST(PrepareDesign, RefusesWithOneBoxAndLeavesNothingBehind)
{
    // Makes a design named chip.png whose picture comes from a fixture pattern of the given size.
    const auto loaded = [](int w, int h, fixtures::Pattern pattern) {
        design::LoadedDesign d;
        d.file = QStringLiteral("chip.png");
        d.picture = fixtures::makeDesign(w, h, pattern);
        return d;
    };
    // A design that failed to load carries its own error text, which must come back verbatim as
    // the refusal.
    design::LoadedDesign unreadable;
    unreadable.file = QStringLiteral("bad.png");
    unreadable.error = QStringLiteral("The design \"bad.png\" could not be read: broken. The "
                                      "exposure does not start.");
    DesignTexts good;
    good.pitchXum = QStringLiteral("2");
    good.overlap = QStringLiteral("16");
    good.timeMs = QStringLiteral("100");
    good.fieldWidth = 1024;
    good.fieldHeight = 768;
    good.seam = Seam::Interleaved;
    DesignTexts badPitch = good;
    badPitch.pitchXum = QStringLiteral("0");
    struct Case
    {
        const char *name;
        design::LoadedDesign design;
        DesignTexts texts;
        // Whether the run folder exists before prepareDesign is called; without it, the tiles
        // folder inside it must not be made.
        bool runFolder;
        QString expected; // empty: a plan
    };
    // Each case breaks one thing only, so each refusal is exactly one message, and the last case
    // shows the good texts give a plan.
    const Case cases[] = {
        {"unreadable", unreadable, good, true, unreadable.error},
        {"none opened", design::LoadedDesign(), good, true,
         QStringLiteral("No design is open: choose one with \"open\". The exposure does not "
                        "start.")},
        {"bad pitch", loaded(2100, 800, fixtures::Pattern::Noise), badPitch, true,
         QStringLiteral("The pitch X \"0\" µm is 0 or less or not a number. The exposure does "
                        "not start.")},
        {"all black", loaded(2100, 800, fixtures::Pattern::Black), good, true,
         QStringLiteral("The design \"chip.png\" has nothing to expose: it is all black (white "
                        "exposes). The exposure does not start.")},
        {"run folder missing", loaded(2100, 800, fixtures::Pattern::FineLines), good, false,
         QStringLiteral("The tiles could not be written into \"%1\": the folder cannot be "
                        "made. The exposure does not start.")},
        {"taken", loaded(2100, 800, fixtures::Pattern::FineLines), good, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary folder, so tiles from an earlier case cannot make this
        // one pass or fail.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString run = dir.filePath(QStringLiteral("Runs/stamp"));
        if (c.runFolder) {
            ASSERT_TRUE(QDir().mkpath(run));
        }
        const design::PreparedDesign prepared = design::prepareDesign(c.design, c.texts, run, 700);
        const QString tiles = QDir(run).filePath(QStringLiteral("tiles"));
        QString expected = c.expected;
        // The missing-folder message names the tiles folder, which is only known once the
        // temporary folder exists.
        if (expected.contains(QStringLiteral("%1"))) {
            expected = expected.arg(tiles);
        }
        EXPECT_EQ(prepared.error.toStdString(), expected.toStdString());
        if (!expected.isEmpty()) {
            // After any refusal the tiles folder must not exist: nothing is written before all the
            // checks pass.
            EXPECT_FALSE(QDir(tiles).exists());
            continue;
        }
        // 2100 × 800 in 1024 × 768 fields overlapping by 16: 3 × 2 tiles.
        EXPECT_EQ(prepared.grid.columns, 3);
        EXPECT_EQ(prepared.grid.rows, 2);
        // With the fine-line pattern every one of the 6 tiles has something to expose, so no spot
        // is empty.
        EXPECT_EQ(prepared.tiles.toExpose, 6);
        EXPECT_EQ(int(prepared.plan.spots.size()), 6);
        EXPECT_EQ(prepared.plan.waitMs, 700);
        // Each frame the plan names must already be on disk when prepareDesign returns.
        for (const run::PlanFrame &frame : prepared.plan.frames) {
            EXPECT_TRUE(QFileInfo::exists(frame.file)) << frame.file.toStdString();
        }
        // Step = stride × pitch: 1008 × 2 µm = 2.016 mm and 752 × 2 µm = 1.504 mm.
        EXPECT_NEAR(prepared.plan.grid.stepXmm, (1024 - 16) * 2 / 1000.0, 1e-12);
        EXPECT_NEAR(prepared.plan.grid.stepYmm, (768 - 16) * 2 / 1000.0, 1e-12);
    }
}

TEST(DesignRecord, SaysWhatWasExposedAndHow)
{
    design::LoadedDesign loaded;
    loaded.file = QStringLiteral("/masks/chip.png");
    loaded.picture = design::BitPicture(5000, 3000);
    loaded.thresholded = true;
    const DesignSettings s = [] {
        DesignSettings d = settings(2, 2.5, 32, 120);
        d.seam = Seam::Interleaved;
        d.fieldWidth = 1024;
        d.fieldHeight = 768;
        return d;
    }();
    // 5000 × 3000 in 1024 × 768 fields overlapping by 32 gives strides of 992 and 736, so 6
    // columns and 5 rows. With 2 µm and 2.5 µm pitches the steps are 1.984 mm and 1.84 mm.
    const TileGrid grid = design::tileGrid(5000, 3000, 1024, 768, 32, Seam::Interleaved);
    // The hash text is recorded as given under sha256, and 17 is recorded as tiles_to_expose, not
    // counted from the grid.
    const QJsonObject record = design::designRecord(loaded, "ab12", s, grid, 17);
    // No calibration is set in the settings, so the record holds zeros and a null measured date;
    // gray_levels is the default of 2.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "file": "/masks/chip.png", "width": 5000, "height": 3000, "sha256": "ab12",
        "thresholded": true, "pitch_x_um": 2, "pitch_y_um": 2.5, "overlap": 32,
        "seam": "interleaved", "field_width": 1024, "field_height": 768, "time_ms": 120, "gray_levels": 2,
        "step_x_mm": 1.984, "step_y_mm": 1.84, "tile_rows": 5, "tile_columns": 6,
        "tiles_to_expose": 17, "field_calibration": {"rotation_mrad": 0, "scale_x_ppm": 0,
        "scale_y_ppm": 0, "measured": null}})")
                                     .object();
    for (const QString &key : expected.keys()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(record.contains(key));
        // Numbers are compared within a tolerance, because steps such as 1.984 come from
        // floating-point products; everything else must match exactly.
        if (expected[key].isDouble()) {
            EXPECT_NEAR(record[key].toDouble(), expected[key].toDouble(), 1e-12);
        } else {
            EXPECT_EQ(record[key], expected[key]);
        }
    }
    // Equal key lists mean the record has no fields beyond those expected.
    EXPECT_EQ(record.keys(), expected.keys());
}

} // namespace
