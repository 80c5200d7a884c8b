// End to end on the virtual station: a design of 3 × 2 board fields run from the
// "Design" tab. What the board shows at each stage position is compared with
// tiles this test cuts on its own, by the board's checksums of the slots.
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/support/run_files.h"
#include "ui/design_tab.h"
#include "ui/run_record.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using e2e::Station;

constexpr int kFieldW = 1024; // the virtual station's ".7" board
constexpr int kFieldH = 768;
constexpr int kOverlap = 16;
constexpr int kStrideX = kFieldW - kOverlap;
constexpr int kStrideY = kFieldH - kOverlap;
constexpr int kDesignW = 3000; // three columns of tiles
constexpr int kDesignH = 1400; // two rows
constexpr double kPitchUm = 2.0;

// The tile (1, 1) (second row, middle) sees only black: its field (columns
// 1008 to 2031, rows from 752) and a margin around it are cleared.
bool inClearedBlock(int x, int y)
{
    return x >= kStrideX - 8 && x < 2 * kStrideX + 24 && y >= kStrideY - 8;
}

bool designPixel(int x, int y)
{
    if (inClearedBlock(x, y)) {
        return false;
    }
    // No period along either axis within a stride: a tile cut from the wrong
    // place does not match.
    return ((x / 7) * 31 + (y / 5) * 17 + (x * y) % 13) % 3 == 0;
}

// The tile columns (rows) whose field covers a design coordinate, and which of
// them exposes it: in a 16-mirror band the checkerboard gives even x + y to the
// left (upper) tile.
int ownerAlong(int v, int other, int stride, int field)
{
    const int last = v / stride; // the rightmost tile starting at or before v
    const bool alsoPrevious = last > 0 && v < (last - 1) * stride + field;
    if (!alsoPrevious) {
        return last;
    }
    return (v + other) % 2 == 0 ? last - 1 : last;
}

QImage ownTile(int row, int column)
{
    QImage tile(kFieldW, kFieldH, QImage::Format_Mono);
    tile.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    tile.fill(0);
    for (int fy = 0; fy < kFieldH; ++fy) {
        const int y = row * kStrideY + fy;
        if (y >= kDesignH) {
            break;
        }
        for (int fx = 0; fx < kFieldW; ++fx) {
            const int x = column * kStrideX + fx;
            if (x >= kDesignW) {
                break;
            }
            if (designPixel(x, y) && ownerAlong(x, y, kStrideX, kFieldW) == column &&
                ownerAlong(y, x, kStrideY, kFieldH) == row) {
                tile.setPixel(fx, fy, 1);
            }
        }
    }
    return tile;
}

// The checksums of the slots the board stepped onto for masks, with the
// stage's position at each, from `fromUs` to `toUs`.
struct Shown
{
    QString sum;
    QPointF at;
};

QVector<Shown> masksShownBetween(const Station &station, qint64 fromUs, qint64 toUs)
{
    QVector<Shown> shown;
    const QVector<e2e::Exposure> exposures = station.exposures();
    for (const e2e::BoardEvent &event : station.boardEvents()) {
        if (event.event != QLatin1String("STEP") || event.us < fromUs || event.us >= toUs ||
            event.fields.value(QStringLiteral("slot")).toInt() % 2 == 0) {
            continue;
        }
        Shown s;
        s.sum = event.fields.value(QStringLiteral("sum"));
        for (const e2e::Exposure &e : exposures) {
            if (e.onUs == event.us) {
                s.at = QPointF(e.x, e.y);
            }
        }
        shown << s;
    }
    return shown;
}

bool near(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

TEST(DesignRun, TheBoardShowsAtEachPositionTheTileThatBelongsThere)
{
    Station station;
    QImage design(kDesignW, kDesignH, QImage::Format_Mono);
    design.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kDesignH; ++y) {
        for (int x = 0; x < kDesignW; ++x) {
            design.setPixel(x, y, designPixel(x, y) ? 1 : 0);
        }
    }
    const QString designPath = QDir(station.path()).filePath(QStringLiteral("masks/design.bmp"));
    ASSERT_TRUE(design.save(designPath));

    // Walking order: the first row left to right, the second back; tile (1, 1) is empty.
    struct Expected
    {
        int row;
        int column;
    };
    const std::vector<Expected> walk = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 0}};
    const double stepXmm = kStrideX * kPitchUm / 1000.0;
    const double stepYmm = kStrideY * kPitchUm / 1000.0;

    auto *tab = station.window().findChild<DesignTab *>(QStringLiteral("designTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->openDesign(designPath));
    station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("2"));
    station.widget<QLineEdit>("designPitchYEdit")->setText(QString());
    station.widget<QLineEdit>("designOverlapEdit")->setText(QString::number(kOverlap));
    station.widget<QLineEdit>("designTimeEdit")->setText(QStringLiteral("20"));
    station.widget<QComboBox>("designSeamBox")->setCurrentIndex(1); // interleaved
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.01"));

    const qint64 designFrom = e2e::nowUs();
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    for (const auto &box : station.messageBoxes().boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const qint64 designTo = e2e::nowUs();
    // The stage stopped at the tiles with something in them alone, and came back.
    QVector<QPointF> stops;
    for (const Expected &t : walk) {
        stops << QPointF(-t.column * stepXmm, t.row * stepYmm);
    }
    const QVector<QPointF> stood = station.spots();
    ASSERT_GE(stood.size(), stops.size());
    for (int i = 0; i < stops.size(); ++i) {
        EXPECT_TRUE(near(stood[i], stops[i]))
            << "stop " << i << " at (" << stood[i].x() << ", " << stood[i].y() << ")";
    }
    e2e::expectBackAtOrigin(station);
    // The tiles were written into the run's folder; the empty one was not.
    const QStringList runs = QDir(QDir(station.path()).filePath(QStringLiteral("Runs")))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    const QDir tiles(QDir(station.path()).filePath(QStringLiteral("Runs/%1/tiles").arg(runs[0])));
    EXPECT_EQ(tiles.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name),
              (QStringList{"r1_c1.bmp", "r1_c2.bmp", "r1_c3.bmp", "r2_c1.bmp", "r2_c3.bmp"}));
    for (const Expected &t : walk) {
        const QString name = QStringLiteral("r%1_c%2.bmp").arg(t.row + 1).arg(t.column + 1);
        const QImage written = QImage(tiles.filePath(name)).convertToFormat(QImage::Format_Mono);
        const QImage own = ownTile(t.row, t.column);
        bool same = written.size() == own.size();
        for (int y = 0; same && y < own.height(); ++y) {
            for (int x = 0; same && x < own.width(); ++x) {
                same = qGray(written.pixel(x, y)) / 128 == qGray(own.pixel(x, y)) / 128;
            }
        }
        EXPECT_TRUE(same) << name.toStdString() << " is not the tile cut here";
    }

    // The record: each exposure names its tile and where the stage stood;
    // run.json holds the design's part with the hash of its bytes.
    auto *record = station.window().findChild<RunRecord *>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->waitWritten());
    const QString folder = QDir(station.path()).filePath(QStringLiteral("Runs/") + runs[0]);
    const QVector<QStringList> rows =
        testsupport::readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), int(walk.size()) + 1);
    EXPECT_EQ(rows[0].value(9), QStringLiteral("tile"));
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const QStringList &row = rows[int(i) + 1];
        EXPECT_EQ(row.value(9), QStringLiteral("r%1_c%2").arg(walk[i].row + 1).arg(walk[i].column + 1));
        EXPECT_NEAR(row.value(3).toDouble(), -walk[i].column * stepXmm, 1e-6) << "x_mm, row " << i;
        EXPECT_NEAR(row.value(4).toDouble(), walk[i].row * stepYmm, 1e-6) << "y_mm, row " << i;
    }
    const QJsonObject run = testsupport::readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value(QStringLiteral("action")).toString(), QStringLiteral("design"));
    const QJsonObject recorded = run.value(QStringLiteral("design")).toObject();
    QFile designFile(designPath);
    ASSERT_TRUE(designFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(designFile.readAll(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(recorded.value(QStringLiteral("width")).toInt(), kDesignW);
    EXPECT_EQ(recorded.value(QStringLiteral("height")).toInt(), kDesignH);
    EXPECT_EQ(recorded.value(QStringLiteral("overlap")).toInt(), kOverlap);
    EXPECT_EQ(recorded.value(QStringLiteral("seam")).toString(), QStringLiteral("interleaved"));
    EXPECT_EQ(recorded.value(QStringLiteral("field_width")).toInt(), kFieldW);
    EXPECT_EQ(recorded.value(QStringLiteral("tiles_to_expose")).toInt(), int(walk.size()));

    // The tiles as this test cuts them, shown once each from the list on one
    // spot: the board's checksum of each is the reference.
    // "Add" sorts the files by name: named in walking order.
    QStringList ownTiles;
    for (const Expected &t : walk) {
        const QString path = QDir(station.path())
                                 .filePath(QStringLiteral("masks/own%1_r%2_c%3.bmp")
                                               .arg(ownTiles.size())
                                               .arg(t.row + 1)
                                               .arg(t.column + 1));
        ASSERT_TRUE(ownTile(t.row, t.column).save(path));
        ownTiles << path;
    }
    station.addMasks(ownTiles, QStringLiteral("5"));
    station.widget<QCheckBox>("oneSpotBox")->setChecked(true);
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    const QVector<Shown> reference = masksShownBetween(station, designTo, e2e::nowUs());
    ASSERT_EQ(reference.size(), int(walk.size()));

    const QVector<Shown> shown = masksShownBetween(station, designFrom, designTo);
    ASSERT_EQ(shown.size(), int(walk.size())) << "one exposure per tile with something in it";
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const QPointF at(-walk[i].column * stepXmm, walk[i].row * stepYmm);
        EXPECT_TRUE(near(shown[int(i)].at, at))
            << "tile r" << walk[i].row + 1 << "_c" << walk[i].column + 1 << " shown at ("
            << shown[int(i)].at.x() << ", " << shown[int(i)].at.y() << ")";
        EXPECT_EQ(shown[int(i)].sum, reference[int(i)].sum)
            << "the board's slot is not tile r" << walk[i].row + 1 << "_c" << walk[i].column + 1;
    }
    // The tiles differ from one another, so a sum that matches is the right tile's.
    for (int i = 0; i < reference.size(); ++i) {
        for (int j = i + 1; j < reference.size(); ++j) {
            EXPECT_NE(reference[i].sum, reference[j].sum);
        }
    }
}

} // namespace
