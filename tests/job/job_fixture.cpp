/*
 * Builds the material for the job-file tests: two temporary folders holding placeholder masks, a
 * job with every setting moved off its default, and a table of edits that each change one setting
 * of that job. JobFolder's constructor creates the files through touch. That way, paths taken from
 * file() and outsideMask() exist on disk when fullJob stores them, and the reader's existence
 * checks pass. Several lambdas from everyFieldChange capture the folder by reference, so the
 * JobFolder must outlive the returned vector. copyFolder rebuilds the job folder at another place,
 * so a test can check that paths follow the folder when it moves.
 */
#include "tests/job/job_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace jobtest {

// Creates the file with any missing parent folders so that an existence check on the path
// succeeds. Its content is two fixed bytes. A failed open is ignored, which leaves the file
// absent.
void touch(const QString &path)
{
    // QTemporaryDir creates only its own folder, so names such as "masks/a.bmp" need their
    // subfolder made here before the file can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // WriteOnly creates the file or empties an existing one. Nothing is reported if opening fails,
    // so a later read that expects the mask finds it missing.
    if (f.open(QIODevice::WriteOnly)) {
        f.write("BM");
    }
}

JobFolder::JobFolder()
{
    // These names cover every in-folder path that fullJob and everyFieldChange put into a job. A
    // path added there but not here makes the reader report a missing file.
    for (const char *name : {"masks/a.bmp", "masks/b.bmp", "c.bmp", "design.png", "series.bmp"}) {
        touch(file(QString::fromLatin1(name)));
    }
    // The outside mask lives in a second temporary folder. This gives the job one mask that is
    // outside the job's folder, so it is stored as an absolute path rather than a relative one.
    touch(outsideMask());
}

// Fills every section whatever the action, so a round trip under any action covers every section.
// The list places the outside mask between two inside masks, so stored paths alternate between
// relative and absolute.
job::Job fullJob(const JobFolder &folder, job::Action action, bool byDose)
{
    job::Job j;
    j.action = action;
    // By dose the millisecond field is pinned at 100 and only the dose varies; by time the dose is
    // 0. For example, exposure(120, 35.5) gives {true, 100, 35.5} by dose and {false, 120, 0} by
    // time.
    const auto exposure = [byDose](int ms, double dose) {
        return byDose ? job::Exposure{true, 100, dose} : job::Exposure{false, ms, 0};
    };
    j.list = {{folder.file("masks/a.bmp"), exposure(120, 35.5), {}},
              {folder.outsideMask(), exposure(7, 0.35), {}},
              {folder.file("masks/b.bmp"), exposure(2500, 0.25), {}}};
    j.listOnOneSpot = true;
    j.single = {folder.file("c.bmp"), exposure(750, 12), {}};
    j.grid = {3, 4, 0.25, 2.125, 0.3, {}};
    j.flips = {true, true, {}};
    j.ports = {QStringLiteral("COM5"), QStringLiteral("/dev/ttyUSB1"), {}};
    j.design.file = folder.file("design.png");
    j.design.pitchXum = 2.5;
    j.design.pitchYum = 1.75;
    j.design.overlapMirrors = 16;
    // The design's exposure is by dose whatever byDose says. This is why the "design.time_ms"
    // entry of everyFieldChange switches it to a time.
    j.design.exposure = job::Exposure{true, 100, 80};
    j.design.seam = job::Seam::Interleaved;
    j.design.field = job::Field::Field1024x768;
    j.design.grayLevels = 16;
    j.doseSeries.mask = folder.file("series.bmp");
    j.doseSeries.firstDoseMjCm2 = 42.5;
    j.doseSeries.step = 1.2;
    j.doseSeries.stepKind = job::StepKind::Multiply;
    j.doseSeries.along = job::Along::WalkingOrder;
    j.doseSeries.label = true;
    j.doseSeries.corner = job::Corner::TopRight;
    j.doseSeries.labelHeightMirrors = 24;
    j.timing = {0.75, 0.2, {}};
    return j;
}

// Each entry changes exactly one setting of fullJob(folder, Action::List, false). The round-trip
// test requires each change to alter equality, the written bytes and the value read back, so every
// value here must differ from fullJob's. Each value must also still read without problems.
std::vector<FieldChange> everyFieldChange(const JobFolder &folder)
{
    using job::Job;
    return {
        {"action", [](Job &j) { j.action = job::Action::Preview; }},
        {"list (a row less)", [](Job &j) { j.list.removeLast(); }},
        {"list (none)", [](Job &j) { j.list.clear(); }},
        {"list[0].mask", [&folder](Job &j) { j.list[0].mask = folder.file("c.bmp"); }},
        {"list[1].time_ms", [](Job &j) { j.list[1].exposure.timeMs = 8; }},
        {"list[1] by dose",
         [](Job &j) {
             // Keeps the row's 7 ms and sets the flag and a dose. The list then mixes a dose row
             // with time rows, which the reader accepts and reports only as a window problem.
             j.list[1].exposure = {true, 7, 9.5};
         }},
        {"list (every row by dose)",
         [](Job &j) {
             for (int row = 0; row < j.list.size(); ++row) {
                 // The base list has three rows, so they get doses 3, 4 and 5.
                 j.list[row].exposure = {true, 100, 3.0 + row};
             }
         }},
        {"list_on_one_spot", [](Job &j) { j.listOnOneSpot = false; }},
        {"single.mask", [&folder](Job &j) { j.single.mask = folder.file("masks/a.bmp"); }},
        {"single.mask (none)", [](Job &j) { j.single.mask.clear(); }},
        {"single.time_ms",
         [](Job &j) {
             j.single.exposure = {false, 1, 0};
         }},
        {"single.dose_mj_cm2",
         [](Job &j) {
             // Switching to dose with a millisecond field of 0 matches what the reader gives for a
             // dose-only entry.
             j.single.exposure = {true, 0, 0.5};
         }},
        {"grid.rows", [](Job &j) { j.grid.rows = 1; }},
        {"grid.columns", [](Job &j) { j.grid.columns = 9; }},
        {"grid.x_step_mm", [](Job &j) { j.grid.xStepMm = -0.1; }},
        {"grid.y_step_mm", [](Job &j) { j.grid.yStepMm = 1e-3; }},
        {"grid.wait_s", [](Job &j) { j.grid.waitS = 0; }},
        {"flips.ns", [](Job &j) { j.flips.ns = false; }},
        {"flips.we", [](Job &j) { j.flips.we = false; }},
        {"ports.uv", [](Job &j) { j.ports.uv = QStringLiteral("COM3"); }},
        {"ports.stage", [](Job &j) { j.ports.stage = QStringLiteral("COM8"); }},
        {"design.file", [&folder](Job &j) { j.design.file = folder.outsideMask(); }},
        {"design.pitch_x_um", [](Job &j) { j.design.pitchXum = 0.8; }},
        {"design.pitch_y_um (as X)", [](Job &j) { j.design.pitchYum.reset(); }},
        {"design.pitch_y_um", [](Job &j) { j.design.pitchYum = 3; }},
        {"design.overlap_mirrors", [](Job &j) { j.design.overlapMirrors = 0; }},
        {"design.time_ms",
         [](Job &j) {
             j.design.exposure = {false, 333, 0};
         }},
        {"design.dose_mj_cm2", [](Job &j) { j.design.exposure.doseMjCm2 = 81; }},
        {"design.seam", [](Job &j) { j.design.seam = job::Seam::Straight; }},
        {"design.field", [](Job &j) { j.design.field = job::Field::Field1920x1080; }},
        {"design.top_cell", [](Job &j) { j.design.topCell = QStringLiteral("CHIP"); }},
        {"design.layers",
         [](Job &j) {
             // The datatype 65535 is one below the 65536 that the broken-file test shows rejected,
             // so this entry checks the upper edge round-trips.
             j.design.layers = QStringList{"1/0", "65535/7"};
         }},
        {"design.drawing_unit", [](Job &j) { j.design.drawingUnit = QStringLiteral("in"); }},
        {"design.gray_levels", [](Job &j) { j.design.grayLevels = 256; }},
        {"design.gray_levels (2)", [](Job &j) { j.design.grayLevels = 2; }},
        {"dose_series.mask", [](Job &j) { j.doseSeries.mask.clear(); }},
        {"dose_series.first_dose_mj_cm2", [](Job &j) { j.doseSeries.firstDoseMjCm2 = 50; }},
        {"dose_series.step", [](Job &j) { j.doseSeries.step = 1.25; }},
        {"dose_series.step_kind",
         [](Job &j) {
             // Kind and step change in one entry. Because the round trip must succeed, a negative
             // step is accepted with Add.
             j.doseSeries.stepKind = job::StepKind::Add;
             j.doseSeries.step = -5;
         }},
        {"dose_series.along (columns)", [](Job &j) { j.doseSeries.along = job::Along::Columns; }},
        {"dose_series.along (rows)", [](Job &j) { j.doseSeries.along = job::Along::Rows; }},
        {"dose_series.label", [](Job &j) { j.doseSeries.label = false; }},
        {"dose_series.corner (top left)",
         [](Job &j) { j.doseSeries.corner = job::Corner::TopLeft; }},
        {"dose_series.corner (bottom left)",
         [](Job &j) { j.doseSeries.corner = job::Corner::BottomLeft; }},
        {"dose_series.corner (bottom right)",
         [](Job &j) { j.doseSeries.corner = job::Corner::BottomRight; }},
        {"dose_series.label_height_mirrors", [](Job &j) { j.doseSeries.labelHeightMirrors = 2; }},
        {"timing.tolerance_percent", [](Job &j) { j.timing.tolerancePercent = 2.5; }},
        {"timing.tolerance_ms", [](Job &j) { j.timing.toleranceMs = 0; }},
        {"extensions",
         [](Job &j) {
             // extensions is the only unknown top-level key the reader keeps; any other unknown
             // key makes it refuse the file.
             j.unknownKeys.insert("extensions", QJsonObject{{"later", 1}});
         }},
        {"extensions, nested",
         [](Job &j) {
             // Nests an object and an array holding a string, a number and null, so the round trip
             // must keep structure and kinds, not only flat values.
             j.unknownKeys.insert("extensions",
                                  QJsonObject{{"grid", QJsonObject{{"origin", true}}},
                                              {"notes", QJsonArray{"x", 2.5, QJsonValue()}}});
         }},
    };
}

// Lists only files below from, including those in subfolders, and recreates each one's relative
// path under to. Empty folders are therefore not copied. It stops at the first failure and returns
// false, leaving what was already copied. QFile::copy does not overwrite, so a target that already
// holds one of the files also fails.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // For example, from/masks/a.bmp gives the relative path masks/a.bmp, which becomes
        // to/masks/a.bmp.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

} // namespace jobtest
