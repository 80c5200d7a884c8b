// The unit switches as the operator uses them: a switch between a time and a
// dose converts what is typed at the panel's irradiance and says so; with no
// irradiance it asks before clearing, and "Cancel" keeps the unit. The list's
// edits, its "Clear" and its conversions come back with Ctrl+Z.
#include "tests/support/test_support.h"
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "ui/unit_conversion.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Answers the window's boxes with the button whose text is `answer` (any
// other box, or no such button: closed without a choice) and keeps their texts.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            texts << box->text();
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == answer) {
                    b->click();
                    return;
                }
            }
            box->done(QMessageBox::Cancel);
        });
        poll.start();
    }
    QString answer = QStringLiteral("Cancel");
    QStringList texts;

private:
    QTimer poll;
};

// A window whose calibration has 20 mW/cm² at 50 % alone, and whose serial
// ports lead nowhere.
class UnitSwitches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("irradiance.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"max_age_days\": 7, \"rows\": [{\"intensity_percent\": 50, "
                                  "\"irradiance_mw_cm2\": 20, \"measured\": \"%1\", \"note\": "
                                  "\"\"}]}")
                       .arg(QDate::currentDate().toString(Qt::ISODate))
                       .toUtf8());
        file.close();
        QDir().mkpath(QStringLiteral("ports"));
        for (int n = 1; n <= 8; ++n) {
            QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                        QStringLiteral("ports/COM%1").arg(n));
        }
        window = std::make_unique<VELDRA>();
        table = child<QTableWidget>(*window, "maskTable");
        listUnit = child<QComboBox>(*window, "listUnitBox");
    }
    void TearDown() override
    {
        window.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    void lampReports(int percent)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "slotUVIntensity",
                                              Qt::DirectConnection, Q_ARG(int, percent)));
    }
    // As the operator picks the other unit: the keys, not setCurrentIndex().
    // The switch may go back (a question cancelled).
    static void choose(QComboBox *box, const char *unit)
    {
        const int index = box->findText(QString::fromUtf8(unit));
        ASSERT_GE(index, 0) << unit;
        ASSERT_NE(index, box->currentIndex()) << unit;
        QTest::keyClick(box, index > box->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    }
    void fillList(const QStringList &cells)
    {
        table->setRowCount(cells.size());
        for (int row = 0; row < cells.size(); ++row) {
            table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("m%1.bmp").arg(row)));
            table->setItem(row, 1, new QTableWidgetItem(cells[row]));
        }
    }
    QStringList cells() const
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            texts << table->item(row, 1)->text();
        }
        return texts;
    }

    QTemporaryDir config;
    testsupport::ScopedWorkDir workDir;
    BoxAnswerer boxes;
    std::unique_ptr<VELDRA> window;
    QTableWidget *table = nullptr;
    QComboBox *listUnit = nullptr;
};

// Both ways, each value keeps its exposure: time × irradiance is the dose, a
// dose's time is the one the run would give it; what does not convert stays.
TEST_F(UnitSwitches, TheListConvertsBothWaysAtThePanelsIrradiance)
{
    lampReports(50);
    fillList({"100", "2500", "77", "1", "x"});
    choose(listUnit, "mJ/cm²");
    EXPECT_EQ(cells(), (QStringList{"2", "50", "1.54", "0.02", "x"}));
    EXPECT_EQ(child<QLabel>(*window, "listConversionNote")->text(),
              QStringLiteral("Converted from ms to mJ/cm² at 20 mW/cm² (the panel's 50 %)"));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("The list's times converted from ms to mJ/cm² at 20 mW/cm² (the "
                             "panel's 50 %); 1 value that does not convert left as it was"));
    choose(listUnit, "ms");
    EXPECT_EQ(cells(), (QStringList{"100", "2500", "77", "1", "x"}));
    EXPECT_EQ(child<QLabel>(*window, "listConversionNote")->text(),
              QStringLiteral("Converted from mJ/cm² to ms at 20 mW/cm² (the panel's 50 %)"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
}

// The shutter time (seconds) and the design's time (ms) convert the same way.
TEST_F(UnitSwitches, TheShutterAndTheDesignConvertBothWays)
{
    lampReports(50);
    auto *shutter = child<QLineEdit>(*window, "shutterTimeEdit");
    auto *shutterUnit = child<QComboBox>(*window, "shutterUnitBox");
    auto *design = window->findChild<DesignTab *>(QStringLiteral("designTab"));
    ASSERT_NE(design, nullptr);
    auto *designTime = child<QLineEdit>(*design, "designTimeEdit");
    auto *designUnit = child<QComboBox>(*design, "designUnitBox");
    const struct
    {
        QLineEdit *edit;
        QComboBox *unit;
        const char *timeUnit, *time, *dose;
    } cases[] = {
        {shutter, shutterUnit, "s", "0.5", "10"},
        {shutter, shutterUnit, "s", "1.234", "24.68"},
        {designTime, designUnit, "ms", "100", "2"},
        {designTime, designUnit, "ms", "2501", "50.02"},
    };
    for (const auto &c : cases) {
        c.edit->setText(QString::fromUtf8(c.time));
        choose(c.unit, "mJ/cm²");
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.dose)) << c.time;
        EXPECT_TRUE(window->statusBar()->currentMessage().contains(
            QStringLiteral("converted from %1 to mJ/cm² at 20 mW/cm²").arg(c.timeUnit)))
            << window->statusBar()->currentMessage().toStdString();
        choose(c.unit, c.timeUnit);
        EXPECT_EQ(c.edit->text(), QString::fromUtf8(c.time)) << c.dose;
    }
    EXPECT_EQ(design->texts().timeMs, QStringLiteral("2501"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
}

// A switch set by a job (setUnit) converts nothing: the job's values come in
// the job's unit.
TEST_F(UnitSwitches, ASwitchSetByTheProgramConvertsNothing)
{
    lampReports(50);
    fillList({"100"});
    listUnit->setCurrentIndex(listUnit->findText(QStringLiteral("mJ/cm²")));
    EXPECT_EQ(cells(), QStringList{"100"});
}

// No irradiance (the lamp has not reported, or its intensity is outside the
// table): the operator is asked; "Cancel" keeps the unit and the values,
// "Clear" clears them. An empty list asks nothing.
TEST_F(UnitSwitches, WithoutAnIrradianceItAsksBeforeClearing)
{
    choose(listUnit, "mJ/cm²");
    EXPECT_TRUE(boxes.texts.isEmpty()) << "nothing to convert";
    choose(listUnit, "ms");

    fillList({"100", "250"});
    const struct
    {
        int lampPercent; // 0: not reported
        const char *answer;
        const char *unitAfter;
        QStringList cellsAfter;
        const char *why;
    } cases[] = {
        {0, "Cancel", "ms", {"100", "250"}, "(the lamp has not reported its intensity)"},
        {60, "Cancel", "ms", {"100", "250"}, "(no calibration row covers the panel's 60 %)"},
        {60, "Clear", "mJ/cm²", {"", ""}, "(no calibration row covers the panel's 60 %)"},
    };
    for (const auto &c : cases) {
        if (c.lampPercent > 0) {
            lampReports(c.lampPercent);
        }
        boxes.texts.clear();
        boxes.answer = QString::fromUtf8(c.answer);
        choose(listUnit, "mJ/cm²");
        ASSERT_EQ(boxes.texts.size(), 1) << c.answer;
        EXPECT_EQ(boxes.texts.first(),
                  QStringLiteral("The list's times cannot be converted to mJ/cm²: no irradiance "
                                 "is known %1. Clear and switch to mJ/cm²? \"Cancel\" keeps ms.")
                      .arg(QString::fromUtf8(c.why)));
        EXPECT_EQ(listUnit->currentText(), QString::fromUtf8(c.unitAfter)) << c.answer;
        EXPECT_EQ(cells(), c.cellsAfter) << c.answer;
    }
}

// Ctrl+Z on the "List" tab takes back one edit at a time, the conversion and
// "Clear" included; Ctrl+Shift+Z does it again.
TEST_F(UnitSwitches, CtrlZUndoesTheListsEditsClearAndConversions)
{
    QImage mask(1024, 768, QImage::Format_Mono);
    mask.fill(1);
    const QStringList files{workDir.filePath("a.bmp"), workDir.filePath("b.bmp")};
    for (const QString &f : files) {
        ASSERT_TRUE(mask.save(f, "BMP"));
    }
    FileDialogs dialogs;
    dialogs.openFileNames = [files](QWidget *, const QString &, const QString &,
                                    const QString &) { return files; };
    window->setFileDialogs(dialogs);
    child<QTabWidget>(*window, "tabWidget")->setCurrentIndex(0);
    window->show();
    // The box of the board that did not open comes first, once the window is up.
    ASSERT_TRUE(testsupport::waitFor(
        [this] { return boxes.texts.contains(QStringLiteral("OpenDev FAIL")); }, 5000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    table->setFocus();
    ASSERT_TRUE(table->hasFocus());
    lampReports(50);

    child<QPushButton>(*window, "addButton")->click();
    table->item(1, 1)->setText(QStringLiteral("400")); // as an edit in place ends
    choose(listUnit, "mJ/cm²");
    child<QPushButton>(*window, "clearButton")->click();
    ASSERT_EQ(table->rowCount(), 0);

    const struct
    {
        const char *unit;
        QStringList cells;
    } back[] = {
        {"mJ/cm²", {"2", "8"}},   // "Clear" undone
        {"ms", {"100", "400"}},   // the conversion undone, unit and all
        {"ms", {"100", "100"}},   // the edit undone
        {"ms", {}},               // "Add" undone
    };
    for (const auto &b : back) {
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        boxes.texts.removeAll(QStringLiteral("OpenDev FAIL"));
        EXPECT_EQ(listUnit->currentText(), QString::fromUtf8(b.unit));
        EXPECT_EQ(cells(), b.cells);
    }
    EXPECT_FALSE(child<QPushButton>(*window, "listActionButton")->isEnabled());
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cells(), (QStringList{"100", "400"}));
    EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toString(), files[1]);
    EXPECT_TRUE(child<QPushButton>(*window, "listActionButton")->isEnabled());
}

// The shortest dose that gives the time back, never a time that drifts.
TEST(UnitConversion, ADosesTimeIsTheTimeItCameFrom)
{
    for (const double irradiance : {20.0, 7.3, 0.37, 123.456}) {
        for (const int ms : {1, 7, 77, 999, 2501, 60000, 3600000}) {
            const std::optional<QString> dose = unitconv::convert(
                QString::number(ms), DoseUnitBox::Milliseconds, DoseUnitBox::Dose, irradiance);
            ASSERT_TRUE(dose) << ms << " at " << irradiance;
            const std::optional<QString> back =
                unitconv::convert(*dose, DoseUnitBox::Dose, DoseUnitBox::Milliseconds, irradiance);
            ASSERT_TRUE(back) << dose->toStdString();
            EXPECT_EQ(*back, QString::number(ms)) << dose->toStdString() << " at " << irradiance;
        }
    }
    EXPECT_FALSE(unitconv::convert(QStringLiteral("0"), DoseUnitBox::Milliseconds,
                                   DoseUnitBox::Dose, 20));
    EXPECT_FALSE(unitconv::convert(QStringLiteral("100000"), DoseUnitBox::Dose,
                                   DoseUnitBox::Milliseconds, 20))
        << "over an hour is no time";
}

} // namespace
