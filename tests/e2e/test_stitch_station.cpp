// End to end on the virtual station: its field is turned and scaled against
// the stage (WLP_SIM_FIELD_*), the stitch test is exposed from the "Design"
// tab, its four verniers are read off the picture of the sample the station
// draws (sample.png), the readings are entered and saved, and the stitch test
// exposed again with the calibration closes both seams to a tenth of a mirror.
#include "design/field_calibration.h"
#include "design/stitch_test.h"
#include "tests/e2e/station.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <vector>

namespace {

using e2e::Station;

constexpr int kFieldW = 1024; // the virtual station's ".7" board
constexpr int kFieldH = 768;
constexpr double kRotationMrad = 5;
constexpr double kScaleXppm = 4000;
constexpr double kScaleYppm = 6000;

struct Sample
{
    QImage image;
    double left = 0, top = 0, umPerPixel = 1;
    int masks = 0;

    // The picture's gray at a point of the sample (µm), 0 outside it.
    double at(double x, double y) const
    {
        const int i = int(std::floor((x - left) / umPerPixel));
        const int j = int(std::floor((top - y) / umPerPixel));
        if (i < 0 || j < 0 || i >= image.width() || j >= image.height()) {
            return 0;
        }
        return qGray(image.pixel(i, j));
    }
};

bool loadSample(const QString &path, Sample *out)
{
    Sample s;
    if (!s.image.load(path)) {
        return false;
    }
    const QStringList fields = s.image.text(QStringLiteral("veldra-sample")).split(QLatin1Char(' '));
    for (const QString &field : fields) {
        const QString key = field.section(QLatin1Char('='), 0, 0);
        const double value = field.section(QLatin1Char('='), 1).toDouble();
        if (key == QLatin1String("left_um")) {
            s.left = value;
        } else if (key == QLatin1String("top_um")) {
            s.top = value;
        } else if (key == QLatin1String("um_per_pixel")) {
            s.umPerPixel = value;
        } else if (key == QLatin1String("masks")) {
            s.masks = int(value);
        }
    }
    *out = s;
    return true;
}

// Runs of a profile above a threshold: their first and one-past-last index.
std::vector<std::pair<int, int>> runs(const std::vector<double> &profile, double threshold)
{
    std::vector<std::pair<int, int>> found;
    for (int i = 0; i < int(profile.size());) {
        if (profile[std::size_t(i)] <= threshold) {
            ++i;
            continue;
        }
        int j = i;
        while (j < int(profile.size()) && profile[std::size_t(j)] > threshold) {
            ++j;
        }
        found.push_back({i, j});
        i = j;
    }
    return found;
}

// One vernier read off the picture as an operator reads it under a
// microscope: find the scales' bands, in each block the bars of the main
// scale and of the vernier, and the pair that lines up best along the scale
// (compared where the scales meet, the bars' common slant taken out). The
// reading is 2·m + k/10 mirrors in µm; `readable` is false when the picture
// does not show the vernier whole.
double readVernier(const Sample &sample, const design::VernierPlace &v, double pitchXum,
                   double pitchYum, bool *readable)
{
    *readable = false;
    // The scale's own coordinates (p along, q across, mirrors) on the sample,
    // where the design puts them (the first tile's corner at the sample's
    // origin, the design's rows down, the sample's y up).
    const auto gray = [&](double p, double q) {
        const double x = v.originX + p * v.alongX + q * v.acrossX;
        const double y = v.originY + p * v.alongY + q * v.acrossY;
        return sample.at(x * pitchXum, -y * pitchYum);
    };
    const int p0 = -110, p1 = 110;
    const int q0 = -12, q1 = (2 * design::kVernierBlocks + 1) * design::kVernierBlockPitch + 12;
    // The bands across the scale.
    std::vector<double> across;
    for (int q = q0; q < q1; ++q) {
        double sum = 0;
        for (int p = -90; p < 90; ++p) {
            sum += gray(p + 0.5, q + 0.5);
        }
        across.push_back(sum / 180);
    }
    const double peak = *std::max_element(across.begin(), across.end());
    std::vector<std::pair<int, int>> bands;
    for (const auto &band : runs(across, peak * 0.3)) {
        if (band.second - band.first >= 5) { // a scale's ten rows, not a stray line
            bands.push_back(band);
        }
    }
    if (bands.size() != std::size_t(2 * (2 * design::kVernierBlocks + 1))) {
        ADD_FAILURE() << "bands across the vernier: " << bands.size();
        return 0;
    }
    // The bars of a band: their centres along, over the given rows.
    const auto bars = [&](int r0, int r1, std::vector<double> *centres) {
        std::vector<double> along;
        for (int p = p0; p < p1; ++p) {
            double sum = 0;
            for (int q = r0; q < r1; ++q) {
                sum += gray(p + 0.5, q + q0 + 0.5);
            }
            along.push_back(sum / (r1 - r0));
        }
        const double top = *std::max_element(along.begin(), along.end());
        centres->clear();
        for (const auto &run : runs(along, top * 0.3)) {
            if (run.second - run.first > 5) {
                continue; // block 0's square, not a bar
            }
            double sum = 0, weight = 0;
            for (int i = std::max(0, run.first - 1);
                 i < std::min(int(along.size()), run.second + 1); ++i) {
                sum += (i + p0 + 0.5) * along[std::size_t(i)];
                weight += along[std::size_t(i)];
            }
            centres->push_back(sum / weight);
        }
        return centres->size() == std::size_t(2 * design::kVernierBars + 1);
    };
    // Every block's bars and where its two scales lie across.
    const int blocks = 2 * design::kVernierBlocks + 1;
    std::vector<std::vector<double>> mainBars(blocks), vernierBars(blocks);
    std::vector<double> mainAt(blocks), vernierAt(blocks);
    for (int b = 0; b < blocks; ++b) {
        const auto &mainBand = bands[std::size_t(2 * b)];
        const auto &vernierBand = bands[std::size_t(2 * b + 1)];
        // Every row of a bar, and the partly covered ones at its ends: a
        // fraction lies in the share of its rows that are moved.
        if (!bars(mainBand.first - 1, mainBand.second + 1, &mainBars[std::size_t(b)]) ||
            !bars(vernierBand.first - 1, vernierBand.second + 1, &vernierBars[std::size_t(b)])) {
            ADD_FAILURE() << "block " << b - design::kVernierBlocks
                          << " does not show 21 bars in each scale";
            return 0;
        }
        mainAt[std::size_t(b)] = (mainBand.first + mainBand.second) / 2.0;
        vernierAt[std::size_t(b)] = (vernierBand.first + vernierBand.second) / 2.0;
    }
    // The bars' slant (along per row across), as main bar k drifts from block
    // to block: the two scales are compared where they meet, not where each
    // lies.
    double slant = 0;
    const double meanAt =
        std::accumulate(mainAt.begin(), mainAt.end(), 0.0) / double(blocks);
    for (int k = 0; k <= 2 * design::kVernierBars; ++k) {
        double meanBar = 0;
        for (int b = 0; b < blocks; ++b) {
            meanBar += mainBars[std::size_t(b)][std::size_t(k)] / blocks;
        }
        double num = 0, den = 0;
        for (int b = 0; b < blocks; ++b) {
            num += (mainAt[std::size_t(b)] - meanAt) *
                   (mainBars[std::size_t(b)][std::size_t(k)] - meanBar);
            den += (mainAt[std::size_t(b)] - meanAt) * (mainAt[std::size_t(b)] - meanAt);
        }
        slant += num / den / (2 * design::kVernierBars + 1);
    }
    double best = 1e9, reading = 0;
    for (int b = 0; b < blocks; ++b) {
        const double rowsApart = vernierAt[std::size_t(b)] - mainAt[std::size_t(b)];
        for (int k = 0; k <= 2 * design::kVernierBars; ++k) {
            const double apart = vernierBars[std::size_t(b)][std::size_t(k)] -
                                 mainBars[std::size_t(b)][std::size_t(k)] - slant * rowsApart;
            if (std::abs(apart) < best) {
                best = std::abs(apart);
                reading = (2 * (b - design::kVernierBlocks) + (k - design::kVernierBars) / 10.0) *
                          (v.readsX ? pitchXum : pitchYum);
            }
        }
    }
    *readable = true;
    return reading;
}

design::StitchReadings readSample(const Sample &sample)
{
    double read[4] = {};
    const auto verniers = design::stitchVerniers(kFieldW, kFieldH);
    for (std::size_t i = 0; i < verniers.size(); ++i) {
        bool readable = false;
        read[i] = readVernier(sample, verniers[i], 1.0, 1.0, &readable);
        EXPECT_TRUE(readable) << "vernier " << i;
    }
    return {read[0], read[1], read[2], read[3]};
}

// Exposes the stitch test from the "Design" tab and waits for the picture of
// the sample that shows its four tiles.
bool exposeStitchTest(Station &station, Sample *sample)
{
    station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("1"));
    station.widget<QLineEdit>("designPitchYEdit")->setText(QString());
    station.widget<QLineEdit>("designTimeEdit")->setText(QStringLiteral("20"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.01"));
    station.click("stitchTestButton");
    if (!station.waitIdle(60000)) {
        ADD_FAILURE() << "the stitch test did not end";
        return false;
    }
    for (const auto &box : station.messageBoxes().boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const QString path = QDir(station.path()).filePath(QStringLiteral("sample.png"));
    const bool drawn = testsupport::waitFor(
        [&] { return loadSample(path, sample) && sample->masks == 4; }, 30000);
    EXPECT_TRUE(drawn) << "no sample.png with the four tiles";
    return drawn;
}

struct Environment
{
    QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir dir;
    Environment()
    {
        // The program's settings, and the stage's published moves, outlive
        // one window: both stations below share them.
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("TANGO_SIM_VIEW", dir.filePath(QStringLiteral("stage.view")).toLocal8Bit());
        qputenv("WLP_SIM_FIELD_ROTATION_MRAD", QByteArray::number(kRotationMrad));
        qputenv("WLP_SIM_FIELD_SCALE_X_PPM", QByteArray::number(kScaleXppm));
        qputenv("WLP_SIM_FIELD_SCALE_Y_PPM", QByteArray::number(kScaleYppm));
        qputenv("WLP_SIM_PITCH_X_UM", "1");
    }
    ~Environment()
    {
        qputenv("XDG_CONFIG_HOME", configBefore);
        for (const char *name : {"TANGO_SIM_VIEW", "WLP_SIM_FIELD_ROTATION_MRAD",
                                 "WLP_SIM_FIELD_SCALE_X_PPM", "WLP_SIM_FIELD_SCALE_Y_PPM",
                                 "WLP_SIM_PITCH_X_UM"}) {
            qunsetenv(name);
        }
    }
};

TEST(StitchStation, TheStitchTestMeasuresTheFieldAndItsCalibrationClosesTheSeams)
{
    Environment environment;
    const QString configFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    design::StitchReadings first;
    {
        Station station;
        station.window();
        Sample sample;
        ASSERT_TRUE(exposeStitchTest(station, &sample));
        // The picture shows the whole 2 × 2 test at a mirror a pixel.
        EXPECT_EQ(sample.umPerPixel, 1.0);
        EXPECT_GE(sample.image.width(), 2 * kFieldW - design::kStitchOverlapMirrors);
        first = readSample(sample);
        // Every reading within a tenth of a mirror of the seam's real offset.
        const design::StitchReadings truth = design::expectedReadings(
            design::FieldCalibration(),
            [] {
                design::FieldCalibration f;
                f.rotationMrad = kRotationMrad;
                f.scaleXppm = kScaleXppm;
                f.scaleYppm = kScaleYppm;
                return f;
            }(),
            1.0, 1.0, kFieldW - design::kStitchOverlapMirrors,
            kFieldH - design::kStitchOverlapMirrors);
        EXPECT_NEAR(first.verticalSeamXum, truth.verticalSeamXum, 0.1);
        EXPECT_NEAR(first.verticalSeamYum, truth.verticalSeamYum, 0.1);
        EXPECT_NEAR(first.horizontalSeamXum, truth.horizontalSeamXum, 0.1);
        EXPECT_NEAR(first.horizontalSeamYum, truth.horizontalSeamYum, 0.1);

        // Entered as the operator enters them, worked out and saved.
        const double read[4] = {first.verticalSeamXum, first.verticalSeamYum,
                                first.horizontalSeamXum, first.horizontalSeamYum};
        const char *const names[4] = {"stitchVerticalX", "stitchVerticalY", "stitchHorizontalX",
                                      "stitchHorizontalY"};
        for (int i = 0; i < 4; ++i) {
            station.widget<QLineEdit>(names[i])->setText(QString::number(read[i], 'f', 2));
        }
        station.click("stitchWorkOutButton");
        ASSERT_TRUE(station.widget<QPushButton>("stitchSaveButton")->isEnabled())
            << station.widget<QLabel>("stitchResultLabel")->text().toStdString();
        station.click("stitchSaveButton");
        // The calibration it replaced is in the message log.
        const auto logged = [&] {
            QFile log(QDir(station.path()).filePath(QStringLiteral("Log/KESL_Log.txt")));
            return log.open(QIODevice::ReadOnly) &&
                   QString::fromUtf8(log.readAll())
                       .contains(QStringLiteral("Field calibration from a stitch test: "));
        };
        EXPECT_TRUE(testsupport::waitFor(logged, 5000));
    }
    // The turn and scales, as saved, within 5 % of the station's own.
    const design::LoadedFieldCalibration saved = design::loadFieldCalibration(configFolder);
    ASSERT_EQ(saved.error, QString());
    EXPECT_NEAR(saved.field.rotationMrad, kRotationMrad, 0.05 * kRotationMrad);
    EXPECT_NEAR(saved.field.scaleXppm, kScaleXppm, 0.05 * kScaleXppm);
    EXPECT_NEAR(saved.field.scaleYppm, kScaleYppm, 0.05 * kScaleYppm);
    EXPECT_EQ(saved.field.measured, QDate::currentDate());

    // A new session places the tiles with it: every seam within a tenth of a mirror.
    Station station;
    station.window();
    Sample sample;
    ASSERT_TRUE(exposeStitchTest(station, &sample));
    const design::StitchReadings after = readSample(sample);
    for (const double um : {after.verticalSeamXum, after.verticalSeamYum, after.horizontalSeamXum,
                            after.horizontalSeamYum}) {
        EXPECT_LE(std::abs(um), 0.1 + 1e-9);
    }
}

} // namespace
