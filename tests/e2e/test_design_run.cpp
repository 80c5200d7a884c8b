// End to end on the virtual station: a design of 3 × 2 board fields run from the
// "Design" tab. What the board shows at each stage position is compared with
// tiles this test cuts on its own, by the board's checksums of the slots.
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/tiles_shown.h"
#include "tests/support/run_files.h"
#include "ui/design_tab.h"
#include "ui/plan_view.h"
#include "core/run_record.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QStatusBar>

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
    // The central plan still shows the design's tiles: the lamp's answer to the
    // intensity every run asks for does not draw the fields' plan over it.
    const PlanView *view = station.window().findChild<PlanView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->picture().plan.action, run::Action::Design);
    EXPECT_EQ(int(view->picture().plan.spots.size()), int(walk.size()));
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
    const QVector<e2e::ShownMask> reference = e2e::shownFromList(station, ownTiles);
    ASSERT_EQ(reference.size(), int(walk.size()));

    const QVector<e2e::ShownMask> shown = e2e::masksShownBetween(station, designFrom, designTo);
    ASSERT_EQ(shown.size(), int(walk.size())) << "one exposure per tile with something in it";
    e2e::expectTilesShown(shown, reference, walk, stepXmm, stepYmm);
    // The tiles differ from one another, so a sum that matches is the right tile's.
    for (int i = 0; i < reference.size(); ++i) {
        for (int j = i + 1; j < reference.size(); ++j) {
            EXPECT_NE(reference[i].sum, reference[j].sum);
        }
    }
}

// The design above saved into the station's masks and opened on the "Design"
// tab with the fields of the first test; false when it could not be.
bool designOnTheTab(Station &station)
{
    QImage design(kDesignW, kDesignH, QImage::Format_Mono);
    design.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kDesignH; ++y) {
        for (int x = 0; x < kDesignW; ++x) {
            design.setPixel(x, y, designPixel(x, y) ? 1 : 0);
        }
    }
    const QString designPath = QDir(station.path()).filePath(QStringLiteral("masks/design.bmp"));
    auto *tab = station.window().findChild<DesignTab *>(QStringLiteral("designTab"));
    if (!design.save(designPath) || tab == nullptr || !tab->openDesign(designPath)) {
        return false;
    }
    station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("2"));
    station.widget<QLineEdit>("designPitchYEdit")->setText(QString());
    station.widget<QLineEdit>("designOverlapEdit")->setText(QString::number(kOverlap));
    station.widget<QLineEdit>("designTimeEdit")->setText(QStringLiteral("20"));
    station.widget<QComboBox>("designSeamBox")->setCurrentIndex(1); // interleaved
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.01"));
    return true;
}

// The same design on a board of 1 MB, which holds 4 tiles with their black
// frames: the tiles go on the board in 2 batches. Every download happens with
// the shutter closed and no mask up, the board shows each tile where it
// belongs, the stage comes back, and the record and the status bar count the
// batches.
TEST(DesignRun, TilesBeyondTheBoardsMemoryGoInBatchesWithTheShutterClosed)
{
    Station station(e2e::StationOptions{true, true, true, {}, {}, "1"});
    ASSERT_TRUE(designOnTheTab(station));
    struct Expected
    {
        int row;
        int column;
        int batch; // from 1
    };
    const std::vector<Expected> walk = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 2, 1}, {1, 0, 2}};
    const double stepXmm = kStrideX * kPitchUm / 1000.0;
    const double stepYmm = kStrideY * kPitchUm / 1000.0;

    QStringList statusTexts;
    QObject::connect(station.window().statusBar(), &QStatusBar::messageChanged,
                     [&statusTexts](const QString &text) { statusTexts << text; });

    const qint64 designFrom = e2e::nowUs();
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    for (const auto &box : station.messageBoxes().boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const qint64 designTo = e2e::nowUs();
    e2e::expectBackAtOrigin(station);

    // Each download: from its black prelude's load to the display's start.
    struct Download
    {
        qint64 fromUs = 0;
        qint64 toUs = 0;
    };
    QVector<Download> downloads;
    const QVector<e2e::BoardEvent> board = station.boardEvents();
    for (const e2e::BoardEvent &e : board) {
        if (e.us < designFrom || e.us >= designTo) {
            continue;
        }
        if (e.event == QLatin1String("LOAD") && e.fields.value(QStringLiteral("start")) == "0") {
            downloads.append({e.us, 0});
        } else if (e.event == QLatin1String("CMD") && e.fields.value(QStringLiteral("code")) == "10" &&
                   !downloads.isEmpty() && downloads.last().toUs == 0) {
            downloads.last().toUs = e.us;
        }
    }
    ASSERT_EQ(downloads.size(), 2) << "the first batch before the run, the second during it";
    const QVector<e2e::UvEvent> lamp = station.uvEvents();
    for (int d = 0; d < downloads.size(); ++d) {
        SCOPED_TRACE(d);
        const Download &dl = downloads[d];
        ASSERT_GT(dl.toUs, dl.fromUs);
        // The lamp: the last shutter command before the download is a close,
        // and no opening comes before it is over.
        QString lastShutter;
        qint64 lastShutterUs = 0;
        for (const e2e::UvEvent &u : lamp) {
            if (u.kind == QLatin1String("RX") && (u.text == "S0" || u.text == "S1")) {
                if (u.us < dl.fromUs) {
                    lastShutter = u.text;
                    lastShutterUs = u.us;
                } else if (u.us < dl.toUs) {
                    ADD_FAILURE() << u.text.toStdString() << " during the download";
                }
            }
        }
        // (Before the run's first opening the shutter has not been opened.)
        EXPECT_TRUE(lastShutter == QStringLiteral("S0") || (d == 0 && lastShutter.isEmpty()))
            << lastShutter.toStdString();
        if (d > 0) {
            // The lamp acknowledged that close before the board's memory changed.
            const qint64 closedUs =
                station.uvEventAt(QStringLiteral("TX"), QStringLiteral("S0OK"), lastShutterUs);
            EXPECT_GT(closedUs, 0);
            EXPECT_LT(closedUs, dl.fromUs);
        }
        // The board: no mask up. The last step before it put up a black
        // frame, the display stopped after it, and nothing steps meanwhile.
        int lastSlot = -1;
        bool stoppedSince = false;
        for (const e2e::BoardEvent &e : board) {
            if (e.us >= dl.fromUs) {
                if (e.us < dl.toUs && e.event == QLatin1String("STEP")) {
                    ADD_FAILURE() << "a step during the download";
                }
                continue;
            }
            if (e.event == QLatin1String("STEP")) {
                lastSlot = e.fields.value(QStringLiteral("slot")).toInt();
                stoppedSince = false;
            } else if (e.event == QLatin1String("CMD") &&
                       e.fields.value(QStringLiteral("code")) == "9") {
                stoppedSince = true;
            }
        }
        EXPECT_TRUE(lastSlot < 0 || lastSlot % 2 == 0) << "slot " << lastSlot << " was up";
        // (Before the first download the board had shown nothing yet.)
        EXPECT_TRUE(stoppedSince || lastSlot < 0)
            << "the display was not stopped before the download";
    }
    // After the second download the shutter opened as at the start: "S1",
    // acknowledged, then the settle time before the next mask.
    const qint64 reopenedUs = station.uvEventAt(QStringLiteral("TX"), QStringLiteral("S1OK"),
                                                downloads[1].toUs);
    ASSERT_GT(reopenedUs, 0);
    const QVector<e2e::Exposure> exposures = station.exposures();
    qint64 nextMaskUs = -1;
    for (const e2e::Exposure &e : exposures) {
        if (e.onUs > downloads[1].toUs && nextMaskUs < 0) {
            nextMaskUs = e.onUs;
        }
    }
    ASSERT_GT(nextMaskUs, 0);
    EXPECT_GE(nextMaskUs - reopenedUs, qint64(VELDRA::kShutterSettleMs) * 1000);
    EXPECT_EQ(e2e::uvCount(station, "RX", "S1", designFrom), 2);

    // The record counts the batches.
    auto *record = station.window().findChild<RunRecord *>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->waitWritten());
    const QString folder = record->folder();
    const QVector<QStringList> rows =
        testsupport::readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), int(walk.size()) + 1);
    EXPECT_EQ(rows[0].value(14), QStringLiteral("batch"));
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_EQ(rows[int(i) + 1].value(14), QString::number(walk[i].batch)) << "row " << i;
    }
    const QJsonObject run = testsupport::readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value(QStringLiteral("batch_count")).toInt(), 2);
    const QJsonArray batches = run.value(QStringLiteral("batches")).toArray();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0].toObject().value(QStringLiteral("frames")).toArray(),
              (QJsonArray{"r1_c1", "r1_c2", "r1_c3", "r2_c3"}));
    EXPECT_EQ(batches[1].toObject().value(QStringLiteral("frames")).toArray(), QJsonArray{"r2_c1"});
    for (int b = 0; b < 2; ++b) {
        EXPECT_TRUE(QDateTime::fromString(
                        batches[b].toObject().value(QStringLiteral("downloaded")).toString(),
                        Qt::ISODateWithMs)
                        .isValid())
            << "batch " << b + 1;
    }
    // Each mask's hash is the one of the file the board got, the second
    // batch's taken when it got there.
    const QJsonArray masks =
        run.value(QStringLiteral("settings")).toObject().value(QStringLiteral("masks")).toArray();
    ASSERT_EQ(masks.size(), int(walk.size()));
    for (int m = 0; m < masks.size(); ++m) {
        const QJsonObject mask = masks[m].toObject();
        QFile got(mask.value(QStringLiteral("downloaded")).toString());
        ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << "mask " << m;
        EXPECT_EQ(mask.value(QStringLiteral("downloaded_sha256")).toString(),
                  QString::fromLatin1(
                      QCryptographicHash::hash(got.readAll(), QCryptographicHash::Sha256).toHex()))
            << "mask " << m;
        EXPECT_EQ(rows[m + 1].value(10), mask.value(QStringLiteral("downloaded_sha256")).toString())
            << "row " << m;
    }
    // The status bar said the batch, and the download of the second.
    EXPECT_TRUE(statusTexts.filter(QStringLiteral("batch 1 of 2")).size() > 0)
        << statusTexts.join('\n').toStdString();
    EXPECT_TRUE(statusTexts.filter(QStringLiteral("batch 2 of 2, downloading")).size() > 0)
        << statusTexts.join('\n').toStdString();

    // The board showed each tile at its place: the reference sums come from
    // this test's own tiles, shown from the list on one spot, 4 at a time as
    // the board holds them.
    QVector<e2e::ShownMask> reference;
    for (const std::vector<Expected> &part :
         {std::vector<Expected>(walk.begin(), walk.begin() + 4),
          std::vector<Expected>(walk.begin() + 4, walk.end())}) {
        QStringList ownTiles;
        for (const Expected &t : part) {
            const QString path = QDir(station.path())
                                     .filePath(QStringLiteral("masks/own%1_r%2_c%3.bmp")
                                                   .arg(reference.size() + ownTiles.size())
                                                   .arg(t.row + 1)
                                                   .arg(t.column + 1));
            ASSERT_TRUE(ownTile(t.row, t.column).save(path));
            ownTiles << path;
        }
        station.click("clearButton");
        reference += e2e::shownFromList(station, ownTiles);
    }
    ASSERT_EQ(reference.size(), int(walk.size()));
    const QVector<e2e::ShownMask> shown = e2e::masksShownBetween(station, designFrom, designTo);
    ASSERT_EQ(shown.size(), int(walk.size())) << "one exposure per tile with something in it";
    e2e::expectTilesShown(shown, reference, walk, stepXmm, stepYmm);
}

// The same design in batches with a lamp that says each shutter answer twice
// ("S1OK" "S1OK", "S0OK" "S0OK"), as a lamp or its driver may: the close
// before the second batch is taken once (one download of it, no second), the
// shutter opens again once, and every tile is shown once, at its place.
TEST(DesignRun, AShutterAnswerSaidTwiceIsTakenOnce)
{
    Station station(e2e::StationOptions{
        true, true, true, {"--answer-twice", "S0", "--answer-twice", "S1"}, {}, "1"});
    ASSERT_TRUE(designOnTheTab(station));
    const QVector<QPointF> walk = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 0}}; // row, column
    const double stepXmm = kStrideX * kPitchUm / 1000.0;
    const double stepYmm = kStrideY * kPitchUm / 1000.0;

    const qint64 from = e2e::nowUs();
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    for (const auto &box : station.messageBoxes().boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const qint64 to = e2e::nowUs();

    // The lamp said every answer to the run's shutter commands twice.
    EXPECT_EQ(e2e::uvCount(station, "RX", "S1", from), 2);
    EXPECT_EQ(e2e::uvCount(station, "TX", "S1OK", from), 4);
    EXPECT_EQ(e2e::uvCount(station, "RX", "S0", from), 2) << "before the download, at the end";
    EXPECT_EQ(e2e::uvCount(station, "TX", "S0OK", from), 4);
    int downloads = 0;
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        downloads += e.us >= from && e.us < to && e.event == QLatin1String("LOAD") &&
                     e.fields.value(QStringLiteral("start")) == QLatin1String("0");
    }
    EXPECT_EQ(downloads, 2) << "the first batch before the run, the second during it";

    const QVector<e2e::ShownMask> shown = e2e::masksShownBetween(station, from, to);
    ASSERT_EQ(shown.size(), walk.size()) << "one exposure per tile with something in it";
    for (int k = 0; k < walk.size(); ++k) {
        const QPointF at(-walk[k].y() * stepXmm, walk[k].x() * stepYmm);
        EXPECT_LT(std::abs(shown[k].at.x() - at.x()) + std::abs(shown[k].at.y() - at.y()), 1e-6)
            << "tile " << k << " shown at (" << shown[k].at.x() << ", " << shown[k].at.y() << ")";
        for (int j = 0; j < k; ++j) {
            EXPECT_NE(shown[k].sum, shown[j].sum) << "a tile shown twice: " << j << ", " << k;
        }
    }
    e2e::expectBackAtOrigin(station);
}

// The board refuses the load of the second batch: a fault stop whose one box
// names the batch, with the shutter closed (not opened again), nothing more
// shown and the stage sent back.
TEST(DesignRun, ABatchThatDoesNotReachTheBoardStopsTheRunAndNamesIt)
{
    // Loads 1 and 2 are the first batch's prelude and tiles, 3 and 4 the second's.
    Station station(e2e::StationOptions{true, true, true, {}, "export:6:4", "1"});
    ASSERT_TRUE(designOnTheTab(station));
    const qint64 from = e2e::nowUs();
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    const auto &boxes = station.messageBoxes().boxes;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("Batch 2 of 2 (the mask \"r2_c1.bmp\") could not be put on the DMD board "
                       "for row 2, column 1: 0 of 2 frames are on it")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(e2e::masksShown(station, from), 4) << "the first batch's tiles alone";
    EXPECT_EQ(e2e::uvCount(station, "RX", "S1", from), 1) << "the shutter was not opened again";
    const QStringList commands = station.uvCommands();
    EXPECT_EQ(commands.last(), QStringLiteral("S0"));
    e2e::expectBackAtOrigin(station);
    EXPECT_EQ(station.window().lastRunOutcome().kind, RunOutcome::FaultStopped);
}

} // namespace
