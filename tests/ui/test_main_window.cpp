/*
 * Checks the main window of the VELDRA program through its object tree: its tabs, texts, default
 * values, declared slots and signals, layout limits, and how its dose/time switches turn doses
 * into times from an irradiance calibration. The `MainWindow` fixture builds one window per test
 * with the support scopes in place. The dose and calibration tests use `DosedWindow` instead,
 * which first points the configuration folder at a temporary directory and writes an irradiance
 * calibration there. Lamp intensity reports are simulated by calling the window's
 * `slotUVIntensity` slot by name, so every dosed case depends on which intensity was reported
 * last.
 */
#include "tests/support/test_support.h"
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "design/field_calibration.h"
#include "ui/irradiance_group.h"
#include "ui/plan_view.h"
#include "ui/response_curve_group.h"
#include "ui/used_time_delegate.h"
#include "ui/veldra.h"
#include "uv/lc8.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QDate>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// Finds a named descendant of `window` of type T, searching recursively. A missing widget is
// recorded as a failure tagged with its name, but null is still returned. Callers that cannot go
// on without the widget follow with an ASSERT.
template <typename T> T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Copies the label's current pixmap into an image so its size and pixels can be checked.
QImage picture(QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// Converts to RGB32 first so that `pixel()` returns comparable RGB values whatever the pixmap's
// own format. An empty or null image passes trivially, which is why callers check the image size
// as well.
bool allBlack(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            if (rgb.pixel(x, y) != qRgb(0, 0, 0)) {
                return false;
            }
        }
    }
    return true;
}

// Members are built in declaration order, so whatever the work-directory and no-instrument scopes
// set up is in place before the window is constructed. The window is destroyed first, while they
// still hold.
class MainWindow : public ::testing::Test
{
protected:
    testsupport::ScopedWorkDir workDir;
    testsupport::NoInstruments noInstruments;
    VELDRA window;
};

// Fixes the window's state right after construction, before any instrument or user input.
TEST_F(MainWindow, StartsOnTheKeslTabWithTheDefaults)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELDRA"));
    EXPECT_EQ(window.objectName(), QStringLiteral("VELDRAClass"));
    auto *tabs = child<QTabWidget>(window, "tabWidget");
    // The tab indices used below and in the calibration tests (1 = KE-SL, 3 = Setting) depend on
    // this order of five tabs.
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("List"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("KE-SL"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Design"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Setting"));
    EXPECT_EQ(tabs->tabText(4), QStringLiteral("Dose series"));
    EXPECT_EQ(tabs->currentIndex(), 1);

    EXPECT_FALSE(child<QPushButton>(window, "listActionButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(window, "keslActionButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(window, "stopButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(window, "previewButton")->isEnabled());

    // An empty pixmap would make `allBlack` pass, so the size is checked on both the label and its
    // image.
    for (const char *name : {"listPreview", "keslPreview"}) {
        QLabel *preview = child<QLabel>(window, name);
        EXPECT_EQ(preview->size(), QSize(290, 218)) << name;
        const QImage image = picture(preview);
        EXPECT_EQ(image.size(), QSize(290, 218)) << name;
        EXPECT_TRUE(allBlack(image)) << name;
    }

    auto *table = child<QTableWidget>(window, "maskTable");
    EXPECT_EQ(table->rowCount(), 0);
    ASSERT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Mask"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Time (ms)"));
    EXPECT_EQ(table->columnWidth(0), 300);
    EXPECT_EQ(table->columnWidth(1), 120);
    EXPECT_EQ(table->width(), 420);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);

    // Both port boxes list COM1 to COM8 in that order. The defaults differ: the UV source starts
    // on COM3 and the stage on COM1.
    auto *uvPort = child<QComboBox>(window, "uvPortBox");
    auto *stagePort = child<QComboBox>(window, "stagePortBox");
    EXPECT_EQ(uvPort->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(stagePort->currentText(), QStringLiteral("COM1"));
    for (QComboBox *box : {uvPort, stagePort}) {
        ASSERT_EQ(box->count(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(box->itemText(i), QStringLiteral("COM%1").arg(i + 1));
        }
    }

    // Each edit starts with its default text, a width of 70, right alignment and no validator.
    // Input is therefore not filtered as it is typed.
    const struct
    {
        const char *name;
        const char *text;
    } edits[] = {{"shutterTimeEdit", "0.5"}, {"xStepEdit", "1.5"}, {"yStepEdit", "1.5"},
                 {"rowEdit", "1"},           {"columnEdit", "1"},  {"interMovingEdit", "1"}};
    for (const auto &e : edits) {
        auto *edit = child<QLineEdit>(window, e.name);
        EXPECT_EQ(edit->text(), QLatin1String(e.text)) << e.name;
        EXPECT_EQ(edit->width(), 70) << e.name;
        EXPECT_TRUE(edit->alignment() & Qt::AlignRight) << e.name;
        EXPECT_EQ(edit->validator(), nullptr) << e.name;
    }
    auto *maskPath = child<QLineEdit>(window, "maskPathEdit");
    EXPECT_TRUE(maskPath->isReadOnly());
    EXPECT_TRUE(maskPath->text().isEmpty());

    for (const char *name : {"nsFlipBox", "weFlipBox", "oneSpotBox"}) {
        EXPECT_FALSE(child<QCheckBox>(window, name)->isChecked()) << name;
    }
    EXPECT_EQ(child<QCheckBox>(window, "nsFlipBox")->text(), QStringLiteral("NS Flip"));
    EXPECT_EQ(child<QCheckBox>(window, "weFlipBox")->text(), QStringLiteral("WE Flip"));
    EXPECT_EQ(child<QCheckBox>(window, "oneSpotBox")->text(), QStringLiteral("List on one spot"));

    // Titles are sorted so the comparison does not depend on the order in which `findChildren`
    // returns the group boxes.
    QStringList boxes;
    for (QGroupBox *box : window.findChildren<QGroupBox *>()) {
        boxes << box->title();
    }
    boxes.sort();
    EXPECT_EQ(boxes, (QStringList{"DMD", "Exposure timing", "Field calibration", "Irradiance",
                                  "Port", "Response curve", "Stage", "Stage travel", "Stitch test",
                                  "UV Source"}));

    // The lamp panel's two displays start at intensity 0 and at the shutter edit's 0.5.
    auto *panel = window.findChild<LC8 *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLCDNumber *>(QStringLiteral("lcdNumber"))->intValue(), 0);
    EXPECT_DOUBLE_EQ(panel->findChild<QLCDNumber *>(QStringLiteral("lcdNumber_2"))->value(), 0.5);
}

// Every text on the window's buttons and labels, each compared once, from this
// one table. Buttons are found by object name; labels, which have none, by their
// group box and grid cell, so a label moved to another cell fails too.
TEST_F(MainWindow, ButtonsAndLabelsCarryTheStationsTexts)
{
    // A row of -1 marks an entry as a button looked up by object name. Otherwise the entry names a
    // group box title and a grid cell holding a label.
    const struct
    {
        const char *widget; // a button's object name, or the title of a label's group box
        int row, column;    // a label's grid cell
        const char *text;
    } texts[] = {
        {"uvUpButton", -1, -1, "Up"},
        {"uvDownButton", -1, -1, "Down"},
        {"Stage", 0, 0, "X-axis Step(mm) :"},
        {"Stage", 0, 2, "Y-axis Step(mm) :"},
        {"Stage", 1, 0, "Row :"},
        {"Stage", 1, 2, "Column :"},
        {"Stage", 2, 0, "Inter-moving time(s) :"},
        {"previewButton", -1, -1, "Preview"},
        {"stopButton", -1, -1, "Stop"},
        {"addButton", -1, -1, "Add"},
        {"delButton", -1, -1, "Del"},
        {"clearButton", -1, -1, "Clear"},
        {"listUpButton", -1, -1, "Up"},
        {"listDownButton", -1, -1, "Down"},
        {"listActionButton", -1, -1, "Action"},
        {"openButton", -1, -1, "open"},
        {"keslActionButton", -1, -1, "Action"},
        {"Port", 0, 0, "UV Source :"},
        {"Port", 1, 0, "Stage :"},
        {"uvSetButton", -1, -1, "Set"},
        {"stageSetButton", -1, -1, "Set"},
        {"Exposure timing", 0, 0, "Tolerance (%) :"},
        {"Exposure timing", 0, 2, "at least (ms) :"},
        {"Exposure timing", 1, 0,
         "An exposure whose measured time lies further from the time asked is named at the "
         "run's end."},
    };
    // Collects every widget whose text was checked, so the sweep at the end can tell which widgets
    // were left out.
    QSet<const QWidget *> compared;
    for (const auto &t : texts) {
        // Tags every failure in this iteration with the entry's widget and text.
        SCOPED_TRACE(std::string(t.widget) + " " + t.text);
        if (t.row < 0) {
            auto *button = child<QPushButton>(window, t.widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text().toStdString(), t.text);
            compared.insert(button);
            continue;
        }
        // Keeps the last group box with a matching title. The titles are expected to be unique, as
        // the sorted list in the first test shows.
        QGroupBox *box = nullptr;
        for (QGroupBox *candidate : window.findChildren<QGroupBox *>()) {
            if (candidate->title() == QLatin1String(t.widget)) {
                box = candidate;
            }
        }
        ASSERT_NE(box, nullptr);
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        ASSERT_NE(grid, nullptr);
        QLayoutItem *cell = grid->itemAtPosition(t.row, t.column);
        auto *label = cell ? qobject_cast<QLabel *>(cell->widget()) : nullptr;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), t.text);
        compared.insert(label);
    }
    // Nothing else carries a text: the previews show pictures, the lamp panel's
    // labels are its own, and so are those of the "Design" tab, the dose
    // widgets, the field calibration and the response curve (their own tests
    // have them).
    auto *panel = window.findChild<LC8 *>();
    // Widgets inside any of these containers are exempt from the sweep, since their texts are
    // checked elsewhere.
    const QWidget *ownTexts[] = {panel, child<QWidget>(window, "designTab"),
                                 child<QWidget>(window, "doseSeriesTab"),
                                 child<QWidget>(window, "irradianceGroup"),
                                 child<QWidget>(window, "fieldCalibrationGroup"),
                                 child<QWidget>(window, "responseCurveGroup"),
                                 child<QWidget>(window, "stageTravelGroup")};
    const auto hasOwnTexts = [&](const QWidget *w) {
        return std::any_of(std::begin(ownTexts), std::end(ownTexts),
                           [w](const QWidget *owner) { return owner->isAncestorOf(w); });
    };
    // Every button either had its text compared above or sits inside one of the exempt containers.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        EXPECT_TRUE(compared.contains(button) || hasOwnTexts(button))
            << button->objectName().toStdString() << " " << button->text().toStdString();
    }
    // Labels with empty text, such as the two previews, are also exempt.
    for (QLabel *label : window.findChildren<QLabel *>()) {
        EXPECT_TRUE(compared.contains(label) || hasOwnTexts(label) ||
                    label->text().isEmpty())
            << label->text().toStdString();
    }
}

// Connections address these slots by name; the window declares no other slots,
// in this order, and only the signals through which a run's progress, its
// exposures and its end reach whoever shows them.
TEST_F(MainWindow, DeclaresExactlyItsSlotsInOrderAndTheRunsSignals)
{
    // Starting at `methodOffset()` skips the methods inherited from the Qt base classes. Only
    // those declared by VELDRA itself are listed, in the order they are declared.
    const QMetaObject *meta = window.metaObject();
    QStringList declared;
    QStringList signalList;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal) {
            signalList << QString::fromLatin1(method.methodSignature());
        }
        if (method.methodType() == QMetaMethod::Slot) {
            declared << QString::fromLatin1(method.methodSignature());
        }
    }
    EXPECT_EQ(signalList, (QStringList{"runProgress(run::RunProgress)",
                                       "exposureResult(run::ExposureResult)", "runFinished()"}));
    EXPECT_EQ(declared, (QStringList{"slotUVIntensity(int)",
                                     "slotSetUVComPort()",
                                     "slotSetStageComPort()",
                                     "slotAct1Clicked()",
                                     "slotAct2Clicked()",
                                     "slotAct3Clicked()",
                                     "slotKESLMaskBtnClicked()",
                                     "slotAddListBtnClicked()",
                                     "slotDeleteListBtnClicked()",
                                     "slotClearListBtnClicked()",
                                     "slotUpListBtnClicked()",
                                     "slotDownListBtnClicked()",
                                     "slotListCurrentRowChanged(int,int,int,int)",
                                     "slotDMDCleared()",
                                     "slotActionStopBtnClicked()",
                                     "slotUVConnected()",
                                     "slotUVError(LC8Control::LC8ControlError)",
                                     "slotUVShutterOpened()",
                                     "slotUVShutterCloseAcknowledged()"}));
}

// The features include movable and floatable but not closable, so the user cannot lose the dock.
// It may dock only left or right and starts on the right.
TEST_F(MainWindow, DockMovesAndFloatsButDoesNotClose)
{
    auto *dock = child<QDockWidget>(window, "dockWidget_2");
    EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
}

// The window fits a screen of 1280 × 1024 with room for its frame and title
// bar, whichever tab is open: a tab taller than the room (the "Setting" tab
// with its groups) scrolls instead of growing the window.
TEST_F(MainWindow, FitsAScreenOf1280By1024OnEveryTab)
{
    // The window must be shown and events processed for each tab's layout to settle before its
    // minimum size is read.
    window.show();
    auto *tabs = child<QTabWidget>(window, "tabWidget");
    ASSERT_GE(tabs->count(), 5);
    // The room is 1264 × 960.
    const QSize room(1280 - 2 * 8, 1024 - 64);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        // The stricter of the layout's minimum size hint and any explicitly set minimum size is
        // what the window can shrink to.
        const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
        EXPECT_LE(least.width(), room.width()) << tabs->tabText(i).toStdString();
        EXPECT_LE(least.height(), room.height()) << tabs->tabText(i).toStdString();
    }
    // The tabs' widgets are still the tabs' own.
    EXPECT_NE(tabs->widget(tabs->count() - 1)->findChild<QLineEdit *>(), nullptr);
    // `tab_3` is taken to be the page holding the field calibration group. Once that page is
    // current in a window of exactly the room's size, the group must still be visible.
    auto *setting = child<QGroupBox>(window, "fieldCalibrationGroup");
    window.resize(room);
    tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tab_3")));
    QApplication::processEvents();
    EXPECT_TRUE(setting->isVisibleTo(&window));
    // In a window lower than a tab, the tab scrolls: the list keeps its height.
    auto *table = child<QTableWidget>(window, "maskTable");
    // The list tab is shown in a window only 500 pixels high. The mask table must keep at least
    // its preferred height, so the tab has to scroll rather than squeeze the table.
    tabs->setCurrentIndex(0);
    window.resize(room.width(), 500);
    QApplication::processEvents();
    EXPECT_GE(table->height(), table->sizeHint().height());
}

TEST_F(MainWindow, LockingControlsSparesStopFlipsAndPanel)
{
    // Stop is enabled beforehand so the test can see that neither locking nor unlocking touches
    // it.
    auto *stop = child<QPushButton>(window, "stopButton");
    stop->setEnabled(true);
    window.setControlsEnabled(false);

    // These widgets are switched directly. Those checked in the next loop sit inside `tabWidget`
    // and are disabled through it.
    const char *locked[] = {"uvUpButton",    "uvDownButton", "shutterTimeEdit", "xStepEdit",
                            "yStepEdit",     "columnEdit",   "rowEdit",         "interMovingEdit",
                            "previewButton", "tabWidget",    "oneSpotBox"};
    for (const char *name : locked) {
        EXPECT_FALSE(child<QWidget>(window, name)->isEnabled()) << name;
    }
    // Everything on the three tabs goes with the tab widget.
    for (const char *name :
         {"addButton", "openButton", "uvPortBox", "uvSetButton", "stageSetButton", "maskTable"}) {
        EXPECT_FALSE(child<QWidget>(window, name)->isEnabled()) << name;
    }
    // Stop and the flips stay usable while controls are locked, and the lamp panel stays enabled
    // too.
    for (const char *name : {"stopButton", "nsFlipBox", "weFlipBox"}) {
        EXPECT_TRUE(child<QWidget>(window, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(window.findChild<LC8 *>()->isEnabled());

    window.setControlsEnabled(true);
    for (const char *name : locked) {
        EXPECT_TRUE(child<QWidget>(window, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(stop->isEnabled()) << "the stop button is not the lock's business";
    EXPECT_FALSE(child<QPushButton>(window, "listActionButton")->isEnabled())
        << "its own rule still holds";
}

// Each key press updates the panel's shutter display from the edit's text so far. The sequence is
// "1", "1.", "1.2", "1.25", read as 1, 1, 1.2 and 1.25. A trailing dot therefore still parses as
// the number before it.
TEST_F(MainWindow, TypingTheShutterTimeShowsEachStepOnThePanel)
{
    auto *edit = child<QLineEdit>(window, "shutterTimeEdit");
    auto *shutter =
        window.findChild<LC8 *>()->findChild<QLCDNumber *>(QStringLiteral("lcdNumber_2"));
    edit->clear();
    const double expected[] = {1, 1, 1.2, 1.25};
    int i = 0;
    for (QChar c : QStringLiteral("1.25")) {
        QTest::keyClick(edit, c.toLatin1());
        EXPECT_DOUBLE_EQ(shutter->value(), expected[i++]);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("1.25"));
}

// A window whose configuration folder is the test's own, holding a
// calibration measured `daysAgo` days ago with an age of 7 days.
class DosedWindow
{
public:
    // A field calibration measured `fieldDaysAgo` days ago too, unless it is
    // below 0.
    explicit DosedWindow(int daysAgo, int fieldDaysAgo = -1)
        : configBefore(qgetenv("XDG_CONFIG_HOME"))
    {
        // The environment variable is set before any path lookup, so the application config
        // location resolves inside the temporary directory. Under XDG rules, that is a folder
        // within it.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(folder);
        // Writes one calibration row: 20 mW/cm² at 50 % intensity, with a maximum age of 7 days.
        // Any other reported intensity has no covering row.
        QFile file(QDir(folder).filePath(QStringLiteral("irradiance.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"max_age_days\": 7, \"rows\": [{\"intensity_percent\": 50, "
                                  "\"irradiance_mw_cm2\": 20, \"measured\": \"%1\", \"note\": \"\"}]}")
                       .arg(QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate))
                       .toUtf8());
        file.close();
        // The field calibration is saved only for non-negative ages. An empty returned string is
        // taken as success.
        if (fieldDaysAgo >= 0) {
            design::FieldCalibration field;
            field.rotationMrad = 0.5;
            field.measured = QDate::currentDate().addDays(-fieldDaysAgo);
            EXPECT_EQ(design::saveFieldCalibration(folder, field), QString());
        }
        // The window is built last, after both files exist, so it reads them during construction.
        window = std::make_unique<VELDRA>();
    }
    ~DosedWindow()
    {
        // The window is destroyed while the temporary configuration still applies. Only then is
        // the variable restored. The remaining members are destroyed afterwards in reverse order,
        // which removes the temporary directory last but one.
        window.reset();
        qputenv("XDG_CONFIG_HOME", configBefore);
    }

    // Holds the value of XDG_CONFIG_HOME from before the test, so the destructor can put it back.
    QByteArray configBefore;
    QTemporaryDir config;
    testsupport::ScopedWorkDir workDir;
    testsupport::NoInstruments noInstruments;
    std::unique_ptr<VELDRA> window;
};

struct AgeCase
{
    // Age of the irradiance calibration in days. Beyond the written limit of 7 days it counts as
    // old.
    int daysAgo;
    // Whether the Setting tab's text is expected to be in the old colour.
    bool orange;
    int fieldDaysAgo = -1; // the field calibration's; none below 0
};

class CalibrationAge : public ::testing::TestWithParam<AgeCase>
{
};

// An old calibration, of the irradiance or of the field, is seen on the
// "Setting" tab's own text, without opening it.
TEST_P(CalibrationAge, TheSettingTabIsOrangeOnlyWhenTheCalibrationIsOld)
{
    DosedWindow dosed(GetParam().daysAgo, GetParam().fieldDaysAgo);
    auto *tabs = child<QTabWidget>(*dosed.window, "tabWidget");
    // Index 3 follows the tab order fixed in the first test. The name check guards against that
    // order changing.
    const int setting = 3;
    ASSERT_EQ(tabs->tabText(setting), QStringLiteral("Setting"));
    auto *group = dosed.window->findChild<QGroupBox *>(QStringLiteral("irradianceGroup"));
    ASSERT_NE(group, nullptr) << "the \"Irradiance\" group is on the tab";
    EXPECT_TRUE(tabs->widget(setting)->isAncestorOf(group));
    // An invalid `QColor()` means the tab has no text colour of its own. Only the Setting tab may
    // be coloured; the loop below requires the other four to have none.
    EXPECT_EQ(tabs->tabBar()->tabTextColor(setting),
              GetParam().orange ? IrradianceGroup::oldColour() : QColor());
    for (int other : {0, 1, 2, 4}) {
        EXPECT_FALSE(tabs->tabBar()->tabTextColor(other).isValid()) << other;
    }
}

// For the irradiance calibration, 0 and 6 days are fresh and 8 and 30 are old, against its limit
// of 7. For the field calibration, 90 days is fresh and 91 old. Either one being old is enough to
// colour the tab, as the 8-and-10 case shows.
INSTANTIATE_TEST_SUITE_P(Ages, CalibrationAge,
                         ::testing::Values(AgeCase{0, false}, AgeCase{6, false}, AgeCase{8, true},
                                           AgeCase{30, true}, AgeCase{0, false, 90},
                                           AgeCase{0, true, 91}, AgeCase{8, true, 10}));

// The unit switch names the list's column as it counts: a time or a dose.
TEST(DoseUnits, TheListsColumnHeaderFollowsItsUnitSwitch)
{
    // The cases switch to dose, back to time, and to dose again, so the header must follow the
    // switch in both directions.
    DosedWindow dosed(0);
    auto *table = child<QTableWidget>(*dosed.window, "maskTable");
    auto *unit = child<QComboBox>(*dosed.window, "listUnitBox");
    const struct
    {
        const char *item;
        const char *header;
    } cases[] = {{"mJ/cm²", "Dose (mJ/cm²)"}, {"ms", "Time (ms)"}, {"mJ/cm²", "Dose (mJ/cm²)"}};
    for (const auto &c : cases) {
        const int index = unit->findText(QString::fromUtf8(c.item));
        ASSERT_GE(index, 0) << c.item;
        unit->setCurrentIndex(index);
        EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString::fromUtf8(c.header)) << c.item;
    }
    // The shutter field has its own unit switch, separate from the list's.
    EXPECT_NE(child<QComboBox>(*dosed.window, "shutterUnitBox"), nullptr);
}

// The lamp reports its intensity, as it does at start-up and when asked.
void lampReports(VELDRA &window, int percent)
{
    // A direct connection runs the slot before `invokeMethod` returns, so the window's displays
    // are already updated when the next check runs. The ASSERT fails the test if the slot cannot
    // be found, but it only leaves this helper, not the calling test.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "slotUVIntensity", Qt::DirectConnection,
                                          Q_ARG(int, percent)));
}

// Lists a combo box's item texts in order, for comparing a whole unit switch at once.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

// The KE-SL field holds seconds, so its switch offers "s"; a dose's time
// beside it, and on the lamp panel, reads in seconds too. The calibration has
// 20 mW/cm² at 50 % alone.
TEST(DoseUnits, TheShutterSwitchOffersSecondsAndADosesTimeReadsInSeconds)
{
    DosedWindow dosed(0);
    VELDRA &window = *dosed.window;
    auto *unit = child<QComboBox>(window, "shutterUnitBox");
    auto *edit = child<QLineEdit>(window, "shutterTimeEdit");
    auto *used = child<QLabel>(window, "shutterUsedTime");
    auto *panel =
        window.findChild<LC8 *>()->findChild<QLCDNumber *>(QStringLiteral("lcdNumber_2"));
    ASSERT_TRUE(unit && edit && used && panel);
    EXPECT_EQ(itemTexts(unit), (QStringList{"s", "mJ/cm²"}));
    EXPECT_EQ(edit->text(), QStringLiteral("0.5"));
    const struct
    {
        // The cases run in order and share one window. A lamp report stays in force until the next
        // one, and 0 means no new report, not a reset.
        int lampPercent; // 0: not reported yet
        const char *unit, *typed, *used;
        double panelS;
    } cases[] = {
        {0, "s", "0.5", "", 0.5},
        {0, "mJ/cm²", "50", "no irradiance", 0},
        {50, "mJ/cm²", "50", "2.5 s", 2.5},
        {50, "mJ/cm²", "86.4", "4.32 s", 4.32},
        {50, "s", "1.25", "", 1.25},
        {60, "mJ/cm²", "50", "no irradiance", 0},
    };
    // Trace: before any report, 50 mJ/cm² has no irradiance and the panel shows 0. After 50 % is
    // reported, 50 / 20 mW/cm² gives 2.5 s and 86.4 gives 4.32 s. In seconds the typed value goes
    // to the panel unchanged and the side label is empty. At 60 % no calibration row applies, so
    // the panel shows 0 again.
    for (const auto &c : cases) {
        if (c.lampPercent > 0) {
            lampReports(window, c.lampPercent);
        }
        unit->setCurrentIndex(unit->findText(QString::fromUtf8(c.unit)));
        edit->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(used->text(), QString::fromUtf8(c.used)) << c.unit << " " << c.typed;
        EXPECT_DOUBLE_EQ(panel->value(), c.panelS) << c.unit << " " << c.typed;
    }
}

// In mJ/cm² every row of the list shows the time of its own dose, and the line
// under the list says what the times are worked out at.
TEST(DoseUnits, EveryRowOfADosedListShowsItsTime)
{
    DosedWindow dosed(0);
    VELDRA &window = *dosed.window;
    auto *table = child<QTableWidget>(window, "maskTable");
    auto *unit = child<QComboBox>(window, "listUnitBox");
    auto *basis = child<QLabel>(window, "listUsedTime");
    ASSERT_TRUE(table && unit && basis);
    // Column 1's delegate works out the time shown for each dose. The cell itself keeps the dose,
    // as the last check confirms.
    auto *delegate = qobject_cast<UsedTimeDelegate *>(table->itemDelegateForColumn(1));
    ASSERT_NE(delegate, nullptr);
    const QStringList doses{"50", "60.5", "0.01"};
    table->setRowCount(doses.size());
    for (int row = 0; row < doses.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("m%1.bmp").arg(row)));
        table->setItem(row, 1, new QTableWidgetItem(doses[row]));
    }
    // Reads each row's shown time from the delegate for column 1.
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            texts << delegate->usedText(table->model()->index(row, 1));
        }
        return texts;
    };
    const struct
    {
        // As above, reports persist from one case to the next.
        int lampPercent; // 0: not reported yet
        const char *unit;
        QStringList times;
        const char *basis;
    } cases[] = {
        {0, "mJ/cm²", {"no irradiance", "no irradiance", "no irradiance"},
         "times unknown (the lamp has not reported its intensity)"},
        {50, "ms", {"", "", ""}, ""},
        {50, "mJ/cm²", {"2500 ms", "3025 ms", "1 ms"}, "times at 20 mW/cm² (panel)"},
        {60, "mJ/cm²", {"no irradiance", "no irradiance", "no irradiance"},
         "times unknown (no calibration row covers the panel's 60 %)"},
    };
    // At 50 % the times are 50 / 20 = 2.5 s, 60.5 / 20 = 3.025 s, and 0.01 / 20 = 0.5 ms, which is
    // shown as 1 ms. In ms the delegate and the line below the list show nothing extra.
    for (const auto &c : cases) {
        if (c.lampPercent > 0) {
            lampReports(window, c.lampPercent);
        }
        unit->setCurrentIndex(unit->findText(QString::fromUtf8(c.unit)));
        EXPECT_EQ(shown(), c.times) << c.lampPercent << " " << c.unit;
        EXPECT_EQ(basis->text(), QString::fromUtf8(c.basis)) << c.lampPercent << " " << c.unit;
    }
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("60.5")) << "the cell keeps the dose";
}

// The central plan of a dosed list shows doses with the times the panel's
// irradiance gives them, says so, and follows the lamp's reports.
TEST(DoseUnits, TheCentralPlanShowsDosesWithTheirTimes)
{
    DosedWindow dosed(0);
    VELDRA &window = *dosed.window;
    auto *table = child<QTableWidget>(window, "maskTable");
    auto *view = window.findChild<PlanView *>(QStringLiteral("planView"));
    ASSERT_TRUE(table && view);
    // The list tab is made current and the column count set to 2 before rows are added, so the
    // plan view rebuilds from this list.
    child<QTabWidget>(window, "tabWidget")->setCurrentIndex(0);
    child<QLineEdit>(window, "columnEdit")->setText(QStringLiteral("2"));
    table->setRowCount(2);
    for (int row = 0; row < 2; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("m%1.bmp").arg(row)));
        table->setItem(row, 1, new QTableWidgetItem(row == 0 ? "40" : "60.5"));
    }
    // Reads the first exposure of a spot. `at()` throws if the plan has fewer spots or exposures
    // than expected.
    const auto exposure = [view](int spot) {
        return view->picture().plan.spots.at(std::size_t(spot)).exposures.at(0);
    };
    // The list starts in ms, where 60.5 is not accepted as a time. The view's note names the
    // offending list row.
    EXPECT_TRUE(view->note().contains(QStringLiteral("the time of row 2 of the list")))
        << "in ms, 60.5 is no time: " << view->note().toStdString();

    auto *unit = child<QComboBox>(window, "listUnitBox");
    unit->setCurrentIndex(unit->findText(QStringLiteral("mJ/cm²")));
    // In mJ/cm² the plan takes 60.5 as a dose. Its time stays 0 until the lamp reports an
    // intensity.
    EXPECT_TRUE(view->note().isEmpty()) << view->note().toStdString();
    EXPECT_DOUBLE_EQ(exposure(1).doseMjCm2, 60.5);
    EXPECT_EQ(exposure(1).timeMs, 0);
    EXPECT_TRUE(view->picture().subtitle.contains(
        QStringLiteral("time unknown (the lamp has not reported its intensity)")))
        << view->picture().subtitle.toStdString();

    // At 50 % the times are 40 / 20 = 2000 ms and 60.5 / 20 = 3025 ms, which the subtitle totals
    // as 5025 ms.
    lampReports(window, 50);
    EXPECT_EQ(exposure(0).timeMs, 2000);
    EXPECT_EQ(exposure(1).timeMs, 3025);
    EXPECT_TRUE(view->picture().subtitle.contains(
        QStringLiteral("5025 ms in all at 20 mW/cm² (panel)")))
        << view->picture().subtitle.toStdString();

    lampReports(window, 60);
    EXPECT_EQ(exposure(1).timeMs, 0);
    EXPECT_TRUE(view->picture().subtitle.contains(
        QStringLiteral("time unknown (no calibration row covers the panel's 60 %)")))
        << view->picture().subtitle.toStdString();

    // With the cell changed to a whole number and the switch back on ms, the cells are read as
    // times again and carry no dose.
    table->item(1, 1)->setText(QStringLiteral("60"));
    unit->setCurrentIndex(unit->findText(QStringLiteral("ms")));
    EXPECT_FALSE(exposure(0).isDosed()) << "back to times";
    EXPECT_EQ(exposure(0).timeMs, 40);
    EXPECT_EQ(exposure(1).timeMs, 60);
}

// The curve chosen on the "Setting" tab is the one the Design tab's run takes
// its gray levels from, and none once cleared.
TEST(ResponseCurve, TheSettingTabsCurveIsTheDesignTabs)
{
    DosedWindow dosed(0);
    VELDRA &window = *dosed.window;
    auto *tab = window.findChild<DesignTab *>(QStringLiteral("designTab"));
    auto *group = window.findChild<ResponseCurveGroup *>(QStringLiteral("responseCurveGroup"));
    ASSERT_TRUE(tab && group);
    // No curve is loaded before one is chosen.
    EXPECT_TRUE(tab->texts().curve.isNull());
    // The curve file is written in the test's temporary configuration folder, so it is removed
    // along with it.
    QFile curve(dosed.config.filePath(QStringLiteral("resist.csv")));
    ASSERT_TRUE(curve.open(QIODevice::WriteOnly));
    curve.write("0,0\n128,0.7\n255,1\n");
    curve.close();
    // An empty returned string means the file was accepted. Its three rows become the Design tab's
    // three curve points, and the tab also records the file's path.
    ASSERT_EQ(group->chooseFile(curve.fileName()), QString());
    EXPECT_EQ(tab->texts().curve.points.size(), 3);
    EXPECT_EQ(tab->texts().curve.file, curve.fileName());
    group->clear();
    EXPECT_TRUE(tab->texts().curve.isNull());
}

// "Time (ms) :" of the Design tab has the same switch, its label names a dose,
// and the time beside a dose follows the lamp.
TEST(DoseUnits, TheDesignTabsTimeHasTheSwitch)
{
    DosedWindow dosed(0);
    VELDRA &window = *dosed.window;
    auto *tab = window.findChild<DesignTab *>(QStringLiteral("designTab"));
    ASSERT_NE(tab, nullptr);
    // The dose/time field is reached through the tab's accessor, and the `isAncestorOf` check
    // confirms it is laid out inside the tab.
    DoseTimeField *field = tab->doseTimeField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(tab->isAncestorOf(field));
    auto *unit = child<QComboBox>(*tab, "designUnitBox");
    auto *used = child<QLabel>(*tab, "designUsedTime");
    auto *edit = child<QLineEdit>(*tab, "designTimeEdit");
    ASSERT_TRUE(unit && used && edit);
    EXPECT_EQ(itemTexts(unit), (QStringList{"ms", "mJ/cm²"}));
    QLabel *label = nullptr;
    // Looks up the field's label through whichever form layout holds the field, rather than by
    // object name.
    for (QFormLayout *form : tab->findChildren<QFormLayout *>()) {
        if (form->labelForField(field) != nullptr) {
            label = qobject_cast<QLabel *>(form->labelForField(field));
        }
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Time (ms) :"));

    // Switching to mJ/cm² renames the label. Before any lamp report the dose has no time.
    unit->setCurrentIndex(unit->findText(QStringLiteral("mJ/cm²")));
    edit->setText(QStringLiteral("50"));
    EXPECT_EQ(label->text(), QStringLiteral("Dose (mJ/cm²) :"));
    EXPECT_EQ(used->text(), QStringLiteral("no irradiance"));
    // At 50 %, 50 / 20 mW/cm² = 2500 ms. The tab's texts then carry this time, worked out from the
    // dose. At 60 % the time is lost again.
    lampReports(window, 50);
    EXPECT_EQ(used->text(), QStringLiteral("2500 ms"));
    EXPECT_EQ(tab->texts().timeMs, QStringLiteral("2500"));
    EXPECT_TRUE(tab->texts().timeFromDose);
    lampReports(window, 60);
    EXPECT_EQ(used->text(), QStringLiteral("no irradiance"));
}

} // namespace
