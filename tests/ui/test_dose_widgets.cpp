// The dose widgets the window takes in: the "Irradiance" group (its table
// kept in its file, bad rows marked and never saved, old rows orange), the
// "Dose series" tab's choices as a plan request, and the unit switch.
#include "dose/irradiance_file.h"
#include "ui/dose_series_tab.h"
#include "ui/dose_time_field.h"
#include "ui/dose_unit_box.h"
#include "ui/irradiance_group.h"
#include "ui/used_time_delegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fixed today, so that measurement ages such as "2 days before" do not depend on when the tests
// run.
const QDate kToday(2026, 12, 17);

// Looks a child up by object name. A missing one records a failure naming it and returns null.
template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Finds a button by its visible text. When none matches, it records a failure and returns null.
QPushButton *button(const QObject &parent, const QString &text)
{
    for (QPushButton *b : parent.findChildren<QPushButton *>()) {
        if (b->text() == text) {
            return b;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QStringList labelTexts(const QObject &parent)
{
    QStringList texts;
    for (const QLabel *l : parent.findChildren<QLabel *>()) {
        texts << l->text();
    }
    return texts;
}

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

// Writes the rows and their allowed age in days (7 unless given) to the folder's calibration file.
// A non-empty result is the save's error and stops the test.
void saveRows(const QString &folder, const QVector<dose::CalibrationRow> &rows, int maxAgeDays = 7)
{
    ASSERT_EQ(dose::saveCalibration(folder, {dose::IrradianceCalibration(rows), maxAgeDays}), QString());
}

// Types into an existing cell by setting its text. A cell that is not there fails the test at
// once.
void type(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    ASSERT_NE(item, nullptr) << row << "," << column;
    item->setText(text);
}

TEST(IrradianceGroup, ShowsTheTableKeptInItsFile)
{
    QTemporaryDir tmp;
    // Each row is intensity %, irradiance mW/cm², measured date and note. The 50 % row is saved
    // first, and the allowed age is 9 days.
    saveRows(tmp.path(), {{50, 20, kToday.addDays(-2), "meter A"}, {20, 8.5, kToday.addDays(-1), ""}}, 9);
    IrradianceGroup group(tmp.path());
    group.setToday(kToday);
    EXPECT_EQ(group.title(), QStringLiteral("Irradiance"));
    auto *table = child<QTableWidget>(group, "irradianceTable");
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        headers << table->horizontalHeaderItem(c)->text();
    }
    EXPECT_EQ(headers, (QStringList{"Intensity (%)", "Irradiance (mW/cm²)", "Measured", "Note"}));
    ASSERT_EQ(table->rowCount(), 2);
    // The table lists rows by rising intensity, so the 20 % row, saved second, comes first.
    EXPECT_EQ(table->item(0, 0)->text(), "20");
    EXPECT_EQ(table->item(0, 1)->text(), "8.5");
    EXPECT_EQ(table->item(1, 2)->text(), dose::dateText(kToday.addDays(-2)));
    EXPECT_EQ(table->item(1, 3)->text(), "meter A");
    EXPECT_EQ(group.maxAgeDays(), 9);
    EXPECT_TRUE(group.isValid());
    // Measured 1 and 2 days before today, with 9 days allowed, neither row is old.
    EXPECT_FALSE(group.isOld());
    ASSERT_TRUE(group.calibration().irradianceAt(35));
    // 35 % lies halfway between 20 % and 50 %, and 14.25 lies halfway between 8.5 and 20 mW/cm².
    EXPECT_DOUBLE_EQ(*group.calibration().irradianceAt(35), 14.25);
    EXPECT_NE(button(group, "Add row"), nullptr);
    EXPECT_NE(button(group, "Remove row"), nullptr);
}

TEST(IrradianceGroup, GoodEditsAreSavedBadOnesMarkedAndKeptOut)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("config");
    // The config folder does not exist at the start; the first good save below still lands in it.
    IrradianceGroup group(folder);
    group.setToday(kToday);
    QSignalSpy changed(&group, &IrradianceGroup::calibrationChanged);
    auto *table = child<QTableWidget>(group, "irradianceTable");
    ASSERT_NE(table, nullptr);

    button(group, "Add row")->click();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 2)->text(), dose::dateText(kToday)); // measured today unless changed
    // A new row has empty intensity and irradiance cells, so the table is not valid until both are
    // typed.
    EXPECT_FALSE(group.isValid());                                 // nothing typed yet
    type(table, 0, 0, "40");
    type(table, 0, 1, "16");
    type(table, 0, 3, "meter B");
    EXPECT_TRUE(group.isValid()) << group.problem().toStdString();
    // At least one calibrationChanged, since the table became valid during the typing.
    EXPECT_GE(changed.count(), 1);
    dose::LoadedCalibration saved = dose::loadCalibration(folder);
    ASSERT_EQ(saved.stored.calibration.rows().size(), 1);
    EXPECT_EQ(saved.stored.calibration.rows()[0].irradianceMwCm2, 16);
    EXPECT_EQ(saved.stored.calibration.rows()[0].note, "meter B");

    // A duplicate intensity: both rows marked, the file keeps the good table.
    button(group, "Add row")->click();
    // Counting restarts after the second row is added, so only the edits that make the duplicate
    // are counted.
    changed.clear();
    type(table, 1, 0, "40");
    type(table, 1, 1, "17");
    EXPECT_FALSE(group.isValid());
    // The problem text names a single row, while the tooltip and background mark the irradiance
    // cells of both rows that share 40 %.
    EXPECT_EQ(group.problem(), QStringLiteral("Row 1: The intensity 40 % is in the table twice."));
    for (int row : {0, 1}) {
        EXPECT_EQ(table->item(row, 1)->toolTip(), QStringLiteral("The intensity 40 % is in the table twice."));
        // Any brush other than the default one counts as a mark.
        EXPECT_NE(table->item(row, 1)->background(), QBrush()) << row;
    }
    // An invalid table is neither announced nor written: the file keeps its one row, and
    // calibration() below still answers from the last good table.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dose::loadCalibration(folder).stored.calibration.rows().size(), 1);
    ASSERT_TRUE(group.calibration().irradianceAt(40));
    EXPECT_EQ(*group.calibration().irradianceAt(40), 16); // the last good table

    // Mended: both rows good, unmarked and saved.
    type(table, 1, 0, "60");
    // Changing the second intensity to 60 ends the duplicate. The marks leave both rows, exactly
    // one change is announced, and both rows are written.
    EXPECT_TRUE(group.isValid());
    EXPECT_EQ(table->item(0, 1)->toolTip(), QString());
    EXPECT_EQ(table->item(0, 1)->background(), QBrush());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(dose::loadCalibration(folder).stored.calibration.rows().size(), 2);

    // A bad number on its own row only.
    type(table, 1, 1, "-3");
    // The bad irradiance marks every cell of its own row, the intensity cell included, but nothing
    // in row 0.
    EXPECT_EQ(table->item(1, 0)->toolTip(), QStringLiteral("The irradiance must be above 0 mW/cm²."));
    EXPECT_EQ(table->item(0, 0)->toolTip(), QString());

    // Removing the bad row saves the rest.
    table->setCurrentCell(1, 0);
    // The current cell chooses which row Remove row deletes: here the bad second row. The good row
    // that is left is written.
    button(group, "Remove row")->click();
    EXPECT_TRUE(group.isValid());
    EXPECT_EQ(dose::loadCalibration(folder).stored.calibration.rows().size(), 1);

    // A good table that cannot be written is still good, and says why it is
    // not kept: a folder stands where the file should be.
    ASSERT_TRUE(QFile::remove(dose::calibrationFilePath(folder)));
    // A folder with the file's name now stands where the calibration file was, so the next save
    // cannot write it.
    ASSERT_TRUE(QDir(folder).mkdir("irradiance.json"));
    type(table, 0, 3, "meter C");
    EXPECT_TRUE(group.isValid());
    EXPECT_TRUE(group.problem().contains("cannot be written")) << group.problem().toStdString();
    // The edit is taken into calibration() even though it could not be kept on disk.
    EXPECT_EQ(group.calibration().rows()[0].note, "meter C");
}

TEST(IrradianceGroup, OldCalibrationsAreOrange)
{
    QTemporaryDir tmp;
    // One row was measured 8 days before today and one today, with the default allowed age of 7
    // days.
    saveRows(tmp.path(), {{50, 20, kToday.addDays(-8), ""}, {80, 30, kToday, ""}});
    IrradianceGroup group(tmp.path());
    group.setToday(kToday);
    auto *table = child<QTableWidget>(group, "irradianceTable");
    auto *state = child<QLabel>(group, "irradianceState");
    auto *age = child<QSpinBox>(group, "irradianceMaxAge");
    ASSERT_TRUE(table && state && age);
    const QString orange = IrradianceGroup::oldColour().name();

    EXPECT_TRUE(group.isOld());
    // Only the Measured cell of the old row turns orange. Row 0 is the 50 % row, since rows are
    // listed by rising intensity.
    EXPECT_EQ(table->item(0, 2)->background().color(), IrradianceGroup::oldColour());
    EXPECT_EQ(table->item(1, 2)->background(), QBrush());
    EXPECT_TRUE(state->styleSheet().contains(orange));
    // The state label shows the age through both its style sheet colour and its text.
    EXPECT_TRUE(state->text().contains("older than 7 days")) << state->text().toStdString();

    // Allowing 8 days makes the 8-day-old row acceptable, clears the colour and writes the new age
    // into the file.
    age->setValue(8); // no longer old, and the age is kept
    EXPECT_FALSE(group.isOld());
    EXPECT_EQ(table->item(0, 2)->background(), QBrush());
    EXPECT_FALSE(state->styleSheet().contains(orange));
    EXPECT_EQ(dose::loadCalibration(tmp.path()).stored.maxAgeDays, 8);
}

TEST(IrradianceGroup, AFileThatCannotBeReadIsSaidAndLeftAlone)
{
    QTemporaryDir tmp;
    QFile file(dose::calibrationFilePath(tmp.path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON, but its rows entry is a number rather than a list.
    file.write("{\"rows\": 3}");
    file.close();
    IrradianceGroup group(tmp.path());
    EXPECT_TRUE(group.problem().contains("is not a list of rows")) << group.problem().toStdString();
    EXPECT_TRUE(group.calibration().isEmpty());
    QFile again(dose::calibrationFilePath(tmp.path()));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The unreadable file stays byte for byte as it was: opening the group does not overwrite it.
    EXPECT_EQ(again.readAll(), QByteArray("{\"rows\": 3}"));
}

TEST(DoseSeriesTab, ControlsAndTheirChoices)
{
    DoseSeriesTab tab;
    const QStringList labels = labelTexts(tab);
    for (const char *text : {"First dose (mJ/cm²) :", "Step :", "Step kind :", "Along :", "Corner :",
                             "Label height (mirrors) :"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(items(child<QComboBox>(tab, "stepKind")), (QStringList{"add", "multiply"}));
    EXPECT_EQ(items(child<QComboBox>(tab, "doseAlong")), (QStringList{"columns", "rows", "walking order"}));
    EXPECT_EQ(items(child<QComboBox>(tab, "labelCorner")),
              (QStringList{"top left", "top right", "bottom left", "bottom right"}));
    EXPECT_EQ(child<QCheckBox>(tab, "labelDose")->text(), "Label the dose");
    EXPECT_EQ(child<QPushButton>(tab, "doseSeriesOpen")->text(), "open");
    auto *action = child<QPushButton>(tab, "doseSeriesAction");
    EXPECT_EQ(action->text(), "Action");
    // Action stays disabled until a mask has been chosen.
    EXPECT_FALSE(action->isEnabled()); // no mask yet
    // The label's corner and height follow "Label the dose".
    EXPECT_FALSE(child<QComboBox>(tab, "labelCorner")->isEnabled());
    child<QCheckBox>(tab, "labelDose")->setChecked(true);
    EXPECT_TRUE(child<QComboBox>(tab, "labelCorner")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(tab, "labelHeight")->isEnabled());
}

TEST(DoseSeriesTab, OpenPicksTheMaskAndEnablesAction)
{
    DoseSeriesTab tab;
    QString answer = QStringLiteral("/masks/a.bmp");
    FileDialogs dialogs;
    // The stub answers with whatever answer holds at the click, so clearing answer stands for a
    // cancelled dialog.
    dialogs.openFileName = [&](QWidget *, const QString &, const QString &, const QString &) { return answer; };
    tab.setFileDialogs(dialogs);
    QSignalSpy action(&tab, &DoseSeriesTab::actionClicked);
    child<QPushButton>(tab, "doseSeriesOpen")->click();
    EXPECT_EQ(tab.mask(), answer);
    answer.clear(); // cancelled: the choice stays
    child<QPushButton>(tab, "doseSeriesOpen")->click();
    EXPECT_EQ(tab.mask(), QStringLiteral("/masks/a.bmp"));
    auto *button = child<QPushButton>(tab, "doseSeriesAction");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(action.count(), 1);
}

// stepKind, along and corner are combo indices; errorPart is a piece the error text must contain.
struct RequestCase
{
    const char *name;
    const char *first, *step;
    int stepKind, along, corner;
    bool label;
    const char *height;
    const char *errorPart; // "" when the request is made
};

TEST(DoseSeriesTab, ChoicesBecomeTheRequest)
{
    // The indices match the name tables: stepKind 1 is multiply, along 1 is rows and along 2 is
    // walking order, corner 3 is bottom right. A label height of "x" with the label off still
    // gives a request, so the height is only checked when labelling.
    const RequestCase cases[] = {
        {"multiply along rows, labelled", "50", "1.2", 1, 1, 3, true, "12", ""},
        {"add in walking order, no label", "20.5", "-2", 0, 2, 0, false, "x", ""},
        {"first dose not a number", "5O", "1", 0, 0, 0, false, "20", "The first dose \"5O\" is not a number."},
        {"step not a number", "50", "", 0, 0, 0, false, "20", "The step \"\" is not a number."},
        {"label height not whole", "50", "1", 0, 0, 0, true, "12.5", "The label height \"12.5\" is not a whole"},
    };
    for (const RequestCase &c : cases) {
        DoseSeriesTab tab;
        child<QLineEdit>(tab, "firstDose")->setText(c.first);
        child<QLineEdit>(tab, "doseStep")->setText(c.step);
        child<QComboBox>(tab, "stepKind")->setCurrentIndex(c.stepKind);
        child<QComboBox>(tab, "doseAlong")->setCurrentIndex(c.along);
        child<QComboBox>(tab, "labelCorner")->setCurrentIndex(c.corner);
        child<QCheckBox>(tab, "labelDose")->setChecked(c.label);
        child<QLineEdit>(tab, "labelHeight")->setText(c.height);
        // Only the grid's rows and waitMs are checked below, to show that the grid reaches the
        // request.
        const run::GridInputs grid{3, 3, 1.5, 2, 500};
        // The irradiance 20, the two flips and the run folder must come back in the request
        // unchanged.
        const DoseSeriesTab::Request r = tab.request(grid, 20, true, false, "/runs/1");
        // When an error is expected, only its text is checked, not the request.
        if (*c.errorPart) {
            EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << r.error.toStdString();
            continue;
        }
        ASSERT_EQ(r.error, QString()) << c.name;
        const dose::DoseSeriesRequest &q = r.request;
        EXPECT_EQ(q.series.firstMjCm2, QString(c.first).toDouble()) << c.name;
        EXPECT_EQ(q.series.step, QString(c.step).toDouble()) << c.name;
        EXPECT_EQ(q.series.stepKind, dose::kStepKindNames[c.stepKind].kind) << c.name;
        EXPECT_EQ(q.series.along, dose::kSeriesOrderNames[c.along].order) << c.name;
        EXPECT_EQ(q.label, c.label) << c.name;
        EXPECT_EQ(q.labelStyle.corner, dose::kCornerNames[c.corner].corner) << c.name;
        // The height is compared only when labelling, matching the case whose unused height "x" is
        // accepted.
        if (c.label) {
            EXPECT_EQ(q.labelStyle.heightMirrors, QString(c.height).toInt()) << c.name;
        }
        EXPECT_EQ(q.grid.rows, 3);
        EXPECT_EQ(q.grid.waitMs, 500);
        EXPECT_EQ(q.irradianceMwCm2, 20);
        EXPECT_TRUE(q.nsFlip);
        EXPECT_FALSE(q.weFlip);
        EXPECT_EQ(q.runFolder, "/runs/1");
    }
}

TEST(DoseSeriesTab, TheLineUnderTheChoicesSaysWhatTheGridGets)
{
    DoseSeriesTab tab;
    auto *text = child<QLabel>(tab, "doseSeriesText");
    child<QLineEdit>(tab, "firstDose")->setText("50");
    child<QLineEdit>(tab, "doseStep")->setText("1.2");
    child<QComboBox>(tab, "stepKind")->setCurrentIndex(1);
    // A 3 × 3 grid gives 9 spots. Multiplying 50 by 1.2 eight times gives about 214.99, shown as
    // 215.
    tab.showSeries({3, 3, 1, 1, 0});
    EXPECT_EQ(text->text(), QStringLiteral("9 spots from 50 to 215 mJ/cm²."));
    child<QLineEdit>(tab, "doseStep")->setText("0");
    tab.showSeries({3, 3, 1, 1, 0});
    // A step of 0 cannot be multiplied by, so the line gives the reason instead of the range.
    EXPECT_EQ(text->text(), QStringLiteral("A step to multiply by must be above 0."));
    // The tab's own choices work the line out again for the grid it was shown.
    child<QLineEdit>(tab, "doseStep")->setText("2");
    // The edits alone update the line for the 3 × 3 grid last shown. 50 × 2⁸ = 12800. Adding 2
    // gives 50 + 8 × 2 = 66, and from 10 it gives 10 + 16 = 26.
    EXPECT_EQ(text->text(), QStringLiteral("9 spots from 50 to 12800 mJ/cm²."));
    child<QComboBox>(tab, "stepKind")->setCurrentIndex(0);
    EXPECT_EQ(text->text(), QStringLiteral("9 spots from 50 to 66 mJ/cm²."));
    child<QLineEdit>(tab, "firstDose")->setText("10");
    EXPECT_EQ(text->text(), QStringLiteral("9 spots from 10 to 26 mJ/cm²."));
}

TEST(DoseUnitBox, SwitchesBetweenTimeAndDose)
{
    DoseUnitBox box;
    EXPECT_EQ(items(&box), (QStringList{"ms", "mJ/cm²"}));
    EXPECT_EQ(box.unit(), DoseUnitBox::Milliseconds);
    QSignalSpy spy(&box, &DoseUnitBox::unitChanged);
    // Switching from the default ms to dose emits unitChanged exactly once, with Dose as its
    // argument.
    box.setUnit(DoseUnitBox::Dose);
    EXPECT_EQ(box.currentText(), QStringLiteral("mJ/cm²"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<DoseUnitBox::Unit>(), DoseUnitBox::Dose);
    EXPECT_EQ(DoseUnitBox::columnHeader(DoseUnitBox::Milliseconds), QStringLiteral("Time (ms)"));
    EXPECT_EQ(DoseUnitBox::columnHeader(DoseUnitBox::Dose), QStringLiteral("Dose (mJ/cm²)"));
}

struct UsedTimeCase
{
    const char *dose;
    std::optional<double> irradiance;
    const char *text;
};

TEST(DoseUnitBox, TheTimeBesideTheDose)
{
    // Time is dose over irradiance: 50 / 20 = 2.5 s = 2500 ms, and 86.4 / 20 = 4.32 s = 4320 ms.
    // The spaces around " 86.4 " are ignored. 0.001 / 20 = 0.05 ms still reads as 1 ms, while a
    // dose of 0 gives "no time".
    const UsedTimeCase cases[] = {
        {"50", 20.0, "2500 ms"}, {" 86.4 ", 20.0, "4320 ms"}, {"0.001", 20.0, "1 ms"},
        {"50", std::nullopt, "no irradiance"}, {"fifty", 20.0, "not a dose"}, {"0", 20.0, "no time"},
    };
    for (const UsedTimeCase &c : cases) {
        EXPECT_EQ(DoseUnitBox::usedTimeText(c.dose, c.irradiance), QString::fromUtf8(c.text)) << c.dose;
    }
}

// The switch offers the field's own time unit first: "ms" for the list and
// the Design tab, "s" for the KE-SL shutter time, whose field holds seconds.
TEST(DoseUnitBox, OffersTheFieldsOwnTimeUnit)
{
    const struct
    {
        DoseUnitBox::Unit timeUnit;
        QStringList items;
    } cases[] = {
        {DoseUnitBox::Milliseconds, {"ms", "mJ/cm²"}},
        {DoseUnitBox::Seconds, {"s", "mJ/cm²"}},
    };
    for (const auto &c : cases) {
        // The time unit given to the constructor becomes the first item and the starting unit.
        // Setting index 0 returns to it from dose.
        DoseUnitBox box(c.timeUnit);
        EXPECT_EQ(items(&box), c.items) << c.items.first().toStdString();
        EXPECT_EQ(box.unit(), c.timeUnit);
        EXPECT_EQ(box.timeUnit(), c.timeUnit);
        EXPECT_FALSE(box.dosed());
        box.setUnit(DoseUnitBox::Dose);
        EXPECT_TRUE(box.dosed());
        box.setCurrentIndex(0);
        EXPECT_EQ(box.unit(), c.timeUnit) << "back to the time";
    }
}

struct SecondsCase
{
    const char *dose;
    std::optional<double> irradiance;
    const char *text;
};

// Beside the shutter's dose the time reads in the field's unit, seconds,
// exactly to the millisecond the board will time.
TEST(DoseUnitBox, TheShutterTimeBesideItsDoseReadsInSeconds)
{
    // 72 / 20 = 3.6 s, and 200 / 20 reads as 10 s without decimals. 20.01 / 20 = 1.0005 s reads as
    // 1.001 s, and 0.001 mJ/cm² reads as 0.001 s rather than 0.
    const SecondsCase cases[] = {
        {"50", 20.0, "2.5 s"},          {"86.4", 20.0, "4.32 s"},   {"0.001", 20.0, "0.001 s"},
        {"72", 20.0, "3.6 s"},          {"200", 20.0, "10 s"},      {"20.01", 20.0, "1.001 s"},
        {"50", std::nullopt, "no irradiance"}, {"x", 20.0, "not a dose"},
    };
    for (const SecondsCase &c : cases) {
        EXPECT_EQ(DoseUnitBox::usedTimeText(c.dose, c.irradiance, DoseUnitBox::Seconds),
                  QString::fromUtf8(c.text))
            << c.dose;
    }
}

// Every row of a dosed list shows its own time; the cells keep the dose
// alone, as the run and jobs read them.
TEST(UsedTimeDelegate, EveryRowShowsTheTimeOfItsOwnDose)
{
    // Column 0 holds a file name and column 1 the dose text, with the third dose not a number.
    QTableWidget table(3, 2);
    const QStringList doses{"50", "60.5", "fifty"};
    for (int row = 0; row < doses.size(); ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("m%1.bmp").arg(row)));
        table.setItem(row, 1, new QTableWidgetItem(doses[row]));
    }
    // The delegate has the table as its parent and draws only column 1.
    auto *delegate = new UsedTimeDelegate(&table);
    table.setItemDelegateForColumn(1, delegate);
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < table.rowCount(); ++row) {
            texts << delegate->usedText(table.model()->index(row, 1));
        }
        return texts;
    };
    // Not dosed, nothing is added. At 25 mW/cm², 50 gives 2 s = 2000 ms and 60.5 gives 2.42 s =
    // 2420 ms. With no irradiance, every row says so, even the row that is not a number.
    const struct
    {
        bool dosed;
        std::optional<double> irradiance;
        QStringList texts;
    } cases[] = {
        {false, 20.0, {"", "", ""}},
        {true, 20.0, {"2500 ms", "3025 ms", "not a dose"}},
        {true, 25.0, {"2000 ms", "2420 ms", "not a dose"}},
        {true, std::nullopt, {"no irradiance", "no irradiance", "no irradiance"}},
    };
    for (const auto &c : cases) {
        delegate->setDosed(c.dosed);
        delegate->setIrradiance(c.irradiance);
        EXPECT_EQ(shown(), c.texts) << c.dosed << " " << c.irradiance.value_or(-1);
    }
    for (int row = 0; row < doses.size(); ++row) {
        EXPECT_EQ(table.item(row, 1)->text(), doses[row]) << "the cell holds the dose alone";
    }

    // The time is drawn in the cell: the cells look different with it.
    table.resize(400, 200);
    // grab renders the table each time, so the two images differ only if the delegate draws the
    // time into the cells.
    delegate->setDosed(false);
    const QImage plain = table.grab().toImage();
    delegate->setDosed(true);
    delegate->setIrradiance(20.0);
    table.viewport()->update();
    EXPECT_NE(table.grab().toImage(), plain);
}

// The Design tab's time with its switch: the form's label names what the
// field holds, and a dose stands for the time it gets at the irradiance.
TEST(DoseTimeField, ADoseStandsForItsTimeAtTheIrradiance)
{
    QWidget tab;
    // The edit starts at 100, and the field wraps it. The form's label for the field is the label
    // the field retitles when the unit changes.
    auto *edit = new QLineEdit(QStringLiteral("100"));
    auto *form = new QFormLayout(&tab);
    auto *field = new DoseTimeField(edit, &tab);
    form->addRow(QStringLiteral("Time (ms) :"), field);
    auto *label = qobject_cast<QLabel *>(form->labelForField(field));
    ASSERT_NE(label, nullptr);
    // The used-time label is looked up by object name under the tab holding the field.
    auto *used = child<QLabel>(tab, "designUsedTime");
    ASSERT_NE(used, nullptr);
    QSignalSpy changed(field, &DoseTimeField::changed);
    EXPECT_EQ(items(field->unitBox()), (QStringList{"ms", "mJ/cm²"}));

    // The cases run in order on one field. In time mode the typed text passes through unchanged,
    // even "1o0". In dose mode, timeMsText is dose over irradiance (50 / 20 → 2500), and it is
    // empty when there is no irradiance or the dose is 0.
    const struct
    {
        const char *name;
        bool dosed;
        const char *typed;
        std::optional<double> irradiance;
        const char *label, *timeMs, *used;
        std::optional<double> dose;
    } cases[] = {
        {"a time", false, "100", 20.0, "Time (ms) :", "100", "", std::nullopt},
        {"a time that is no number is the run's to refuse", false, "1o0", 20.0, "Time (ms) :",
         "1o0", "", std::nullopt},
        {"a dose", true, "50", 20.0, "Dose (mJ/cm²) :", "2500", "2500 ms", 50.0},
        {"a dose with decimals", true, "60.5", 20.0, "Dose (mJ/cm²) :", "3025", "3025 ms", 60.5},
        {"a dose without irradiance", true, "50", std::nullopt, "Dose (mJ/cm²) :", "",
         "no irradiance", 50.0},
        {"no dose", true, "0", 20.0, "Dose (mJ/cm²) :", "", "no time", std::nullopt},
        {"back to a time", false, "250", std::nullopt, "Time (ms) :", "250", "", std::nullopt},
    };
    for (const auto &c : cases) {
        field->unitBox()->setUnit(c.dosed ? DoseUnitBox::Dose : DoseUnitBox::Milliseconds);
        edit->setText(QString::fromUtf8(c.typed));
        field->setIrradiance(c.irradiance);
        EXPECT_EQ(field->dosed(), c.dosed) << c.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(field->timeMsText(), QString::fromUtf8(c.timeMs)) << c.name;
        EXPECT_EQ(used->text(), QString::fromUtf8(c.used)) << c.name;
        EXPECT_EQ(field->dose(), c.dose) << c.name;
    }
    // Switching the unit and a new irradiance are said (the tab re-reads its
    // tiles); the same irradiance again is not.
    changed.clear();
    field->unitBox()->setUnit(DoseUnitBox::Dose);
    EXPECT_EQ(changed.count(), 1);
    // The previous case left no irradiance, so 20 is new and announced; the unit switch before it
    // was the first announcement.
    field->setIrradiance(20.0);
    EXPECT_EQ(changed.count(), 2);
    field->setIrradiance(20.0);
    // Setting the same 20 again announces nothing.
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
