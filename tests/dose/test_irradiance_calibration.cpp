// The irradiance calibration: interpolation between measured rows (none
// outside them), the row checks the table shows, the age of a calibration,
// and its file, which must survive the program and never be left half written.
#include "dose/irradiance_calibration.h"
#include "dose/irradiance_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using dose::CalibrationRow;
using dose::CalibrationRowText;
using dose::IrradianceCalibration;

// A fixed day stands in for today, so the age checks give the same answers whatever day the tests
// run; every row's measured date is counted back from it.
const QDate kToday(2026, 12, 17);

// Builds a row measured `daysAgo` days before kToday; a negative `daysAgo` gives a date after
// kToday, which the "measured in the future" age case uses.
CalibrationRow row(double intensity, double irradiance, int daysAgo = 0, const QString &note = {})
{
    return {intensity, irradiance, kToday.addDays(-daysAgo), note};
}

// `expected` is empty where irradianceAt must give no value at all, as it must outside the
// measured range.
struct InterpolationCase
{
    const char *name;
    QVector<CalibrationRow> rows;
    double intensity;
    std::optional<double> expected;
};

// Once sorted, the rows are 20 % → 8, 50 % → 20 and 80 % → 29 mW/cm². Between two rows the value
// lies on the straight line joining them: at 35 % it is 8 + (15/30)·12 = 14, at 65 % it is 20 +
// (15/30)·9 = 24.5, and at 20.1 % it is 8 + (0.1/30)·12 = 8.04. Outside the rows there is no
// value, and NaN counts as outside.
TEST(IrradianceCalibration, InterpolatesBetweenRowsAndNeverOutside)
{
    // Given out of order: the table is sorted by intensity, not by typing order.
    const QVector<CalibrationRow> three = {row(80, 29), row(20, 8), row(50, 20)};
    const InterpolationCase cases[] = {
        {"on a row", three, 50, 20.0},
        {"on the lowest row", three, 20, 8.0},
        {"on the highest row", three, 80, 29.0},
        {"inside the lower pair", three, 35, 14.0},
        {"inside the upper pair", three, 65, 24.5},
        {"a tenth inside the range", three, 20.1, 8.04},
        {"below the range", three, 19.9, std::nullopt},
        {"above the range", three, 80.1, std::nullopt},
        {"zero", three, 0, std::nullopt},
        {"not a number", three, std::nan(""), std::nullopt},
        {"one row, on it", {row(50, 20)}, 50, 20.0},
        {"one row, just below", {row(50, 20)}, 49.9, std::nullopt},
        {"one row, just above", {row(50, 20)}, 50.1, std::nullopt},
        {"empty table", {}, 50, std::nullopt},
    };
    for (const InterpolationCase &c : cases) {
        // A fresh calibration is built from the rows in typing order, so only the calibration
        // itself can be what orders them.
        const std::optional<double> got = IrradianceCalibration(c.rows).irradianceAt(c.intensity);
        // ASSERT stops the test before `*got` or `*c.expected` is read when only one of them holds
        // a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            // The tolerance is needed because results such as 8.04 have no exact binary form.
            EXPECT_NEAR(*got, *c.expected, 1e-12) << c.name;
        }
    }
}

TEST(IrradianceCalibration, RangeAndDates)
{
    // The rows are given out of order by intensity and by date. The range and the dates must
    // therefore come from the extreme rows, not from the first and last rows given.
    const IrradianceCalibration cal({row(80, 29, 3), row(20, 8, 10), row(50, 20, 1)});
    EXPECT_EQ(cal.lowestIntensity(), 20);
    EXPECT_EQ(cal.highestIntensity(), 80);
    EXPECT_EQ(cal.oldestMeasured(), kToday.addDays(-10));
    EXPECT_EQ(cal.newestMeasured(), kToday.addDays(-1));
    ASSERT_EQ(cal.rows().size(), 3);
    // rows() gives the rows sorted by intensity: index 0 is 20 % and index 2 is 80 %, whatever
    // order they were given in.
    EXPECT_EQ(cal.rows()[0].intensityPercent, 20);
    EXPECT_EQ(cal.rows()[2].intensityPercent, 80);
}

// `old` is the answer expected both from the whole table and from OR-ing the per-row check over
// its rows.
struct AgeCase
{
    const char *name;
    QVector<int> daysAgo;
    int maxAgeDays;
    bool old;
};

// The table counts as old as soon as any row is more than `maxAgeDays` days old. A row exactly
// that old is not old yet, and one a day older is. An age of 0 allows only today. A date in the
// future is never old, and neither is an empty table.
TEST(IrradianceCalibration, OlderThanItsAgeByItsOldestRow)
{
    const AgeCase cases[] = {
        {"exactly the age", {7}, 7, false},
        {"a day past it", {8}, 7, true},
        {"one old row among new ones", {0, 8, 1}, 7, true},
        {"all recent", {0, 2, 6}, 7, false},
        {"age 0, measured today", {0}, 0, false},
        {"age 0, measured yesterday", {1}, 0, true},
        {"measured in the future", {-3}, 7, false},
        {"empty table", {}, 7, false},
    };
    for (const AgeCase &c : cases) {
        QVector<CalibrationRow> rows;
        for (int i = 0; i < c.daysAgo.size(); ++i) {
            // Intensities 10, 20, 30 … stay distinct, so no case is spoiled by a duplicate; the
            // irradiances play no part in the age checks.
            rows.push_back(row(10.0 * (i + 1), 5.0 * (i + 1), c.daysAgo[i]));
        }
        const IrradianceCalibration cal(rows);
        EXPECT_EQ(cal.isOlderThan(c.maxAgeDays, kToday), c.old) << c.name;
        // The whole-table answer must agree with rowIsOlderThan applied to each row in turn.
        bool anyRowOld = false;
        for (const CalibrationRow &r : cal.rows()) {
            anyRowOld |= IrradianceCalibration::rowIsOlderThan(r, c.maxAgeDays, kToday);
        }
        EXPECT_EQ(anyRowOld, c.old) << c.name;
    }
}

struct RowsCase
{
    const char *name;
    QVector<CalibrationRowText> rows;
    // `messages` run parallel to `rows`, in the same order; an empty string means the row is good.
    QStringList messages; // one per row, "" for a good row
};

TEST(IrradianceCalibration, BadRowsAreRefusedOnTheirRow)
{
    // Every row takes today's date in the text form that checkRows parses. Only the date cases,
    // which break it on purpose, can then fail on the date.
    const QString d = dose::dateText(kToday);
    const QString twice = QStringLiteral("The intensity 50 % is in the table twice.");
    // What these cases pin down: spaces around numbers are accepted. 100 % is allowed but 0 and
    // negatives are not. "inf" counts as not a number. Duplicates are compared by value, so "50"
    // and "50.0" clash and both rows get the message. A row already refused for another reason
    // does not take part in the duplicate check.
    const RowsCase cases[] = {
        {"good rows", {{"20", "8", d, "meter A"}, {" 50.5 ", "20.25", d, ""}}, {"", ""}},
        {"intensity not a number", {{"abc", "8", d, ""}}, {"The intensity is not a number."}},
        {"intensity empty", {{"", "8", d, ""}}, {"The intensity is not a number."}},
        {"intensity 0", {{"0", "8", d, ""}}, {"The intensity must be above 0 %."}},
        {"intensity below 0", {{"-5", "8", d, ""}}, {"The intensity must be above 0 %."}},
        {"intensity above 100", {{"100.5", "8", d, ""}}, {"The intensity must be 100 % or less."}},
        {"intensity 100", {{"100", "8", d, ""}}, {""}},
        {"irradiance not a number", {{"50", "x", d, ""}}, {"The irradiance is not a number."}},
        {"irradiance infinite", {{"50", "inf", d, ""}}, {"The irradiance is not a number."}},
        {"irradiance 0", {{"50", "0", d, ""}}, {"The irradiance must be above 0 mW/cm²."}},
        {"irradiance below 0", {{"50", "-1", d, ""}}, {"The irradiance must be above 0 mW/cm²."}},
        {"no date", {{"50", "20", "", ""}}, {"The measured date is not a date (yyyy-MM-dd)."}},
        {"impossible date", {{"50", "20", "2026-13-01", ""}}, {"The measured date is not a date (yyyy-MM-dd)."}},
        {"duplicate intensity marks both rows",
         {{"50", "20", d, ""}, {"20", "8", d, ""}, {"50.0", "21", d, ""}},
         {twice, "", twice}},
        {"a bad row is no duplicate",
         {{"50", "0", d, ""}, {"50", "20", d, ""}},
         {"The irradiance must be above 0 mW/cm².", ""}},
    };
    for (const RowsCase &c : cases) {
        const dose::RowCheck check = dose::checkRows(c.rows);
        ASSERT_EQ(check.messages.size(), c.messages.size()) << c.name;
        for (int i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(check.messages[i], c.messages[i]) << c.name << ", row " << i + 1;
        }
        // Joining the expected messages gives an empty string only when every row is good.
        const bool allGood = c.messages.join(QString()).isEmpty();
        EXPECT_EQ(check.ok(), allGood) << c.name;
        // firstProblem() must be empty exactly when the check passes.
        EXPECT_EQ(check.firstProblem().isEmpty(), allGood) << c.name;
    }
    // A good row is parsed with its spaces trimmed; the date is read back as kToday and the note
    // is kept as typed.
    const dose::RowCheck good = dose::checkRows(QVector<CalibrationRowText>{{" 50.5 ", "20.25", d, "meter A"}});
    ASSERT_EQ(good.rows.size(), 1);
    EXPECT_EQ(good.rows[0].intensityPercent, 50.5);
    EXPECT_EQ(good.rows[0].irradianceMwCm2, 20.25);
    EXPECT_EQ(good.rows[0].measured, kToday);
    EXPECT_EQ(good.rows[0].note, QStringLiteral("meter A"));
    const dose::RowCheck bad = dose::checkRows(QVector<CalibrationRowText>{{"20", "8", d, ""}, {"0", "8", d, ""}});
    // firstProblem() names the first bad row by its 1-based number, here the second of two rows,
    // followed by that row's message.
    EXPECT_EQ(bad.firstProblem(), QStringLiteral("Row 2: The intensity must be above 0 %."));
}

dose::StoredCalibration sample()
{
    // The sample has fractional values, a note containing a comma, quotes and a non-ASCII letter,
    // and an age of 12. A save and load must keep all of these exactly.
    dose::StoredCalibration stored;
    stored.calibration = IrradianceCalibration({row(20, 8.125, 3, QStringLiteral("meter A, 365 nm")),
                                                row(75.5, 27.3, 0, QStringLiteral("\"quoted\", ü"))});
    stored.maxAgeDays = 12;
    return stored;
}

void expectSame(const dose::StoredCalibration &a, const dose::StoredCalibration &b)
{
    EXPECT_EQ(a.maxAgeDays, b.maxAgeDays);
    // Sizes are asserted first, so the loop below cannot index past the shorter list. The values
    // are compared with exact equality, so doubles must come back bit for bit.
    ASSERT_EQ(a.calibration.rows().size(), b.calibration.rows().size());
    for (int i = 0; i < a.calibration.rows().size(); ++i) {
        const CalibrationRow &x = a.calibration.rows()[i];
        const CalibrationRow &y = b.calibration.rows()[i];
        EXPECT_EQ(x.intensityPercent, y.intensityPercent) << i;
        EXPECT_EQ(x.irradianceMwCm2, y.irradianceMwCm2) << i;
        EXPECT_EQ(x.measured, y.measured) << i;
        EXPECT_EQ(x.note, y.note) << i;
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(IrradianceFile, RoundTripIntoAFolderThatDidNotExist)
{
    QTemporaryDir tmp;
    // The folder lies two levels below a directory that does not exist yet, so saveCalibration has
    // to create the whole path.
    const QString folder = tmp.filePath(QStringLiteral("config/veldra"));
    ASSERT_EQ(dose::saveCalibration(folder, sample()), QString());
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("irradiance.json"))));
    const dose::LoadedCalibration loaded = dose::loadCalibration(folder);
    EXPECT_EQ(loaded.error, QString());
    expectSame(loaded.stored, sample());
}

TEST(IrradianceFile, NoFileIsAnEmptyTable)
{
    QTemporaryDir tmp;
    // No file at all is not an error. It loads as an empty table with the default age.
    const dose::LoadedCalibration loaded = dose::loadCalibration(tmp.path());
    EXPECT_EQ(loaded.error, QString());
    EXPECT_TRUE(loaded.stored.calibration.isEmpty());
    EXPECT_EQ(loaded.stored.maxAgeDays, dose::kDefaultMaxAgeDays);
}

struct BadFileCase
{
    const char *name;
    QByteArray content;
    // A part of the message that the load error must contain.
    const char *errorPart;
};

TEST(IrradianceFile, BadFilesAreRefusedWithTheirReason)
{
    // Text that is not JSON, and a top level that is not an object, give the same message. "rows"
    // must be a list, and "max_age_days" must be a whole number of at least 0. Each row is checked
    // with the row messages of checkRows, prefixed by its row number; in the duplicate case the
    // report starts at Row 1.
    const BadFileCase cases[] = {
        {"not JSON", "{\"rows\": [", "is not a calibration"},
        {"not an object", "[1, 2]", "is not a calibration"},
        {"rows missing", "{\"max_age_days\": 7}", "\"rows\" is not a list of rows."},
        {"age not whole", "{\"max_age_days\": 1.5, \"rows\": []}", "\"max_age_days\" is not a whole number"},
        {"age negative", "{\"max_age_days\": -1, \"rows\": []}", "\"max_age_days\" is not a whole number"},
        {"irradiance as text",
         "{\"rows\": [{\"intensity_percent\": 50, \"irradiance_mw_cm2\": \"20\", \"measured\": \"2026-12-01\"}]}",
         "Row 1: The irradiance is not a number."},
        {"duplicate intensities",
         "{\"rows\": [{\"intensity_percent\": 50, \"irradiance_mw_cm2\": 20, \"measured\": \"2026-12-01\"},"
         "{\"intensity_percent\": 50, \"irradiance_mw_cm2\": 21, \"measured\": \"2026-12-01\"}]}",
         "Row 1: The intensity 50 % is in the table twice."},
    };
    for (const BadFileCase &c : cases) {
        QTemporaryDir tmp;
        // The bytes are written straight to the calibration's own path, bypassing saveCalibration,
        // so the file can be malformed.
        QFile f(dose::calibrationFilePath(tmp.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const dose::LoadedCalibration loaded = dose::loadCalibration(tmp.path());
        EXPECT_TRUE(loaded.error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << loaded.error.toStdString();
        // The error names the file, so the reader knows which file to fix.
        EXPECT_TRUE(loaded.error.contains(QStringLiteral("irradiance.json"))) << c.name;
        // A refused file loads nothing, not even the rows that were good.
        EXPECT_TRUE(loaded.stored.calibration.isEmpty()) << c.name;
    }
}

// The file is replaced by a rename: whoever still reads the old file reads
// it whole, the new content appears at once, and no temporary is left over.
TEST(IrradianceFile, SaveReplacesTheFileWhole)
{
    QTemporaryDir tmp;
    dose::StoredCalibration first;
    first.calibration = IrradianceCalibration({row(50, 20)});
    ASSERT_EQ(dose::saveCalibration(tmp.path(), first), QString());
    const QString path = dose::calibrationFilePath(tmp.path());
    const QByteArray before = readAll(path);

    // The reader opens the first version before the second save. It can keep reading the old bytes
    // only because the save puts a new file in place rather than overwriting the old one where it
    // stands.
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_EQ(dose::saveCalibration(tmp.path(), sample()), QString());
    EXPECT_EQ(reader.readAll(), before); // the old file, untouched
    expectSame(dose::loadCalibration(tmp.path()).stored, sample());
    // Hidden files are listed too, so a dot-named temporary left behind would show up here.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"irradiance.json"});
}

TEST(IrradianceFile, SaveThatCannotWriteSaysSoAndKeepsTheOldFile)
{
    QTemporaryDir tmp;
    // A file where the folder should be: the folder cannot be made.
    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    // A plain file named "blocked" takes the place of the folder, so making "blocked/veldra" must
    // fail.
    QFile block(blocked);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    EXPECT_TRUE(dose::saveCalibration(blocked + QStringLiteral("/veldra"), sample()).contains("cannot be made"));

    // A folder where the file should be: nothing can replace it.
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("cfg/irradiance.json")));
    EXPECT_TRUE(dose::saveCalibration(tmp.filePath(QStringLiteral("cfg")), sample()).contains("cannot be written"));
    // The failed save must leave that directory where it was.
    EXPECT_TRUE(QFileInfo(tmp.filePath(QStringLiteral("cfg/irradiance.json"))).isDir());
}

TEST(IrradianceFile, JsonKeepsWhatTheRecordNeeds)
{
    const QJsonObject json = dose::calibrationToJson(sample());
    // The JSON keys are read back by name, so renaming a key breaks files that were already saved.
    EXPECT_EQ(json.value("max_age_days").toInt(), 12);
    const QJsonArray rows = json.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("intensity_percent").toDouble(), 20);
    EXPECT_EQ(rows[0].toObject().value("irradiance_mw_cm2").toDouble(), 8.125);
    // The measured date is stored as dateText gives it.
    EXPECT_EQ(rows[0].toObject().value("measured").toString(), dose::dateText(kToday.addDays(-3)));
    EXPECT_EQ(rows[1].toObject().value("note").toString(), QStringLiteral("\"quoted\", ü"));
    // Converting back from the JSON must give the sample again, field for field.
    expectSame(dose::calibrationFromJson(json).stored, sample());
}

} // namespace
