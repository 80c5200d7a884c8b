// End to end on the virtual station: a gray design exposed by bit planes. The
// board's journal says which frame went up when and for how long, its memory
// what each frame held mirror by mirror; every mirror's time under light must
// be its gray level's share of the full time.
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"
#include "tests/support/run_files.h"
#include "ui/design_tab.h"
#include "core/run_record.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using e2e::Station;

constexpr int kWidth = 1024; // the virtual board's field
constexpr int kHeight = 768;
constexpr int kBandWidth = kWidth / 4;
// Four bands left to right.
constexpr int kGrays[4] = {0, 64, 128, 255};

bool mirrorOn(const std::vector<std::uint8_t> &bits, int x, int y)
{
    return (bits[std::size_t(y) * (kWidth / 8) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

struct Case
{
    int levels;
    bool sixteenBits; // the picture saved with 16 bits a pixel
    int frames;       // frames a design of these bands takes
};

TEST(GrayRun, EveryMirrorIsUnderLightForItsLevelsShareOfTheTime)
{
    // 256 levels: planes 7 and 6 differ, planes 5 … 0 (white alone) are one
    // frame. 4 levels: 64 → 1, 128 → 2, 255 → 3, two planes. 2 levels: the
    // picture thresholded as ever, one frame for the whole time.
    const int timeMs = 51;
    for (const Case c : {Case{256, true, 3}, Case{4, false, 2}, Case{2, false, 1}}) {
        SCOPED_TRACE(c.levels);
        Station station;
        QImage picture(kWidth, kHeight,
                       c.sixteenBits ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int g = kGrays[x / kBandWidth];
                picture.setPixel(x, y, qRgb(g, g, g));
            }
        }
        const QString path = QDir(station.path()).filePath(QStringLiteral("masks/bands.png"));
        ASSERT_TRUE(picture.save(path));
        auto *tab = station.window().findChild<DesignTab *>(QStringLiteral("designTab"));
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(tab->openDesign(path));
        station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("1"));
        station.widget<QLineEdit>("designOverlapEdit")->setText(QStringLiteral("0"));
        station.widget<QLineEdit>("designTimeEdit")->setText(QString::number(timeMs));
        station.widget<QLineEdit>("designGrayLevelsEdit")->setText(QString::number(c.levels));
        station.setGrid(QStringLiteral("1"), QStringLiteral("1"));

        station.click("designActionButton");
        ASSERT_TRUE(station.waitIdle(60000));
        for (const auto &box : station.messageBoxes().boxes) {
            ADD_FAILURE() << "box: " << box.text.toStdString();
        }
        const QVector<e2e::Exposure> exposures = station.exposures();
        ASSERT_EQ(exposures.size(), c.frames);
        // Per band, the time under light: every frame that held its mirrors,
        // for as long as the board showed it. Mirrors at both edges of each band.
        for (int band = 0; band < 4; ++band) {
            const int level = int(std::floor(kGrays[band] * (c.levels - 1) / 255.0 + 0.5));
            const double wantMs = double(timeMs) * level / (c.levels - 1);
            for (const int x : {band * kBandWidth, band * kBandWidth + kBandWidth - 1}) {
                for (const int y : {0, kHeight / 2, kHeight - 1}) {
                    double upMs = 0;
                    for (const e2e::Exposure &e : exposures) {
                        const std::vector<std::uint8_t> bits = station.boardSlot(2 * e.mask + 1);
                        ASSERT_FALSE(bits.empty());
                        if (mirrorOn(bits, x, y)) {
                            upMs += (e.offUs - e.onUs) / 1000.0;
                        }
                    }
                    EXPECT_NEAR(upMs, wantMs, 1.0 + 0.02 * wantMs)
                        << "gray " << kGrays[band] << " at " << x << "," << y;
                }
            }
        }
        // The record keeps the levels, and the exposures their times to the µs.
        auto *record = station.window().findChild<RunRecord *>();
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->waitWritten());
        const QString folder = e2e::onlyRunFolder(station);
        ASSERT_FALSE(folder.isEmpty()) << "one run folder";
        const QJsonObject run =
            testsupport::readJson(QDir(folder).filePath(QStringLiteral("run.json")));
        EXPECT_EQ(run.value(QStringLiteral("design"))
                      .toObject()
                      .value(QStringLiteral("gray_levels"))
                      .toInt(),
                  c.levels);
        const QVector<QStringList> rows =
            testsupport::readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv")));
        ASSERT_EQ(rows.size(), c.frames + 1);
        QStringList asked;
        for (int i = 1; i < rows.size(); ++i) {
            asked << rows[i].value(6);
        }
        const QStringList want = c.levels == 256 ? QStringList{"25.600", "12.800", "12.600"}
                                 : c.levels == 4 ? QStringList{"34", "17"}
                                                 : QStringList{"51"};
        EXPECT_EQ(asked, want);
    }
}

} // namespace
