// The window's controls around a run: Escape stops it as "Stop" does, the
// keyboard focus goes back where the operator left it, the "Stage" box's
// numbers are refused in one box when they make no run, and the lamp's last
// reported intensity is kept for the record.
#include "tests/support/test_support.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Looks a child up by object name; a missing one is recorded as a test failure that carries the
// name, and null is returned.
template <typename T> T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class WindowControls : public ::testing::Test
{
protected:
    // Each test starts from the same state: a shown and active window, exactly one message box
    // (the missing board's), and the Stop button found.
    void SetUp() override
    {
        window.show();
        // The missing board is said once the window is up: its box comes and
        // goes first.
        ASSERT_TRUE(testsupport::waitFor([this] { return boxCount() == 1; }, 5000));
        // Key clicks and the focus checks below act only on the active window, so the test waits
        // until the window really is active.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        stop = child<QPushButton>(window, "stopButton");
        // A preview on one spot needs no stage; with a long wait it runs until
        // it is stopped.
        child<QLineEdit>(window, "interMovingEdit")->setText(QStringLiteral("100"));
    }

    // savedLocale was default-constructed, so it holds the default locale as it was when the
    // fixture was built; restoring it undoes the QLocale::setDefault calls of the stage test.
    void TearDown() override { QLocale::setDefault(savedLocale); }

    void pressEscape()
    {
        // Escape goes to the focused widget, as a typed key would; if nothing has focus, it is
        // sent to the window itself.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : &window, Qt::Key_Escape);
    }

    void startPreview()
    {
        child<QPushButton>(window, "previewButton")->click();
        // The tests treat an enabled Stop button as a running run, and a disabled one as no run.
        ASSERT_TRUE(stop->isEnabled()) << "the preview did not start";
    }

    // Counts the message boxes that noInstruments has recorded; SetUp leaves this at 1.
    int boxCount() const { return noInstruments.boxes.boxes.size(); }

    QLocale savedLocale;
    // Members are built in declaration order, so the work directory and noInstruments exist before
    // the window is built, and they outlive it when the fixture is destroyed.
    testsupport::ScopedWorkDir workDir;
    testsupport::NoInstruments noInstruments;
    VELDRA window;
    QPushButton *stop = nullptr;
};

TEST_F(WindowControls, EscapeStopsARunningRunAsStopDoes)
{
    startPreview();
    pressEscape();
    // Stopping takes event-loop turns, so the test waits for Stop to turn off before it checks the
    // outcome and the unlocked controls.
    ASSERT_TRUE(testsupport::waitFor([&] { return !stop->isEnabled(); }, 5000));
    EXPECT_EQ(window.lastRunOutcome().kind, RunOutcome::Stopped);
    EXPECT_TRUE(child<QWidget>(window, "tabWidget")->isEnabled());
    EXPECT_TRUE(child<QWidget>(window, "previewButton")->isEnabled());
}

TEST_F(WindowControls, EscapeWithoutARunChangesNothing)
{
    auto *rows = child<QLineEdit>(window, "rowEdit");
    rows->setFocus();
    // With no run going, Escape sent straight to the edit must leave Stop disabled, keep the
    // focus, and open no box.
    QTest::keyClick(rows, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(child<QWidget>(window, "tabWidget")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), rows);
    EXPECT_EQ(boxCount(), 1) << "only the missing board's box";
}

// Locking the controls for a run takes the focus off them; it comes back to
// the control that had it, whichever that was, not to "NS Flip" where a space
// bar would tick it.
TEST_F(WindowControls, FocusGoesBackWhereTheRunWasStarted)
{
    const char *startedFrom[] = {"rowEdit", "xStepEdit", "shutterTimeEdit", "previewButton",
                                 "interMovingEdit"};
    // Each pass starts a preview from a different widget and stops it with Escape, so every pass
    // begins with no run.
    for (const char *name : startedFrom) {
        SCOPED_TRACE(name);
        auto *widget = child<QWidget>(window, name);
        widget->setFocus(Qt::TabFocusReason);
        // The focus change can depend on window events, so the test waits for it instead of
        // checking at once.
        ASSERT_TRUE(testsupport::waitFor([&] { return widget->hasFocus(); }, 2000));
        startPreview();
        EXPECT_FALSE(widget->hasFocus()) << "a locked control keeps no focus";
        pressEscape();
        ASSERT_TRUE(testsupport::waitFor([&] { return !stop->isEnabled(); }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), widget)
            << "focus is on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                            : "nothing");
    }
}

TEST_F(WindowControls, SecondLockKeepsTheFirstFocusAndAnUnlockWithoutLockMovesNothing)
{
    auto *rows = child<QLineEdit>(window, "rowEdit");
    rows->setFocus();
    ASSERT_TRUE(testsupport::waitFor([&] { return rows->hasFocus(); }, 2000));
    // The second lock comes after the first has taken the focus away; the unlock must still return
    // focus to rows, so only the first lock's widget is remembered.
    window.setControlsEnabled(false);
    window.setControlsEnabled(false); // the focus is elsewhere now: not the one to give back
    window.setControlsEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), rows);

    auto *columns = child<QLineEdit>(window, "columnEdit");
    columns->setFocus();
    ASSERT_TRUE(testsupport::waitFor([&] { return columns->hasFocus(); }, 2000));
    // An unlock with no lock pending must leave the focus on columns.
    window.setControlsEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), columns) << "an old focus is not brought back twice";
}

TEST_F(WindowControls, StageFieldsAreReadInTheSystemsLocaleOrRefusedInOneBox)
{
    struct Case
    {
        const char *name;
        QLocale locale;
        const char *xStep;
        const char *columns;
        bool accepted;
        double stepXmm;
    };
    // Under French rules both "1,5" and "2.5" are read, as 1.5 and 2.5. Under UK rules "1,5" is
    // refused. A step of 0 over 3 columns is refused as well.
    const Case cases[] = {
        {"decimal comma where it is the decimal point", QLocale(QLocale::French, QLocale::France),
         "1,5", "2", true, 1.5},
        {"decimal point everywhere", QLocale(QLocale::French, QLocale::France), "2.5", "2", true,
         2.5},
        {"decimal comma where it is not", QLocale(QLocale::English, QLocale::UnitedKingdom), "1,5",
         "2", false, 0},
        {"step 0 over several columns", QLocale(QLocale::English, QLocale::UnitedKingdom), "0",
         "3", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        child<QLineEdit>(window, "xStepEdit")->setText(QString::fromUtf8(c.xStep));
        child<QLineEdit>(window, "columnEdit")->setText(QString::fromUtf8(c.columns));
        const int before = boxCount();
        run::GridInputs grid;
        // The -99 sentinel shows whether a refused read left the grid untouched.
        grid.stepXmm = -99;
        EXPECT_EQ(window.readGridFields(run::Action::List, grid), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(boxCount(), before);
            EXPECT_DOUBLE_EQ(grid.stepXmm, c.stepXmm);
            // The "100" typed into interMovingEdit in SetUp comes back as 100000 in waitMs.
            EXPECT_EQ(grid.waitMs, 100000);
        } else {
            // ASSERT makes sure a box was added before last() reads it.
            ASSERT_EQ(boxCount(), before + 1);
            EXPECT_EQ(noInstruments.boxes.boxes.last().title, QStringLiteral("VELDRA"));
            EXPECT_TRUE(noInstruments.boxes.boxes.last().text.startsWith(
                QStringLiteral("The field \"X-axis Step(mm)\" holds \"%1\"")
                    .arg(QString::fromUtf8(c.xStep))))
                << qPrintable(noInstruments.boxes.boxes.last().text);
            EXPECT_DOUBLE_EQ(grid.stepXmm, -99) << "a refused grid is not handed out";
        }
    }
}

TEST_F(WindowControls, KeepsTheLampsLastReportedIntensityWithItsTime)
{
    EXPECT_FALSE(window.lastLampIntensity().reported) << "the lamp has not answered yet";
    // The values include 0, so a zero percent must still count as reported.
    for (int percent : {50, 0, 100}) {
        const QDateTime before = QDateTime::currentDateTime();
        // The slot is called by name through the meta-object, as a signal connection would reach
        // it; invokeMethod returns false if no such invokable slot taking an int exists.
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "slotUVIntensity", Q_ARG(int, percent)));
        // The before and after times bracket the call, so reportedAt must fall between them.
        const QDateTime after = QDateTime::currentDateTime();
        const RunSettings::LampIntensity &lamp = window.lastLampIntensity();
        EXPECT_TRUE(lamp.reported);
        EXPECT_EQ(lamp.percent, percent);
        EXPECT_GE(lamp.reportedAt, before);
        EXPECT_LE(lamp.reportedAt, after);
    }
}

} // namespace
