// The "Field calibration" group of the "Setting" tab and the "Stitch test"
// group of the "Design" tab: what is typed is saved at once or marked, the
// age is said, and readings worked out replace the calibration on "Save".
#include "design/field_calibration.h"
#include "design/stitch_test.h"
#include "ui/field_calibration_group.h"
#include "ui/response_curve_group.h"
#include "ui/stitch_test_panel.h"

#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Looks a widget up by object name among all descendants (findChild searches recursively by
// default) and gives null when no widget carries that name.
template <typename T> T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QLatin1String(name));
}

// Empties the field first, so the typed text replaces what was there rather than being added to
// it; the closing Return ends editing the way the operator does, which is when the group takes the
// value.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return); // done with the field
}

TEST(FieldCalibrationGroup, TypedValuesAreSavedAtOnceAndBadOnesKeptOut)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("config"));
    // The folder is only a path inside the temporary directory and is not made here, yet the loads
    // below find what the group wrote.
    FieldCalibrationGroup group(folder);
    EXPECT_EQ(group.title(), QStringLiteral("Field calibration"));
    // With no saved file, the group starts from a zero calibration and its state label says it was
    // never measured.
    EXPECT_TRUE(group.calibration().isZero());
    EXPECT_TRUE(child<QLabel>(group, "fieldCalibrationState")->text().startsWith("Never measured"));
    QSignalSpy changed(&group, &FieldCalibrationGroup::calibrationChanged);

    child<QDateEdit>(group, "fieldMeasured")->setDate(QDate(2026, 12, 1));
    retype(child<QLineEdit>(group, "fieldRotation"), QStringLiteral("-0.5"));
    retype(child<QLineEdit>(group, "fieldScaleX"), QStringLiteral("120"));
    // At least one rather than an exact count: the date and each field may announce separately,
    // and only that something was announced is checked.
    EXPECT_GE(changed.count(), 1);
    // Read back from disk rather than from the group, so this checks what was written.
    design::LoadedFieldCalibration saved = design::loadFieldCalibration(folder);
    EXPECT_EQ(saved.error, QString());
    EXPECT_EQ(saved.field.rotationMrad, -0.5);
    EXPECT_EQ(saved.field.scaleXppm, 120);
    EXPECT_EQ(saved.field.measured, QDate(2026, 12, 1));

    // Not a number: marked, said, nothing saved.
    changed.clear();
    // The letter O makes this text no number; the spy was cleared, so a count of zero shows that
    // the bad text announced nothing.
    retype(child<QLineEdit>(group, "fieldScaleY"), QStringLiteral("8O"));
    EXPECT_EQ(changed.count(), 0);
    // The field is marked through its style sheet, which stays empty while the field is good.
    EXPECT_NE(child<QLineEdit>(group, "fieldScaleY")->styleSheet(), QString());
    // The problem names the field by its label text, not by its object name.
    EXPECT_TRUE(group.problem().contains(QStringLiteral("Scale Y (ppm)")));
    EXPECT_EQ(design::loadFieldCalibration(folder).field.scaleYppm, 0);
    // Retyping a good value clears the problem and saves it at once, with no other step.
    retype(child<QLineEdit>(group, "fieldScaleY"), QStringLiteral("80"));
    EXPECT_EQ(group.problem(), QString());
    EXPECT_EQ(design::loadFieldCalibration(folder).field.scaleYppm, 80);

    // Old after 90 days, said in orange.
    group.setToday(QDate(2026, 12, 1).addDays(FieldCalibrationGroup::kOldAfterDays));
    // Exactly kOldAfterDays days after the measured date is not yet old, and one day more is: the
    // limit is strictly greater than.
    EXPECT_FALSE(group.isOld());
    group.setToday(QDate(2026, 12, 1).addDays(FieldCalibrationGroup::kOldAfterDays + 1));
    EXPECT_TRUE(group.isOld());
    EXPECT_TRUE(child<QLabel>(group, "fieldCalibrationState")->text().contains("older than 90 days"));

    // A new group reads what was saved.
    FieldCalibrationGroup again(folder);
    // The second group loads the file in its constructor, and its rotation field shows the number
    // as it was typed.
    EXPECT_EQ(again.calibration(), design::loadFieldCalibration(folder).field);
    EXPECT_EQ(child<QLineEdit>(again, "fieldRotation")->text(), QStringLiteral("-0.5"));
}

TEST(ResponseCurveGroup, ChosenFileIsCheckedKeptAndShownAndClearedAgain)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("config"));
    // Writes into the temporary directory, not the config folder, and returns the full path;
    // EXPECT is used because gtest's ASSERT macros work only in functions returning void.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(tmp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString good = write(QStringLiteral("az1512.csv"), "0,0\n128,0.75\n255,1\n");
    // The last value, 0.5 at 255, lies below 0.75 at 128, so this curve falls.
    const QString falling = write(QStringLiteral("falling.csv"), "0,0\n128,0.75\n255,0.5\n");

    ResponseCurveGroup group(folder);
    // A fixed day makes the "chosen" date in the label known, so the whole text can be compared.
    group.setToday(QDate(2026, 12, 18));
    QSignalSpy changed(&group, &ResponseCurveGroup::curveChanged);
    auto *state = child<QLabel>(group, "responseCurveState");
    auto *clear = child<QPushButton>(group, "responseCurveClear");
    EXPECT_EQ(state->text(), QStringLiteral("No curve: a gray level's dose is its share of white."));
    EXPECT_FALSE(clear->isEnabled());

    // A falling curve is refused with its fault; nothing is kept.
    EXPECT_FALSE(group.chooseFile(falling).isEmpty());
    EXPECT_TRUE(state->text().contains(QStringLiteral("a response curve never falls.")));
    EXPECT_TRUE(group.chosen().curve.isNull());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(design::responseCurveSettingPath(folder)));

    EXPECT_TRUE(group.chooseFile(good).isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(group.chosen().curve.points.size(), 3);
    // The label names the file by its name alone, not by its full path.
    EXPECT_EQ(state->text(), QStringLiteral("az1512.csv, chosen 2026-12-18"));
    EXPECT_TRUE(clear->isEnabled());
    // What the next start of the program (and --plan) reads.
    ResponseCurveGroup again(folder);
    EXPECT_EQ(again.chosen().file, good);
    EXPECT_EQ(child<QLabel>(again, "responseCurveState")->text(),
              QStringLiteral("az1512.csv, chosen 2026-12-18"));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(group.chosen().file.isEmpty());
    EXPECT_FALSE(QFile::exists(design::responseCurveSettingPath(folder)));
    EXPECT_EQ(state->text(), QStringLiteral("No curve: a gray level's dose is its share of white."));
}

TEST(StitchTestPanel, ReadingsAreWorkedOutWithTheTestsStepsAndSavedOnRequest)
{
    design::DesignTexts texts;
    texts.pitchXum = QStringLiteral("2");
    texts.fieldWidth = 1024;
    texts.fieldHeight = 768;
    texts.field.rotationMrad = 1; // in use when the test was exposed
    // QSignalSpy keeps only arguments of registered types, so FieldCalibration is registered
    // before the spy on calibrationMeasured is made.
    qRegisterMetaType<design::FieldCalibration>();
    // The lambda captures texts by reference, so the panel gets whatever texts hold at the moment
    // it calls it.
    StitchTestPanel panel([&] { return texts; });
    panel.setToday(QDate(2026, 12, 17));
    QSignalSpy measured(&panel, &StitchTestPanel::calibrationMeasured);
    QSignalSpy asked(&panel, &StitchTestPanel::testRequested);
    child<QPushButton>(panel, "stitchTestButton")->click();
    EXPECT_EQ(asked.count(), 1);

    // What a field turned 3 mrad and scaled +500 / −800 ppm reads.
    design::FieldCalibration actual;
    actual.rotationMrad = 3;
    actual.scaleXppm = 500;
    actual.scaleYppm = -800;
    // The field size less kStitchOverlapMirrors in each direction, passed with the pitch of 2
    // typed in texts to work out the readings.
    const int s = 1024 - design::kStitchOverlapMirrors, t = 768 - design::kStitchOverlapMirrors;
    // The readings a field with the actual calibration gives when exposed with texts.field in use;
    // typed back in, they must lead the panel to actual.
    const design::StitchReadings read =
        design::expectedReadings(texts.field, actual, 2.0, 2.0, s, t);
    const double values[4] = {read.verticalSeamXum, read.verticalSeamYum, read.horizontalSeamXum,
                              read.horizontalSeamYum};
    const char *const names[4] = {"stitchVerticalX", "stitchVerticalY", "stitchHorizontalX",
                                   "stitchHorizontalY"};
    for (int i = 0; i < 4; ++i) {
        // Twelve significant digits keep the typed readings close enough to the worked ones for
        // the tolerances below.
        child<QLineEdit>(panel, names[i])->setText(QString::number(values[i], 'g', 12));
    }
    auto *save = child<QPushButton>(panel, "stitchSaveButton");
    EXPECT_FALSE(save->isEnabled());
    child<QPushButton>(panel, "stitchWorkOutButton")->click();
    const QString shown = child<QLabel>(panel, "stitchResultLabel")->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("In use: +1 mrad"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("From the readings: +3 mrad, X +500 ppm, Y -800 ppm")))
        << shown.toStdString();
    // Clicking a disabled button does nothing, so the test stops here if saving was not offered.
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_EQ(measured.count(), 1);
    const auto field = measured.at(0).at(0).value<design::FieldCalibration>();
    // Near rather than equal, since the readings went through text and back.
    EXPECT_NEAR(field.rotationMrad, 3, 1e-3);
    EXPECT_NEAR(field.scaleXppm, 500, 0.1);
    EXPECT_NEAR(field.scaleYppm, -800, 0.1);
    EXPECT_EQ(field.measured, QDate(2026, 12, 17));
    EXPECT_FALSE(save->isEnabled()); // saved once

    // A reading that is not a number is said; nothing to save.
    child<QLineEdit>(panel, names[2])->setText(QStringLiteral("1,2.3"));
    // names[2] is the horizontal seam X field, so its label is the one the result must name.
    child<QPushButton>(panel, "stitchWorkOutButton")->click();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(child<QLabel>(panel, "stitchResultLabel")->text().contains("Horizontal seam X"));
}

} // namespace
