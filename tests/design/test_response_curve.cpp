// The resist's response curve: its file read and refused row by row, the
// doses between rows, and the levels a gray picture gets from it in a run.
#include "design/design_record.h"
#include "design/design_run.h"
#include "design/gray_levels.h"
#include "design/response_curve.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ResponseCurve, RowsAreReadOrRefusedWithTheirLine)
{
    struct Case
    {
        const char *text;
        int rows;          // read rows when good
        const char *error; // the refusal, or nullptr
    };
    // Lines starting with '#' and blank lines are skipped but still counted, which is why the "#
    // falls" case refuses the fourth line. Spaces around numbers and CRLF line ends are accepted.
    // Gray levels must rise strictly, while doses may stay flat but never fall. "# nothing" has no
    // rows at all, so the row-count refusal also covers empty content.
    const Case cases[] = {
        {"0,0\n255,1\n", 2, nullptr},
        {"# gray,dose\n\n0, 0\r\n128 , 0.25\n255,1", 3, nullptr},
        {"0,0.2\n100,0.2\n255,0.9\n", 3, nullptr}, // flat parts are monotone
        {"0,0\n255,1,2\n", 0,
         "Line 2 of the response curve: \"255,1,2\" is not a gray level and a relative dose "
         "(two numbers, a comma between)."},
        {"0,zero\n255,1\n", 0,
         "Line 1 of the response curve: \"0,zero\" is not a gray level and a relative dose "
         "(two numbers, a comma between)."},
        {"0,0\n256,1\n", 0,
         "Line 2 of the response curve: the gray level 256 is not a whole number from 0 to 255."},
        {"-1,0\n255,1\n", 0,
         "Line 1 of the response curve: the gray level -1 is not a whole number from 0 to 255."},
        {"0,0\n12.5,0.1\n", 0,
         "Line 2 of the response curve: the gray level 12.5 is not a whole number from 0 to 255."},
        {"0,0\n255,1.01\n", 0,
         "Line 2 of the response curve: the relative dose 1.01 is not from 0 to 1."},
        {"0,-0.1\n255,1\n", 0,
         "Line 1 of the response curve: the relative dose -0.1 is not from 0 to 1."},
        {"0,0\n100,0.5\n100,0.6\n", 0,
         "Line 3 of the response curve: the gray level 100 is not above the one before (100)."},
        {"0,0\n200,0.5\n100,0.6\n", 0,
         "Line 3 of the response curve: the gray level 100 is not above the one before (200)."},
        {"0,0\n100,0.5\n# falls\n200,0.4\n", 0,
         "Line 4 of the response curve: the relative dose 0.4 is below the one before (0.5); a "
         "response curve never falls."},
        {"0,0\n", 0, "The response curve has fewer than 2 rows."},
        {"# nothing\n", 0, "The response curve has fewer than 2 rows."},
    };
    // Each case goes through curveFromText on its own. A good text must give no error and its
    // count of rows; a bad one must give the exact refusal, word for word, and a null curve.
    for (const Case &c : cases) {
        const design::ReadCurve read = design::curveFromText(QByteArray(c.text));
        if (c.error) {
            EXPECT_EQ(read.error.toStdString(), c.error) << c.text;
            // A refusal leaves no partly read curve behind, even when the rows before the bad line
            // were good.
            EXPECT_TRUE(read.curve.isNull()) << c.text;
        } else {
            EXPECT_TRUE(read.error.isEmpty()) << c.text << ": " << read.error.toStdString();
            EXPECT_EQ(read.curve.points.size(), c.rows) << c.text;
        }
    }
}

// The rows are (10,0.1), (100,0.5), (200,0.5) and (250,0.9). Between two rows the dose is linear
// in gray; below the first row and above the last it stays at that row's dose.
TEST(ResponseCurve, DoseIsInterpolatedBetweenRowsAndHeldPastTheEnds)
{
    const design::ReadCurve read =
        design::curveFromText(QByteArray("10,0.1\n100,0.5\n200,0.5\n250,0.9\n"));
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    struct Case
    {
        double gray;
        double dose;
    };
    // Worked: gray 55 lies half way from 10 to 100, so 0.1 + 0.5·0.4 = 0.3. Gray 240 lies 40/50 of
    // the way from 200 to 250, so 0.5 + 0.8·0.4 = 0.82. Gray 150 sits on the flat part and keeps
    // 0.5. Grays 0 and 255 are held at 0.1 and 0.9.
    for (const Case c : {Case{0, 0.1}, Case{10, 0.1}, Case{55, 0.3}, Case{100, 0.5},
                         Case{150, 0.5}, Case{200, 0.5}, Case{225, 0.7}, Case{240, 0.82},
                         Case{250, 0.9}, Case{255, 0.9}}) {
        // A tolerance of 1e-12 leaves room only for rounding, so any shape other than a straight
        // line between rows fails.
        EXPECT_NEAR(read.curve.relativeDose(c.gray), c.dose, 1e-12) << c.gray;
    }
}

TEST(ResponseCurve, GrayPictureTakesItsLevelsFromTheCurveAndTheRecordNamesIt)
{
    // A concave curve: gray 64 needs half the dose, gray 128 three quarters.
    QTemporaryDir dir;
    const QString curveFile = dir.filePath(QStringLiteral("resist.csv"));
    const QByteArray curveText("0,0\n64,0.5\n128,0.75\n255,1\n");
    {
        QFile f(curveFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(curveText);
    }
    const design::ReadCurve read = design::readCurveFile(curveFile);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    // sha256Hex must equal the lowercase hex SHA-256 of the exact bytes written to the file.
    EXPECT_EQ(read.curve.sha256Hex,
              QCryptographicHash::hash(curveText, QCryptographicHash::Sha256).toHex());

    // 5 levels: q = round(curve(g) × 4).
    const std::vector<std::uint8_t> gray{0, 32, 64, 96, 128, 192, 255, 16};
    // Worked: gray 96 lies half way from 64 to 128, giving dose 0.625; 0.625×4 = 2.5, which
    // becomes level 3, so halves go up. Gray 16 gives 0.125·4 = 0.5, so level 1. Gray 192 gives
    // about 0.876·4 ≈ 3.504, so level 4.
    const design::LevelPicture withCurve = design::levelPicture(gray, 4, 2, 5, read.curve);
    EXPECT_EQ(withCurve.level, (std::vector<std::uint8_t>{0, 1, 2, 3, 3, 4, 4, 1}));
    // Without a curve the levels follow gray/255 in a straight line. 192·4/255 ≈ 3.01 gives 3, 96
    // gives ≈1.51 → 2, and 16 gives ≈0.25 → 0; these are the places the curve changes.
    const design::LevelPicture without = design::levelPicture(gray, 4, 2, 5);
    EXPECT_EQ(without.level, (std::vector<std::uint8_t>{0, 1, 1, 2, 2, 3, 4, 0}));

    // A run of that picture: the plan's planes sum to the curve's levels, and
    // the record names the curve; a chosen curve that cannot be used refuses
    // a gray design.
    QImage picture(4, 2, QImage::Format_Grayscale8);
    // Pixel i goes to column i % 4 and row i / 4, the same row-major order as the gray vector, so
    // mirror indices below match it.
    for (int i = 0; i < 8; ++i) {
        picture.setPixel(i % 4, i / 4, qRgb(gray[i], gray[i], gray[i]));
    }
    const QString file = dir.filePath(QStringLiteral("heights.png"));
    ASSERT_TRUE(picture.save(file));
    const design::LoadedDesign loaded = design::loadDesign(file);
    ASSERT_TRUE(loaded.ok());
    design::DesignTexts t;
    t.pitchXum = QStringLiteral("1");
    t.overlap = QStringLiteral("0");
    t.timeMs = QStringLiteral("100");
    t.fieldWidth = 16;
    t.fieldHeight = 16;
    // Five levels make this a gray design; the two-level case further down is thresholded and
    // needs no curve.
    t.grayLevels = QStringLiteral("5");
    t.curve = read.curve;
    const QString runFolder = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runFolder);
    const design::PreparedDesign prepared = design::prepareDesign(loaded, t, runFolder, 0);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    const QJsonObject record =
        design::designRecord(loaded, QByteArray(), prepared.settings, prepared.grid, 1);
    const QJsonObject named = record.value(QStringLiteral("response_curve")).toObject();
    // The record keeps the curve's path in native separators and its hash as the Latin-1 text of
    // sha256Hex.
    EXPECT_EQ(named.value(QStringLiteral("file")).toString(), QDir::toNativeSeparators(curveFile));
    EXPECT_EQ(named.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(read.curve.sha256Hex));
    // The frame of weight 4 (the full time) holds the mirrors of level 4:
    // gray 192 and 255 with the curve (gray 192 is level 3 without it).
    QImage top;
    for (const run::PlanFrame &frame : prepared.plan.frames) {
        if (frame.levelWeight == 4) {
            top = QImage(frame.file).convertToFormat(QImage::Format_Grayscale8);
        }
    }
    // If no frame carried weight 4, top would stay null and the pixel checks below would mean
    // nothing, so the test stops here.
    ASSERT_FALSE(top.isNull());
    for (int i = 0; i < 8; ++i) {
        // A mirror counts as on when its gray in the saved frame exceeds 128. Gray 128, at level
        // 3, must stay off in this frame like every other mirror.
        EXPECT_EQ(qGray(top.pixel(i % 4, i / 4)) > 128, i == 5 || i == 6) << "mirror " << i;
    }

    // t.curve still holds a good curve, yet a set curveProblem is enough for readDesignSettings to
    // refuse, quoting the problem inside its message.
    t.curveProblem = QStringLiteral("resist.csv cannot be read");
    design::DesignSettings s;
    EXPECT_EQ(design::readDesignSettings(t, &s),
              QStringLiteral("The response curve cannot be used: resist.csv cannot be read. The "
                             "exposure does not start."));
    t.grayLevels = QStringLiteral("2"); // thresholded: no curve needed
    EXPECT_TRUE(design::readDesignSettings(t, &s).isEmpty());
    const design::DesignSettings noCurve;
    // A default DesignSettings carries no curve, and the record then leaves out the response_curve
    // key entirely.
    EXPECT_FALSE(design::designRecord(loaded, QByteArray(), noCurve, prepared.grid, 1)
                     .contains(QStringLiteral("response_curve")));
}

TEST(ResponseCurve, ChosenFileIsKeptInTheConfigurationFolderAndCleared)
{
    QTemporaryDir config;
    QTemporaryDir curves;
    const QString good = curves.filePath(QStringLiteral("good.csv"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0,0\n255,1\n");
    }
    // With nothing saved yet in a fresh configuration folder, loadChosenCurve gives an empty file
    // name.
    EXPECT_TRUE(design::loadChosenCurve(config.path()).file.isEmpty());
    // saveChosenCurve answers an empty string on success. The curve file lives outside the
    // configuration folder, and the reload further down shows its content is read again from that
    // path.
    ASSERT_TRUE(design::saveChosenCurve(config.path(), good, QDate(2026, 12, 18)).isEmpty());
    design::ChosenCurve chosen = design::loadChosenCurve(config.path());
    EXPECT_EQ(chosen.file, good);
    EXPECT_EQ(chosen.chosen, QDate(2026, 12, 18));
    EXPECT_EQ(chosen.curve.points.size(), 2);
    EXPECT_TRUE(chosen.error.isEmpty());
    // The file changed into a falling curve: said, and no curve is used.
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0,1\n255,0\n");
    }
    // Loading reads the curve file afresh, so a changed file is checked anew. Its refusal comes
    // back prefixed by the file's native path, and the curve stays null.
    chosen = design::loadChosenCurve(config.path());
    EXPECT_TRUE(chosen.curve.isNull());
    EXPECT_EQ(chosen.error,
              QDir::toNativeSeparators(good) +
                  QStringLiteral(": Line 2 of the response curve: the relative dose 0 is below the "
                                 "one before (1); a response curve never falls."));
    // An empty path with a null date clears the choice by removing the setting file, after which
    // no file is chosen.
    ASSERT_TRUE(design::saveChosenCurve(config.path(), QString(), QDate()).isEmpty());
    EXPECT_FALSE(QFile::exists(design::responseCurveSettingPath(config.path())));
    EXPECT_TRUE(design::loadChosenCurve(config.path()).file.isEmpty());
}

} // namespace
