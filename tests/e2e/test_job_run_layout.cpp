// "veldra --run" of a design job on a GDSII layout: the job's top cell and
// layers reach the run. The layout's first top cell would give one tile, the
// job's cell with all its layers three; with the one layer the job ticks, the
// virtual board shows two tiles at the two outer fields. A layer above 32767
// is named by its own number; a line narrower than a mirror is warned of on
// standard error and in the record, and the run goes on.
#include "app/command_line.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"
#include "tests/gds/gds_stream_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>

#include <gtest/gtest.h>

namespace {

// Database unit 1 nm, 2 µm a mirror: a board field of 1024 × 768 mirrors is
// 2048 µm wide. CHIP: layer 1/0 in the first and the third field (with a
// 1 µm line inside the first square), layer 40000/0 in the middle one. SMALL,
// the file's first top cell: one square.
gdstest::Bytes twoCellLayout()
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("SMALL");
    w.rect(1, 0, 0, 100'000, 100'000);
    w.endCell();
    w.beginCell("CHIP");
    w.rect(1, 0, 0, 100'000, 100'000);
    w.rect(1, 4'200'000, 0, 4'300'000, 100'000);
    w.path(1, 1'000, {{20'000, 50'000}, {80'000, 50'000}});
    w.rect(40000, 2'100'000, 0, 2'200'000, 100'000);
    w.endCell();
    return w.finish();
}

QByteArray layoutJob(const char *choice)
{
    return QByteArray(R"({"format": "veldra-job", "version": 1, "action": "design",
    "design": {"file": "chip.gds", "pitch_x_um": 2, "overlap_mirrors": 0, "time_ms": 60,
               "seam": "straight", "field": "1024x768")") +
           choice + R"(},
    "grid": {"rows": 1, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";
}

TEST(JobRunLayout, TheJobsTopCellAndLayersAreWhatTheBoardShows)
{
    struct Case
    {
        const char *name;
        const char *choice;
        QVector<QPointF> exposedAt;
        QString recordTopCell;
        QJsonArray recordLayers;
        bool narrow; // the 1 µm line is among what is chosen
    };
    const Case cases[] = {
        {"the job's cell and one layer",
         R"(, "top_cell": "CHIP", "layers": ["1/0"])",
         {{0, 0}, {-4.096, 0}},
         "CHIP",
         {"1/0"},
         true},
        {"the job's cell, every layer",
         R"(, "top_cell": "CHIP")",
         {{0, 0}, {-2.048, 0}, {-4.096, 0}},
         "CHIP",
         {"1/0", "40000/0"},
         true},
        {"a layer above 32767",
         R"(, "top_cell": "CHIP", "layers": ["40000/0"])",
         {{0, 0}},
         "CHIP",
         {"40000/0"},
         false},
        // Every drawing layer of the file ticked, as it opens.
        {"no choice: the file's first cell", "", {{0, 0}}, "SMALL", {"1/0", "40000/0"}, false},
    };
    const QString narrowLine =
        QStringLiteral("Layer 1/0: 1 shape narrower than one mirror, at (50, 50) µm");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        const gdstest::Bytes bytes = twoCellLayout();
        e2e::writeFile(station.path() + QStringLiteral("/chip.gds"),
                       QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())));
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, layoutJob(c.choice));
        const e2e::ProgramRun run = e2e::runVeldra(station, {"--run", jobPath});
        ASSERT_PRED2(e2e::endedAsExpected, run.status, app::kExitCompleted) << run.err.toStdString();
        const QVector<e2e::Exposure> exposures = station.exposures();
        EXPECT_EQ(e2e::positions(exposures), c.exposedAt);
        e2e::expectOnTimes(exposures, QVector<int>(c.exposedAt.size(), 60));
        e2e::expectShutterAroundTheMasks(station);
        const QString folder = e2e::onlyRunFolder(station);
        ASSERT_FALSE(folder.isEmpty());
        const QJsonObject layout = QJsonDocument::fromJson(
                                       e2e::readFile(folder + QStringLiteral("/run.json")))
                                       .object()["design"]
                                       .toObject()["layout"]
                                       .toObject();
        EXPECT_EQ(layout["top_cell"].toString(), c.recordTopCell);
        EXPECT_EQ(layout["layers"].toArray(), c.recordLayers);
        EXPECT_EQ(layout["narrow_shapes"].toArray(),
                  c.narrow ? QJsonArray{narrowLine} : QJsonArray());
        EXPECT_EQ(run.err.contains(
                      QStringLiteral("Shapes narrower than one mirror (they may vanish or come "
                                     "out as stray mirrors):\n") +
                      narrowLine),
                  c.narrow)
            << run.err.toStdString();
    }
}

} // namespace
