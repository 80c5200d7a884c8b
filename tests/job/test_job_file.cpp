// Job files: what is saved opens again as the same job; a broken file opens as
// nothing, with every problem named; paths follow the job's folder; keys this
// program does not know survive a save.
#include "job/job_file.h"
#include "job/job_paths.h"
#include "tests/job/job_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using jobtest::JobFolder;

// Returns an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison rather than an error here.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper. The calling test records the failure
// and carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The reader's hash must equal the writer's, which ties the hash the writer reports to the bytes
// actually on disk. EXPECT rather than ASSERT keeps a caller's loop running when one case fails,
// in which case the returned read may be a failed one.
job::ReadResult roundTrip(const job::Job &j, const QString &path)
{
    const job::WriteResult written = job::writeJobFile(j, path);
    EXPECT_TRUE(written.ok) << written.error.toStdString();
    const job::ReadResult read = job::readJobFile(path);
    EXPECT_TRUE(read.ok) << read.problems.join('\n').toStdString();
    EXPECT_EQ(read.sha256, written.sha256);
    return read;
}

// Ten jobs, five actions each by time and by dose, all written to the same path with each write
// replacing the last.
TEST(JobFile, EveryActionOpensAsItWasSaved)
{
    JobFolder folder;
    for (const job::Action action : {job::Action::List, job::Action::Single, job::Action::Preview,
                                     job::Action::Design, job::Action::DoseSeries}) {
        for (const bool byDose : {false, true}) {
            SCOPED_TRACE(job::actionText(action).toStdString() +
                         (byDose ? ", by dose" : ", by time"));
            const job::Job saved = jobtest::fullJob(folder, action, byDose);
            const job::ReadResult read = roundTrip(saved, folder.jobPath());
            // The outcome rests on Job's operator==, so a field it does not compare would pass
            // unseen. The next test guards against that.
            EXPECT_TRUE(read.job == saved);
        }
    }
}

// Each setting changed alone must reach the file and come back: a setting the
// writer forgets, the reader ignores or the comparison overlooks shows here.
TEST(JobFile, EverySettingReachesTheFileAndComesBack)
{
    JobFolder folder;
    const job::Job base = jobtest::fullJob(folder, job::Action::List, false);
    // The base bytes are computed once. Requiring different bytes for each change catches a
    // setting that equality sees but the writer leaves out.
    const QByteArray baseBytes = job::serializeJob(base, folder.path());
    for (const jobtest::FieldChange &c : jobtest::everyFieldChange(folder)) {
        SCOPED_TRACE(c.key);
        job::Job changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << "the change is not seen by the comparison";
        EXPECT_NE(job::serializeJob(changed, folder.path()), baseBytes)
            << "the change is not written";
        const job::ReadResult read = roundTrip(changed, folder.jobPath());
        EXPECT_TRUE(read.job == changed);
        EXPECT_FALSE(read.job == base);
    }
}

// The README's example opens as written (with the masks it names present).
TEST(JobFile, TheDocumentedExampleOpens)
{
    JobFolder folder;
    const QString abs = folder.outsideMask();
    // %1 is filled with the absolute path of the outside mask, so the example holds one relative
    // and one absolute path. Both rows give a dose and no time.
    const QByteArray text = QStringLiteral(
                                R"({"format": "veldra-job", "version": 1, "action": "list",
            "list": [{"mask": "masks/a.bmp", "dose_mj_cm2": 25}, {"mask": "%1", "dose_mj_cm2": 40}],
            "list_on_one_spot": false, "single": {"mask": "c.bmp", "time_ms": 500},
            "grid": {"rows": 2, "columns": 3, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.5},
            "flips": {"ns": false, "we": true}, "ports": {"uv": "COM3", "stage": "COM1"}})")
                                .arg(abs)
                                .toUtf8();
    const job::ReadResult read = job::parseJob(text, folder.path());
    ASSERT_TRUE(read.ok) << read.problems.join('\n').toStdString();
    // Both rows are by dose, so the check for a list mixing units has nothing to report.
    EXPECT_TRUE(read.windowProblems.isEmpty()) << "the window opens it too";
    const job::Job &j = read.job;
    EXPECT_EQ(j.action, job::Action::List);
    ASSERT_EQ(j.list.size(), 2);
    EXPECT_EQ(j.list[0].mask, folder.file("masks/a.bmp"));
    // A row given only a dose reads with 0 in the millisecond field, not the default time.
    EXPECT_EQ(j.list[0].exposure, (job::Exposure{true, 0, 25}));
    EXPECT_EQ(j.list[1].mask, abs);
    EXPECT_EQ(j.list[1].exposure, (job::Exposure{true, 0, 40}));
    EXPECT_EQ(j.single.mask, folder.file("c.bmp"));
    EXPECT_EQ(j.grid.rows, 2);
    EXPECT_EQ(j.grid.columns, 3);
    EXPECT_EQ(j.grid.waitS, 0.5);
    EXPECT_FALSE(j.flips.ns);
    EXPECT_TRUE(j.flips.we);
    EXPECT_EQ(j.ports.uv, "COM3");
    EXPECT_EQ(j.ports.stage, "COM1");
}

// A file written by hand with only what it needs: the rest is the window's
// defaults at start.
TEST(JobFile, MissingSectionsAreTheDefaults)
{
    JobFolder folder;
    // With every section missing, the read must equal a default Job with only the action set. The
    // three spot checks pin some of those defaults to concrete values.
    const job::ReadResult read = job::parseJob(
        R"({"format": "veldra-job", "version": 1, "action": "preview"})", folder.path());
    ASSERT_TRUE(read.ok) << read.problems.join('\n').toStdString();
    job::Job expected;
    expected.action = job::Action::Preview;
    EXPECT_TRUE(read.job == expected);
    EXPECT_EQ(read.job.ports.uv, "COM3");
    EXPECT_EQ(read.job.grid.waitS, 1.0);
    EXPECT_EQ(read.job.single.exposure.timeMs, 500);
}

// Each case gives the prefix every reported problem must start with, in order, and the number of
// problems must match exactly.
struct BrokenCase
{
    const char *name;
    const char *text;
    // The key path each problem must begin with ("" for the whole file), in order.
    std::vector<const char *> problemsAt;
};

// A broken file opens as nothing, and the list names every problem it has,
// not only the first.
TEST(JobFile, BrokenFilesListEveryProblem)
{
    // Problems name the JSON index with a 1-based row in brackets, so list[2] is row 3. The
    // newer-version case also holds a grid of the wrong kind yet expects one problem, so a bad
    // version stops further checks. Sections are checked whatever the action, as the single-action
    // case with a wrong list shows. The missing grid.y_step_mm draws no problem, so absent keys
    // take defaults.
    const BrokenCase cases[] = {
        {"not JSON", R"({"format": "veldra-job", "version": 1,)", {"the file is not JSON"}},
        {"JSON but no object", R"([1, 2])", {"the file holds no JSON object"}},
        {"another format",
         R"({"format": "klayout", "version": 1, "action": "list"})",
         {"format: "}},
        {"no format", R"({"version": 1, "action": "list"})", {"format: "}},
        {"a newer version",
         R"({"format": "veldra-job", "version": 2, "action": "list", "grid": 5})",
         {"version: "}},
        {"version as text",
         R"({"format": "veldra-job", "version": "1", "action": "list"})",
         {"version: "}},
        {"no action", R"({"format": "veldra-job", "version": 1})", {"action: "}},
        {"unknown action",
         R"({"format": "veldra-job", "version": 1, "action": "expose"})",
         {"action: "}},
        {"several wrong kinds at once",
         R"({"format": "veldra-job", "version": 1, "action": "list",
            "list": [{"mask": "a.bmp", "time_ms": 1}, {"mask": "a.bmp", "time_ms": 2},
                     {"mask": "a.bmp", "time_ms": "abc"}],
            "grid": {"rows": 0, "columns": 2.5, "x_step_mm": "1", "wait_s": -1},
            "flips": {"ns": "yes"}, "ports": {"uv": 3}})",
         {"list[2].time_ms (row 3): ", "grid.rows: ", "grid.columns: ", "grid.x_step_mm: ",
          "grid.wait_s: ", "flips.ns: ", "ports.uv: "}},
        {"files that do not exist",
         R"({"format": "veldra-job", "version": 1, "action": "list",
            "list": [{"mask": "a.bmp", "time_ms": 1}, {"mask": "gone.bmp", "time_ms": 1},
                     {"mask": "/no/such/folder/x.bmp", "dose_mj_cm2": 3}],
            "single": {"mask": "nor.bmp"}, "design": {"file": "missing.png"},
            "dose_series": {"mask": "absent.bmp"}})",
         {"list[1].mask (row 2): ", "list[2].mask (row 3): ", "single.mask: ", "design.file: ",
          "dose_series.mask: "}},
        {"rows without mask or time, or with both",
         R"({"format": "veldra-job", "version": 1,
            "action": "list", "list": [{"time_ms": 5}, {"mask": "a.bmp"},
            {"mask": "a.bmp", "time_ms": 5, "dose_mj_cm2": 2}, {"mask": "", "time_ms": 0}, 7]})",
         {"list[0].mask (row 1): ", "list[1] (row 2): ", "list[2] (row 3): ",
          "list[3].mask (row 4): ", "list[3].time_ms (row 4): ", "list[4] (row 5): "}},
        {"sections of the wrong kind",
         R"({"format": "veldra-job", "version": 1, "action": "single",
            "list": {}, "list_on_one_spot": 1, "single": [], "grid": null, "flips": true,
            "ports": "COM3", "design": 1, "dose_series": "x"})",
         {"list: ", "list_on_one_spot: ", "single: ", "grid: ", "flips: ", "ports: ", "design: ",
          "dose_series: "}},
        {"design and series out of range",
         R"({"format": "veldra-job", "version": 1,
            "action": "design", "design": {"pitch_x_um": 0, "pitch_y_um": -1, "overlap_mirrors": -2,
            "time_ms": 0.5, "seam": "wavy", "field": "800x600"},
            "dose_series": {"first_dose_mj_cm2": 0, "step_kind": "multiply", "step": 0,
            "along": "diagonal", "label": "yes", "corner": "middle", "label_height_mirrors": 0}})",
         {"design.pitch_x_um: ", "design.pitch_y_um: ", "design.overlap_mirrors: ",
          "design.time_ms: ", "design.seam: ", "design.field: ", "dose_series.first_dose_mj_cm2: ",
          "dose_series.step: ", "dose_series.along: ", "dose_series.label: ",
          "dose_series.corner: ", "dose_series.label_height_mirrors: "}},
        {"timing tolerance out of range",
         R"({"format": "veldra-job", "version": 1, "action": "list",
            "timing": {"tolerance_percent": -1, "tolerance_ms": "0.5"}})",
         {"timing.tolerance_percent: ", "timing.tolerance_ms: "}},
        {"a layout's choice of the wrong kind",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"top_cell": 5, "layers": ["1/0", "1/65536", 2, "1-0"]}})",
         {"design.top_cell: ", "design.layers[1]: "}},
        {"layers that are no list",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"layers": "1/0"}})",
         {"design.layers: "}},
        {"a drawing unit that is none of the table's",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"drawing_unit": "furlong"}})",
         {"design.drawing_unit: one of um, nm, mm, cm, m, in, mil is needed"}},
        {"gray levels outside 2 to 256, or not whole",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"gray_levels": 257}})",
         {"design.gray_levels: a whole number from 2 to 256"}},
        {"gray levels below 2",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"gray_levels": 1}})",
         {"design.gray_levels: a whole number from 2 to 256"}},
        {"gray levels of a fraction",
         R"({"format": "veldra-job", "version": 1, "action": "design",
            "design": {"gray_levels": 8.5}})",
         {"design.gray_levels: a whole number from 2 to 256"}},
    };
    JobFolder folder;
    // a.bmp exists in the folder, so rows naming it are correct and only the listed problems
    // remain.
    jobtest::touch(folder.file("a.bmp"));
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        const job::ReadResult read = job::parseJob(QByteArray(c.text), folder.path());
        EXPECT_FALSE(read.ok);
        // A failed read returns a default job, even when parts of the file were valid.
        EXPECT_TRUE(read.job == job::Job()) << "a broken file gives back a job";
        // ASSERT returns from the whole test body, so a case with the wrong count ends the loop
        // and hides the later cases.
        ASSERT_EQ(read.problems.size(), int(c.problemsAt.size()))
            << read.problems.join('\n').toStdString();
        for (std::size_t i = 0; i < c.problemsAt.size(); ++i) {
            EXPECT_TRUE(read.problems[int(i)].startsWith(QString::fromUtf8(c.problemsAt[i])))
                << read.problems[int(i)].toStdString() << " does not begin with "
                << c.problemsAt[i];
        }
    }
}

// A DXF drawing's layers are its layer names, any text but ""; a GDSII
// layout's are "layer/datatype" numbers.
TEST(JobFile, ADrawingsLayersAreNamesALayoutsAreNumbers)
{
    struct Case
    {
        const char *file;
        const char *layers;
        bool ok;
        QStringList read;
    };
    // The drawing kind follows the file's extension regardless of case: CHIP.DXF takes names, so
    // "1/0" there is a name. A .gds file rejects a name, and a DXF rejects "" and a number.
    const Case cases[] = {
        {"chip.dxf", R"(["METAL 1", "VIA"])", true, {"METAL 1", "VIA"}},
        {"CHIP.DXF", R"(["1/0"])", true, {"1/0"}},
        {"chip.gds", R"(["METAL 1"])", false, {}},
        {"chip.dxf", R"([""])", false, {}},
        {"chip.dxf", R"([3])", false, {}},
    };
    JobFolder folder;
    // All three files exist so the design.file check passes, and each case can only fail on its
    // layers.
    jobtest::touch(folder.file("chip.dxf"));
    jobtest::touch(folder.file("CHIP.DXF"));
    jobtest::touch(folder.file("chip.gds"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.layers);
        const job::ReadResult read = job::parseJob(
            QStringLiteral(R"({"format": "veldra-job", "version": 1, "action": "design",
                               "design": {"file": "%1", "layers": %2}})")
                .arg(QLatin1String(c.file), QLatin1String(c.layers))
                .toUtf8(),
            folder.path());
        EXPECT_EQ(read.ok, c.ok) << read.problems.join('\n').toStdString();
        if (c.ok) {
            EXPECT_EQ(read.job.design.layers, c.read);
        } else {
            // Every failing case here gives exactly one problem, at the first layer.
            ASSERT_EQ(read.problems.size(), 1);
            EXPECT_TRUE(read.problems[0].startsWith(QStringLiteral("design.layers[0]: ")))
                << read.problems[0].toStdString();
        }
    }
}

// A list's rows under one unit switch: a list that mixes times and doses is
// read, and what keeps the window from showing it is found beside any other
// problem of the file.
TEST(JobFile, AListMixingTimesAndDosesIsNamedForTheWindow)
{
    struct Case
    {
        const char *name;
        const char *list;
        bool readOk;
        QString windowProblem; // empty: none
    };
    // Rows in the window problem are 1-based and grouped by unit: in the fourth case row 2 is the
    // dose and rows 1 and 3 are times. The last case shows that the window problem is still worked
    // out when the missing gone.bmp makes the read fail.
    const Case cases[] = {
        {"times", R"([{"mask": "a.bmp", "time_ms": 4}, {"mask": "a.bmp", "time_ms": 5}])", true, ""},
        {"doses", R"([{"mask": "a.bmp", "dose_mj_cm2": 4}, {"mask": "a.bmp", "dose_mj_cm2": 5}])",
         true, ""},
        {"no rows", "[]", true, ""},
        {"one dose among times",
         R"([{"mask": "a.bmp", "time_ms": 4}, {"mask": "a.bmp", "dose_mj_cm2": 5},
             {"mask": "a.bmp", "time_ms": 6}])",
         true,
         "list: dose_mj_cm2 in row 2 and time_ms in rows 1, 3; the list's rows are all times or "
         "all doses"},
        {"beside a missing mask",
         R"([{"mask": "gone.bmp", "dose_mj_cm2": 4}, {"mask": "a.bmp", "dose_mj_cm2": 5},
             {"mask": "a.bmp", "time_ms": 6}])",
         false,
         "list: dose_mj_cm2 in rows 1, 2 and time_ms in row 3; the list's rows are all times or "
         "all doses"},
    };
    JobFolder folder;
    jobtest::touch(folder.file("a.bmp"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const job::ReadResult read = job::parseJob(
            QStringLiteral(R"({"format": "veldra-job", "version": 1, "action": "list", "list": %1})")
                .arg(QLatin1String(c.list))
                .toUtf8(),
            folder.path());
        EXPECT_EQ(read.ok, c.readOk) << read.problems.join('\n').toStdString();
        // windowProblems is kept apart from problems: a mixed list reads ok yet still gives
        // exactly one entry there.
        EXPECT_EQ(read.windowProblems,
                  c.windowProblem.isEmpty() ? QStringList() : QStringList{c.windowProblem});
    }
}

// What the problems say: the value found and what was needed, so that the one
// box tells the operator what to change.
TEST(JobFile, ProblemsSayWhatWasFoundAndWhatIsNeeded)
{
    JobFolder folder;
    // One file gives three problems in document order: the action, then row 1's mask, then row 1's
    // time. Action texts must match exactly, so "dose-series" with a hyphen is refused, and the
    // message lists every accepted text.
    const job::ReadResult read = job::parseJob(
        R"({"format": "veldra-job", "version": 1, "action": "dose-series",
            "list": [{"mask": "missing.bmp", "time_ms": "abc"}]})",
        folder.path());
    ASSERT_EQ(read.problems.size(), 3) << read.problems.join('\n').toStdString();
    EXPECT_EQ(
        read.problems[0],
        R"(action: one of "list", "single", "preview", "design", "dose series", "stitch test" is needed, not "dose-series")");
    EXPECT_TRUE(read.problems[1].startsWith(
        R"(list[0].mask (row 1): "missing.bmp" does not exist (looked for )"))
        << read.problems[1].toStdString();
    // The looked-for path is the mask resolved against the job's folder, written with the
    // platform's separators.
    EXPECT_TRUE(read.problems[1].contains(QDir::toNativeSeparators(folder.file("missing.bmp"))));
    EXPECT_EQ(
        read.problems[2],
        R"(list[0].time_ms (row 1): a whole number of milliseconds of at least 1 is needed, not "abc")");

    // A version that is too new is reported alone, naming the version found and the one this
    // program reads.
    const job::ReadResult newer =
        job::parseJob(R"({"format": "veldra-job", "version": 3, "action": "list"})", folder.path());
    ASSERT_EQ(newer.problems.size(), 1);
    EXPECT_EQ(newer.problems[0], "version: 3 is newer than this program reads (1)");
}

TEST(JobFile, AFileThatCannotBeReadIsOneProblem)
{
    JobFolder folder;
    // A file that cannot be read at all gives a single problem, not one per missing key.
    const job::ReadResult read = job::readJobFile(folder.file("none.veldra-job"));
    EXPECT_FALSE(read.ok);
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems[0].contains("cannot be read")) << read.problems[0].toStdString();
}

// Inside the job's folder paths are stored relative to it, outside absolute;
// a copy of the folder elsewhere opens with its own masks.
TEST(JobFile, PathsFollowTheJobsFolderWhenItMoves)
{
    JobFolder folder;
    const job::Job saved = jobtest::fullJob(folder, job::Action::List, false);
    ASSERT_TRUE(job::writeJobFile(saved, folder.jobPath()).ok);

    // Reads the raw JSON: masks inside the folder are stored relative with forward slashes, and
    // the outside mask is stored absolute.
    const QJsonObject stored = QJsonDocument::fromJson(readBytes(folder.jobPath())).object();
    const QJsonArray rows = stored["list"].toArray();
    EXPECT_EQ(rows[0].toObject()["mask"].toString(), "masks/a.bmp");
    EXPECT_EQ(rows[1].toObject()["mask"].toString(), folder.outsideMask());
    EXPECT_EQ(rows[2].toObject()["mask"].toString(), "masks/b.bmp");
    EXPECT_EQ(stored["single"].toObject()["mask"].toString(), "c.bmp");
    EXPECT_EQ(stored["design"].toObject()["file"].toString(), "design.png");
    EXPECT_EQ(stored["dose_series"].toObject()["mask"].toString(), "series.bmp");

    QTemporaryDir elsewhere;
    // The copy sits two levels down inside another temporary folder, so relative paths can resolve
    // only against the job file's own folder.
    const QString moved = elsewhere.filePath("moved/deeper");
    ASSERT_TRUE(jobtest::copyFolder(folder.path(), moved));
    // The old folder's masks are gone, so only the moved ones can satisfy the job.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());

    const job::ReadResult read = job::readJobFile(moved + "/job.veldra-job");
    ASSERT_TRUE(read.ok) << read.problems.join('\n').toStdString();
    EXPECT_EQ(read.job.list[0].mask, moved + "/masks/a.bmp");
    // The outside mask keeps its absolute path and still exists, because only the job folder was
    // removed.
    EXPECT_EQ(read.job.list[1].mask, folder.outsideMask());
    EXPECT_EQ(read.job.list[2].mask, moved + "/masks/b.bmp");
    EXPECT_EQ(read.job.single.mask, moved + "/c.bmp");
    EXPECT_EQ(read.job.design.file, moved + "/design.png");
    EXPECT_EQ(read.job.doseSeries.mask, moved + "/series.bmp");
}

struct PathCase
{
    const char *path; // relative to the job folder "/jobs/a"
    const char *stored;
};

TEST(JobFile, StoredPathsAreRelativeOnlyInsideTheFolder)
{
    // None of these paths exist, so the expected results depend only on the path text and this
    // folder.
    const QString folder = QStringLiteral("/jobs/a");
    // The ".." case is cleaned to m.bmp before storing. /jobs/ab counts as outside even though its
    // text begins with /jobs/a, so the check compares whole folder names, not characters.
    const PathCase cases[] = {
        {"/jobs/a/m.bmp", "m.bmp"},
        {"/jobs/a/sub/m.bmp", "sub/m.bmp"},
        {"/jobs/a/sub/../m.bmp", "m.bmp"},
        {"/jobs/ab/m.bmp", "/jobs/ab/m.bmp"}, // a folder whose name only begins alike
        {"/jobs/m.bmp", "/jobs/m.bmp"},
        {"/other/m.bmp", "/other/m.bmp"},
        {"", ""},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(job::storedPath(c.path, folder), c.stored);
        // The empty path is stored as empty and is not resolved.
        if (*c.path) {
            EXPECT_EQ(job::resolvedPath(c.stored, folder), QDir::cleanPath(c.path));
            // Resolved against another folder, relative stored paths follow that folder and
            // absolute ones stay as they are.
            EXPECT_EQ(job::resolvedPath(c.stored, "/elsewhere/b"),
                      QDir::isAbsolutePath(c.stored) ? QString(c.stored)
                                                     : QStringLiteral("/elsewhere/b/") + c.stored);
        }
    }
}

// What scripts keep under "extensions", at any depth and of any kind, is
// written back as it was on a later save, and opens again the same.
TEST(JobFile, ExtensionsAreKeptOnALaterSave)
{
    JobFolder folder;
    // The text mixes escapes, a surrogate pair, null, booleans and doubles near the range limits.
    // The comparison is of parsed JSON values, not bytes, so spacing and escape spelling may
    // change in the rewrite.
    const QByteArray text = QByteArray(R"({"format": "veldra-job", "version": 1, "action": "list",
        "extensions": {"operator": "Ana", "batch": {"id": 17, "wafers": [1, 2.5, "x\ny", null, true]},
                       "note": "first \"hot\" \\ row \u00e9\ud83d\ude00",
                       "grid": {"speed_mm_s": 0.1, "tiny": 1e-300, "huge": 1e300}},
        "list": [{"mask": "masks/a.bmp", "time_ms": 100}],
        "grid": {"rows": 2}, "design": {"pitch_x_um": 2}})");
    const job::ReadResult first = job::parseJob(text, folder.path());
    ASSERT_TRUE(first.ok) << first.problems.join('\n').toStdString();
    // Only extensions is kept as unknown. The grid key inside it is not read as the job's grid.
    EXPECT_EQ(first.job.unknownKeys.keys(), (QStringList{"extensions"}));
    ASSERT_TRUE(job::writeJobFile(first.job, folder.jobPath()).ok);

    const QJsonObject original = QJsonDocument::fromJson(text).object();
    const QJsonObject rewritten = QJsonDocument::fromJson(readBytes(folder.jobPath())).object();
    EXPECT_EQ(rewritten["extensions"], original["extensions"]);
    EXPECT_EQ(rewritten["extensions"].toObject()["grid"].toObject()["tiny"].toDouble(), 1e-300);

    const job::ReadResult second = job::readJobFile(folder.jobPath());
    ASSERT_TRUE(second.ok) << second.problems.join('\n').toStdString();
    // The reopened job must equal the first read, kept extensions included.
    EXPECT_TRUE(second.job == first.job);
}

// A version-1 job with a key version 1 does not know is a typo that would
// change the exposure unseen ("grid.colums" runs one column): it is not opened,
// and the message names the key's path and the known key nearest to it.
TEST(JobFile, AKeyVersionOneDoesNotKnowIsNotOpened)
{
    struct Case
    {
        const char *name;
        const char *json; // inserted after "action"
        const char *problem;
    };
    // A suggestion is added for near misses such as gird, colums, wait and tiem_ms, and left out
    // when no known key is close. extensions is accepted only at the top level and only as an
    // object.
    const Case cases[] = {
        {"top level", R"("gird": {"rows": 2})", "gird: not a key of a job; did you mean grid?"},
        {"nested", R"("grid": {"rows": 2, "colums": 2})",
         "grid.colums: not a key of grid; did you mean columns?"},
        {"a unit left out", R"("grid": {"wait": 2})",
         "grid.wait: not a key of grid; did you mean wait_s?"},
        {"in a list's row",
         R"("list": [{"mask": "masks/a.bmp", "time_ms": 5}, {"mask": "c.bmp", "tiem_ms": 5}])",
         "list[1].tiem_ms (row 2): not a key of a list row; did you mean time_ms?"},
        {"nothing close", R"("design": {"rotation_deg": 1})",
         "design.rotation_deg: not a key of design"},
        {"a later program's key at the top", R"("operator": "Ana")",
         "operator: not a key of a job"},
        {"extensions not an object", R"("extensions": [1])",
         "extensions: an object is needed, not an array"},
        {"extensions are not read at other levels", R"("grid": {"extensions": {}})",
         "grid.extensions: not a key of grid"},
    };
    JobFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's JSON goes after the action with the comma already in place, so the case text
        // needs no leading comma.
        const QByteArray text =
            QByteArray(R"({"format": "veldra-job", "version": 1, "action": "list", )") + c.json +
            "}";
        const job::ReadResult read = job::parseJob(text, folder.path());
        EXPECT_FALSE(read.ok);
        // Other problems may appear beside the expected one; only its presence is checked.
        EXPECT_TRUE(read.problems.contains(QString::fromUtf8(c.problem)))
            << read.problems.join('\n').toStdString();
    }
}

// The file is for people and scripts: its keys come in one fixed order (the
// format's, then unknown ones), and saving the same job twice gives the same
// bytes.
TEST(JobFile, KeysAreWrittenInAFixedOrder)
{
    JobFolder folder;
    job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
    // An unknown key starting with "aaa" would come first in alphabetical order, so finding it
    // last shows unknown keys are placed after the known ones.
    j.unknownKeys.insert("extensions", QJsonObject{{"aaa", 1}});
    const QByteArray bytes = job::serializeJob(j, folder.path());
    // Two serializations of the same job must be byte for byte equal.
    EXPECT_EQ(bytes, job::serializeJob(j, folder.path()));
    const char *order[] = {
        "\"format\"",      "\"version\"", "\"action\"", "\"list\"",  "\"list_on_one_spot\"",
        "\"single\"",      "\"grid\"",    "\"flips\"",  "\"ports\"", "\"design\"",
        "\"dose_series\"", "\"timing\"", "\"extensions\""};
    int at = -1;
    for (const char *key : order) {
        // A newline and four spaces before the quoted key match only top-level keys, since nested
        // keys are indented further. A missing key yields -1, which fails the check against the
        // previous position.
        const int next = bytes.indexOf(QByteArray("\n    ") + key + ':');
        EXPECT_GT(next, at) << key << " is not in its place";
        at = next;
    }
    // Pins the exact opening bytes: format first, then version, at a four-space indent.
    EXPECT_TRUE(bytes.startsWith("{\n    \"format\": \"veldra-job\",\n    \"version\": 1,\n"));
}

TEST(JobFile, WritingReplacesTheFileOrLeavesIt)
{
    JobFolder folder;
    job::Job j = jobtest::fullJob(folder, job::Action::Single, false);
    const job::WriteResult first = job::writeJobFile(j, folder.jobPath());
    ASSERT_TRUE(first.ok);
    // The hash in the write result is of the bytes that ended up on disk.
    EXPECT_EQ(first.sha256, job::sha256Hex(readBytes(folder.jobPath())));

    j.grid.rows = 7;
    const job::WriteResult second = job::writeJobFile(j, folder.jobPath());
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.sha256, first.sha256);
    EXPECT_EQ(job::readJobFile(folder.jobPath()).job.grid.rows, 7);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList({"job*"}, QDir::Files), QStringList{"job.veldra-job"});

    // A folder in the way: nothing written, the error said.
    ASSERT_TRUE(QDir(folder.path()).mkdir("taken.veldra-job"));
    // A folder with the target's name blocks the write. The result carries an error text and an
    // empty hash.
    const job::WriteResult failed = job::writeJobFile(j, folder.file("taken.veldra-job"));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_TRUE(failed.sha256.isEmpty());
}

TEST(JobFile, HashIsSha256OfTheBytes)
{
    // The standard's own test vectors.
    EXPECT_EQ(job::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(job::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    JobFolder folder;
    // This hand-written one-line text differs from what the writer produces, so the read hash must
    // be of the file's bytes as they are, not of a re-serialized job.
    writeBytes(folder.jobPath(), R"({"format": "veldra-job", "version": 1, "action": "preview"})");
    EXPECT_EQ(job::readJobFile(folder.jobPath()).sha256,
              job::sha256Hex(readBytes(folder.jobPath())));
}

// Pairs an enumeration's full list of texts with a predicate that holds only when a text parses
// and prints back unchanged.
struct EnumCase
{
    QStringList texts;
    std::function<bool(const QString &)> roundTrips;
};

// Each enumeration's texts turn into values and back, and nothing else does.
TEST(JobFile, EnumerationTextsMatchTheirValues)
{
    // check builds that predicate from a parse function whose result converts to bool and can be
    // dereferenced, and from a print function. A false result means the text was refused.
    const auto check = [](auto fromText, auto toText) {
        return [fromText, toText](const QString &t) {
            const auto v = fromText(t);
            return v && toText(*v) == t;
        };
    };
    const EnumCase cases[] = {
        {job::actionTexts(), check(&job::actionFromText, &job::actionText)},
        {job::seamTexts(), check(&job::seamFromText, &job::seamText)},
        {job::fieldTexts(), check(&job::fieldFromText, &job::fieldText)},
        {job::stepKindTexts(), check(&job::stepKindFromText, &job::stepKindText)},
        {job::alongTexts(), check(&job::alongFromText, &job::alongText)},
        {job::cornerTexts(), check(&job::cornerFromText, &job::cornerText)},
    };
    // The action texts are pinned in order. The action problem message lists them in this same
    // order.
    EXPECT_EQ(job::actionTexts(),
              (QStringList{"list", "single", "preview", "design", "dose series", "stitch test"}));
    EXPECT_EQ(job::cornerTexts(),
              (QStringList{"top left", "top right", "bottom left", "bottom right"}));
    for (const EnumCase &c : cases) {
        for (const QString &t : c.texts) {
            EXPECT_TRUE(c.roundTrips(t)) << t.toStdString();
            // Upper-case texts must be refused, so parsing is case-sensitive. The empty text is
            // refused by every enumeration too.
            EXPECT_FALSE(c.roundTrips(t.toUpper())) << t.toStdString();
        }
        EXPECT_FALSE(c.roundTrips(QString()));
    }
}

} // namespace
