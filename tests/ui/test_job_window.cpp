// Jobs in the window: a job shown in the fields reads back as the same job and
// makes the same plan the window's own buttons would; the title marks changes;
// opening is all or nothing; a job saved and opened again is the same job.
#include "job/job_file.h"
#include "job/job_plan.h"
#include "job/list_units.h"
#include "run/plan_text.h"
#include "tests/job/job_fixture.h"
#include "tests/support/test_support.h"
#include "ui/veldra.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class JobWindow : public ::testing::Test
{
public:
    // A missing name is reported as a non-fatal failure, and null is still returned to the caller.
    template <typename T> T *child(const char *name)
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The plan the window's own action button would build from the fields as
    // they stand (the times as typed, the grid as the run reads it).
    QString windowPlanText(job::Action action)
    {
        run::GridInputs grid;
        // Only List and Single have their own run action; every other job action is mapped to
        // Preview.
        const run::Action runAction = action == job::Action::List     ? run::Action::List
                                      : action == job::Action::Single ? run::Action::Single
                                                                      : run::Action::Preview;
        // The grid is read exactly as the run reads it for this action; a refusal becomes a marker
        // text, so the plan comparison fails visibly instead of stopping.
        if (!window.readGridFields(runAction, grid)) {
            return QStringLiteral("grid refused");
        }
        run::ExposurePlan plan;
        if (action == job::Action::List) {
            auto *table = child<QTableWidget>("maskTable");
            QStringList paths;
            QVector<int> times;
            // Rebuilds the list from the table: each path is taken from column 0's UserRole data
            // rather than its shown text, and each time from column 1's text as an integer.
            for (int row = 0; row < table->rowCount(); ++row) {
                paths << table->item(row, 0)->data(Qt::UserRole).toString();
                times << table->item(row, 1)->text().toInt();
            }
            plan = run::listPlan(paths, times, grid, child<QCheckBox>("oneSpotBox")->isChecked());
        } else if (action == job::Action::Single) {
            // The single plan takes the mask path as typed and the shutter time as the window
            // converts it to milliseconds.
            plan = run::singlePlan(child<QLineEdit>("maskPathEdit")->text(), window.shutterTimeMs(),
                                   grid);
        } else {
            plan = run::previewPlan(grid);
        }
        // The same planText argument is used for the job's own plan below, so both texts are
        // written alike.
        return run::planText(plan, 10.0);
    }

    testsupport::ScopedWorkDir workDir;
    testsupport::NoInstruments noInstruments;
    jobtest::JobFolder folder;
    VELDRA window;
};

TEST_F(JobWindow, AJobShownInTheFieldsReadsBackTheSameAndPlansAsTheButtonsWould)
{
    struct Case
    {
        const char *name;
        job::Action action;
        std::function<void(job::Job &)> change;
    };
    const Case cases[] = {
        {"list", job::Action::List, [](job::Job &) {}},
        {"list, one row, whole steps", job::Action::List,
         [](job::Job &j) {
             j.list.resize(1);
             j.listOnOneSpot = false;
             j.grid = {2, 5, 3, 1, 0, {}};
         }},
        {"list, fine steps and a long wait", job::Action::List,
         [](job::Job &j) { j.grid = {2, 2, 0.001, 12.345, 2.5, {}}; }},
        {"single", job::Action::Single, [](job::Job &) {}},
        {"single, 1 ms", job::Action::Single, [](job::Job &j) { j.single.exposure.timeMs = 1; }},
        {"single, 7 ms", job::Action::Single, [](job::Job &j) { j.single.exposure.timeMs = 7; }},
        {"single, 35 ms", job::Action::Single, [](job::Job &j) { j.single.exposure.timeMs = 35; }},
        {"single, 1001 ms", job::Action::Single,
         [](job::Job &j) { j.single.exposure.timeMs = 1001; }},
        {"single, 123457 ms", job::Action::Single,
         [](job::Job &j) { j.single.exposure.timeMs = 123457; }},
        {"preview", job::Action::Preview, [](job::Job &j) { j.grid = {4, 3, 0.1, 0.3, 0.0015, {}}; }},
    };
    // One window serves every case, so each showJob must replace everything the case before it
    // left in the fields.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, c.action, false);
        c.change(j);
        window.showJob(j, folder.jobPath(), QStringLiteral("0"));
        // The fields must give back exactly the job shown, including the changed part.
        EXPECT_EQ(window.jobFromFields(), j);
        const job::JobPlan jobPlan = job::planOfJob(j);
        // A plan that failed has no text worth comparing, so the case stops here with the reason.
        ASSERT_TRUE(jobPlan.ok) << jobPlan.why.toStdString();
        // The plan built from the job and the plan the window's buttons would build must print the
        // same.
        EXPECT_EQ(windowPlanText(c.action), run::planText(jobPlan.plan, 10.0));
    }
}

// Every field change is tried for all five actions, by time and by dose, on the same window.
TEST_F(JobWindow, EverySettingChangedReadsBackFromTheFields)
{
    for (job::Action action : {job::Action::List, job::Action::Single, job::Action::Preview,
                               job::Action::Design, job::Action::DoseSeries}) {
        for (bool byDose : {false, true}) {
            for (const jobtest::FieldChange &change : jobtest::everyFieldChange(folder)) {
                SCOPED_TRACE(job::actionText(action).toStdString() + (byDose ? ", dose, " : ", ") +
                             change.key);
                job::Job j = jobtest::fullJob(folder, action, byDose);
                change.change(j);
                // A change that mixes units in the list cannot be shown under one switch, so it is
                // written to a file and must be refused on opening instead.
                if (!job::listUnitProblems(j).isEmpty()) {
                    // One switch for the whole list: a list of times and doses
                    // is not opened, and the fields keep what they had.
                    const job::Job before = window.jobFromFields();
                    ASSERT_TRUE(job::writeJobFile(j, folder.file("mixed.veldra-job")).ok);
                    EXPECT_FALSE(window.openJob(folder.file("mixed.veldra-job")));
                    EXPECT_EQ(window.jobFromFields(), before);
                    continue;
                }
                // Every other change must read back from the fields unchanged.
                window.showJob(j, folder.jobPath(), QStringLiteral("0"));
                EXPECT_EQ(window.jobFromFields(), j);
            }
        }
    }
}

TEST_F(JobWindow, TheTitleNamesTheJobAndMarksEveryChange)
{
    struct Edit
    {
        const char *name;
        std::function<void(JobWindow &)> edit;
        // An empty std::function converts to false, which skips the undo step.
        std::function<void(JobWindow &)> undo; // null: no way back
    };
    const Edit edits[] = {
        {"rows", [](JobWindow &t) { t.child<QLineEdit>("rowEdit")->setText("9"); },
         [](JobWindow &t) { t.child<QLineEdit>("rowEdit")->setText("3"); }},
        {"wait", [](JobWindow &t) { t.child<QLineEdit>("interMovingEdit")->setText("7"); }, {}},
        {"a list time",
         [](JobWindow &t) { t.child<QTableWidget>("maskTable")->item(0, 1)->setText("121"); },
         [](JobWindow &t) { t.child<QTableWidget>("maskTable")->item(0, 1)->setText("120"); }},
        {"a list row removed", [](JobWindow &t) { t.child<QTableWidget>("maskTable")->removeRow(1); },
         {}},
        {"shutter time", [](JobWindow &t) { t.child<QLineEdit>("shutterTimeEdit")->setText("0.8"); },
         {}},
        {"NS flip", [](JobWindow &t) { t.child<QCheckBox>("nsFlipBox")->setChecked(false); },
         [](JobWindow &t) { t.child<QCheckBox>("nsFlipBox")->setChecked(true); }},
        {"one spot", [](JobWindow &t) { t.child<QCheckBox>("oneSpotBox")->setChecked(false); }, {}},
        {"UV port", [](JobWindow &t) { t.child<QComboBox>("uvPortBox")->setCurrentText("COM2"); },
         {}},
        {"the tab", [](JobWindow &t) { t.child<QTabWidget>("tabWidget")->setCurrentIndex(1); },
         [](JobWindow &t) { t.child<QTabWidget>("tabWidget")->setCurrentIndex(0); }},
        {"the design's pitch X",
         [](JobWindow &t) { t.child<QLineEdit>("designPitchXEdit")->setText("3"); },
         [](JobWindow &t) { t.child<QLineEdit>("designPitchXEdit")->setText("2.5"); }},
        {"the design's seam",
         [](JobWindow &t) { t.child<QComboBox>("designSeamBox")->setCurrentIndex(0); },
         [](JobWindow &t) { t.child<QComboBox>("designSeamBox")->setCurrentIndex(1); }},
        {"the series' first dose",
         [](JobWindow &t) { t.child<QLineEdit>("firstDose")->setText("43"); },
         [](JobWindow &t) { t.child<QLineEdit>("firstDose")->setText("42.5"); }},
        {"the series' label", [](JobWindow &t) { t.child<QCheckBox>("labelDose")->setChecked(false); },
         [](JobWindow &t) { t.child<QCheckBox>("labelDose")->setChecked(true); }},
    };
    const job::Job j = jobtest::fullJob(folder, job::Action::List, false);
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        // Showing the job again at the start of each edit clears the modified mark left by the
        // previous edit.
        window.showJob(j, folder.jobPath(), QStringLiteral("0"));
        // "[*]" is Qt's placeholder in the title where the modified mark appears.
        EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("job.veldra-job[*]")))
            << window.windowTitle().toStdString();
        EXPECT_FALSE(window.isWindowModified());
        e.edit(*this);
        EXPECT_TRUE(window.isWindowModified());
        if (e.undo) {
            e.undo(*this);
            // Setting a field back to the job's own value clears the mark, so being modified is
            // judged against the job, not against whether any edit happened.
            EXPECT_FALSE(window.isWindowModified()) << "back as the job has it";
        }
    }
}

// A design or dose series job opens on its own tab, its settings in the tab's
// fields as the operator would have typed them.
TEST_F(JobWindow, ADesignOrDoseSeriesJobOpensOnItsTabWithItsSettings)
{
    struct Shown
    {
        const char *widget;
        QString text;
    };
    struct Case
    {
        job::Action action;
        const char *tab;
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        {job::Action::Design,
         "designTab",
         {{"designPathEdit", QDir::toNativeSeparators(folder.file("design.png"))},
          {"designPitchXEdit", "2.5"},
          {"designPitchYEdit", "1.75"},
          {"designOverlapEdit", "16"},
          {"designTimeEdit", "80"}, // asked by dose: the dose, under its switch
          {"designUnitBox", "mJ/cm²"},
          {"designSeamBox", "interleaved"},
          {"designFieldBox", "1024 × 768"}}},
        {job::Action::DoseSeries,
         "doseSeriesTab",
         {{"doseSeriesMask", folder.file("series.bmp")},
          {"firstDose", "42.5"},
          {"doseStep", "1.2"},
          {"stepKind", "multiply"},
          {"doseAlong", "walking order"},
          {"labelCorner", "top right"},
          {"labelHeight", "24"},
          // 42.5 × 1.2^11 at the twelfth spot of the 3 × 4 grid.
          {"doseSeriesText", "12 spots from 42.5 to 315.8 mJ/cm²."}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        // Each case starts from the same list job, so the result does not depend on the tab the
        // previous case left.
        window.showJob(jobtest::fullJob(folder, job::Action::List, false), folder.jobPath(),
                       QStringLiteral("0"));
        window.showJob(jobtest::fullJob(folder, c.action, false), folder.jobPath(),
                       QStringLiteral("0"));
        EXPECT_EQ(child<QTabWidget>("tabWidget")->currentWidget(), child<QWidget>(c.tab));
        for (const Shown &s : c.shown) {
            SCOPED_TRACE(s.widget);
            // A widget that is neither a line edit, a combo box nor a label leaves the text empty,
            // and the comparison fails.
            QWidget *w = child<QWidget>(s.widget);
            ASSERT_NE(w, nullptr);
            QString text;
            if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                text = edit->text();
            } else if (auto *box = qobject_cast<QComboBox *>(w)) {
                text = box->currentText();
            } else if (auto *label = qobject_cast<QLabel *>(w)) {
                text = label->text();
            }
            EXPECT_EQ(text, s.text);
        }
        EXPECT_TRUE(child<QCheckBox>("labelDose")->isChecked());
        // The action read from the fields follows the tab that was opened.
        EXPECT_EQ(window.jobFromFields().action, c.action);
    }
}

TEST_F(JobWindow, ASavedJobOpensAsTheSameJob)
{
    for (job::Action action : {job::Action::List, job::Action::Single, job::Action::Preview}) {
        SCOPED_TRACE(job::actionText(action).toStdString());
        const job::Job j = jobtest::fullJob(folder, action, false);
        // The job is shown under a different path, so after saving, the window's path must have
        // moved to the saved one.
        window.showJob(j, folder.file("shown.veldra-job"), QStringLiteral("0"));
        ASSERT_TRUE(window.saveJob(folder.jobPath()));
        EXPECT_EQ(window.jobPath(), folder.jobPath());
        EXPECT_FALSE(window.isWindowModified());
        // A different job by dose under another path fills the fields, so reopening must replace
        // all of it.
        window.showJob(jobtest::fullJob(folder, job::Action::Preview, true),
                       folder.file("other.veldra-job"), QStringLiteral("0"));
        ASSERT_TRUE(window.openJob(folder.jobPath()));
        EXPECT_EQ(window.jobFromFields(), j);
        EXPECT_EQ(window.jobPath(), folder.jobPath());
    }
}

TEST_F(JobWindow, AJobWithProblemsIsNotOpenedAndAllOfThemAreNamed)
{
    struct Broken
    {
        const char *name;
        QByteArray text;
        // Each entry only has to appear somewhere in the one message box.
        QStringList problems; // each in the one box
    };
    const Broken broken[] = {
        {"not JSON", "{\"format\": ", {"JSON"}},
        {"another format", R"({"format": "other", "version": 1})", {"format"}},
        {"a newer version", R"({"format": "veldra-job", "version": 2})", {"version"}},
        {"values of the wrong kind and a missing mask",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 100}],
             "grid": {"rows": "2"}, "flips": {"ns": 1}})",
         {"list[0].mask", "grid.rows", "flips.ns"}},
    };
    const job::Job shown = jobtest::fullJob(folder, job::Action::Single, false);
    window.showJob(shown, folder.jobPath(), QStringLiteral("0"));
    const QString brokenPath = folder.file("broken.veldra-job");
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.name);
        {
            QFile f(brokenPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(b.text);
        }
        noInstruments.boxes.boxes.clear();
        EXPECT_FALSE(window.openJob(brokenPath));
        // The box may be raised after openJob returns, hence the wait until one is recorded.
        ASSERT_TRUE(testsupport::waitFor([&] { return !noInstruments.boxes.boxes.isEmpty(); },
                                         5000));
        // Exactly one box for all of a file's problems, not one box for each.
        ASSERT_EQ(noInstruments.boxes.boxes.size(), 1);
        const QString text = noInstruments.boxes.boxes.first().text;
        EXPECT_TRUE(text.contains(QStringLiteral("was not opened"))) << text.toStdString();
        for (const QString &p : b.problems) {
            EXPECT_TRUE(text.contains(p)) << p.toStdString() << " not in " << text.toStdString();
        }
        // A refused file leaves both the fields and the job path as they were.
        EXPECT_EQ(window.jobFromFields(), shown) << "the fields stay as they were";
        EXPECT_EQ(window.jobPath(), folder.jobPath());
    }
    // Where nobody answers a box, no box is shown.
    window.setNoBoxes(true);
    noInstruments.boxes.boxes.clear();
    EXPECT_FALSE(window.openJob(brokenPath));
    // Lets any queued box appear before the list is checked for none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(noInstruments.boxes.boxes.isEmpty());
}

// A question left without an answer (closed as Escape would) keeps the window
// open with its changes.
TEST_F(JobWindow, ClosingWithChangesNotSavedAsksFirst)
{
    struct Case
    {
        const char *name;
        bool edit;
        bool noBoxes;
        int questions;
        bool staysOpen;
    };
    const Case cases[] = {
        {"nothing changed", false, false, 0, false},
        {"a field changed", true, false, 1, true},
        {"a field changed, nobody to ask", true, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own window, so a window left open by one case does not affect the
        // next.
        VELDRA closing;
        closing.setNoBoxes(c.noBoxes);
        closing.showJob(jobtest::fullJob(folder, job::Action::List, false), folder.jobPath(),
                        QStringLiteral("0"));
        closing.show();
        // The missing board is said once the window is up: its box first.
        QCoreApplication::processEvents();
        if (c.edit) {
            closing.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("8"));
        }
        // Cleared after the missing board's box, so only what closing brings is counted.
        noInstruments.boxes.boxes.clear();
        closing.close();
        QCoreApplication::processEvents();
        ASSERT_EQ(noInstruments.boxes.boxes.size(), c.questions);
        if (c.questions > 0) {
            EXPECT_TRUE(noInstruments.boxes.boxes.first().text.contains(
                QStringLiteral("changes that are not saved")));
        }
        // With changes, the question left unanswered keeps the window open; with nobody to ask,
        // the window closes without asking and its changes stay unsaved.
        EXPECT_EQ(closing.isVisible(), c.staysOpen);
        EXPECT_EQ(closing.isWindowModified(), c.edit);
    }
}

// Opening another job over changes not saved asks first, as closing does
// (it discarded them): "Cancel" keeps the fields and their job, "Discard"
// opens the other, "Save" saves them into their job and then opens the other.
// A job without changes opens without a question.
TEST(JobWindowChanges, OpeningAnotherJobOverChangesNotSavedAsksFirst)
{
    struct Case
    {
        const char *name;
        QMessageBox::StandardButton answer;
        bool opens;
        int savedRows; // the first job's rows on disk afterwards
    };
    const Case cases[] = {
        {"cancel keeps the fields", QMessageBox::Cancel, false, 3},
        {"discard opens the other", QMessageBox::Discard, true, 3},
        {"save saves them, then opens the other", QMessageBox::Save, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Not the fixture: each case makes its own work dir, folder and window, so the question
        // comes only from this case's edit.
        testsupport::ScopedWorkDir workDir;
        // No box answers by itself here (the window is not shown, so the
        // missing board says nothing): only this test's answer.
        QDir().mkpath(QStringLiteral("ports"));
        // Links named COM1 to COM8 whose target does not exist.
        for (int n = 1; n <= 8; ++n) {
            QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                        QStringLiteral("ports/COM%1").arg(n));
        }
        jobtest::JobFolder folder;
        job::Job first = jobtest::fullJob(folder, job::Action::List, false);
        // Three rows on disk, so a count of 8 afterwards can only come from saving the edited
        // field.
        first.grid.rows = 3;
        const QString firstPath = folder.jobPath();
        const QString otherPath = folder.file(QStringLiteral("other.veldra-job"));
        ASSERT_TRUE(job::writeJobFile(first, firstPath).ok);
        ASSERT_TRUE(job::writeJobFile(jobtest::fullJob(folder, job::Action::Single, false), otherPath).ok);

        QStringList questions;
        QTimer answer;
        // Every 2 ms, any modal message box is recorded and answered with the case's button; the
        // timer keeps running, so each box raised is answered and counted.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                questions << box->text();
                box->button(c.answer)->click();
            }
        });
        answer.start(2);
        VELDRA window;
        // The timer must already be running, since a modal box would block here until answered.
        ASSERT_TRUE(window.openJob(firstPath));
        EXPECT_TRUE(questions.isEmpty()) << "nothing changed yet";
        window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("8"));

        // openJob tells whether the other job replaced the first.
        EXPECT_EQ(window.openJob(otherPath), c.opens);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains(QStringLiteral("Save them before opening another job?")))
            << questions[0].toStdString();
        // Compared as QFileInfo so that two spellings of the same path count as equal.
        EXPECT_EQ(QFileInfo(window.jobPath()), QFileInfo(c.opens ? otherPath : firstPath));
        // A freshly opened job is unmodified; after Cancel, the edit is still pending.
        EXPECT_EQ(window.isWindowModified(), !c.opens);
        if (!c.opens) {
            EXPECT_EQ(window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->text(),
                      QStringLiteral("8"));
        }
        // Read from disk: only Save writes the edited 8 rows into the first job's file.
        EXPECT_EQ(job::readJobFile(firstPath).job.grid.rows, c.savedRows);
    }
}

// "Open recent": the jobs opened or saved last, the most recent first, six at
// the most; one whose file is gone is refused and leaves the list, one that
// does not open for another reason stays (it can be mended).
// Each input that takes a time or a dose opens with its unit switch set to
// what the job holds there and its field filled, and is saved in that unit
// alone: a dose under "dose_mj_cm2" with no time, a time under "time_ms".
TEST_F(JobWindow, EachSwitchOpensAsTheJobHoldsItsInputAndSavesInItsUnit)
{
    struct Case
    {
        const char *name;
        job::Action action;
        bool byDose;
        const char *unitBox;
        const char *unit; // the switch's text
        std::function<QString(JobWindow &)> shown;
        QString expectedShown;
        std::function<QJsonObject(const QJsonObject &)> saved; // the input's object in the file
        double savedValue; // its dose_mj_cm2 or time_ms
    };
    // Each helper returns a small accessor, so the table below names what to check instead of
    // repeating lambdas.
    const auto cell = [](int row) {
        return [row](JobWindow &t) { return t.child<QTableWidget>("maskTable")->item(row, 1)->text(); };
    };
    const auto edit = [](const char *name) {
        return [name](JobWindow &t) { return t.child<QLineEdit>(name)->text(); };
    };
    const auto listRow = [](int row) {
        return [row](const QJsonObject &top) { return top["list"].toArray()[row].toObject(); };
    };
    const auto part = [](const char *key) {
        return [key](const QJsonObject &top) { return top[key].toObject(); };
    };
    // For "KE-SL time", the field in seconds shows 0.75, and the file keeps it as time_ms 750.
    const Case cases[] = {
        {"list of doses", job::Action::List, true, "listUnitBox", "mJ/cm²", cell(0), "35.5",
         listRow(0), 35.5},
        {"list of doses, a small one", job::Action::List, true, "listUnitBox", "mJ/cm²", cell(2),
         "0.25", listRow(2), 0.25},
        {"list of times", job::Action::List, false, "listUnitBox", "ms", cell(0), "120",
         listRow(0), 120},
        {"KE-SL dose", job::Action::Single, true, "shutterUnitBox", "mJ/cm²",
         edit("shutterTimeEdit"), "12", part("single"), 12},
        {"KE-SL time", job::Action::Single, false, "shutterUnitBox", "s", edit("shutterTimeEdit"),
         "0.75", part("single"), 750},
        {"design dose", job::Action::Design, true, "designUnitBox", "mJ/cm²",
         edit("designTimeEdit"), "80", part("design"), 80},
        {"design time", job::Action::Design, false, "designUnitBox", "ms", edit("designTimeEdit"),
         "333", part("design"), 333},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, c.action, c.byDose);
        // An exposure by time of 333 with no dose, the first member being the by-dose flag as read
        // further below.
        if (c.action == job::Action::Design && !c.byDose) {
            j.design.exposure = {false, 333, 0};
        }
        window.showJob(j, folder.file("shown.veldra-job"), QStringLiteral("0"));
        // fromUtf8 because the unit literal holds the non-ASCII "²".
        EXPECT_EQ(child<QComboBox>(c.unitBox)->currentText(), QString::fromUtf8(c.unit));
        EXPECT_EQ(c.shown(*this), c.expectedShown);
        EXPECT_EQ(window.jobFromFields(), j);
        if (c.action == job::Action::List) {
            EXPECT_EQ(child<QTableWidget>("maskTable")->horizontalHeaderItem(1)->text(),
                      c.byDose ? QStringLiteral("Dose (mJ/cm²)") : QStringLiteral("Time (ms)"));
        }

        // The file is then read as raw JSON to check that only one of the two keys was written.
        ASSERT_TRUE(window.saveJob(folder.jobPath()));
        QFile file(folder.jobPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject input = c.saved(QJsonDocument::fromJson(file.readAll()).object());
        EXPECT_EQ(input.contains("dose_mj_cm2"), c.byDose);
        EXPECT_EQ(input.contains("time_ms"), !c.byDose);
        EXPECT_EQ(c.byDose ? input["dose_mj_cm2"].toDouble() : input["time_ms"].toDouble(),
                  c.savedValue);

        // Another job in between: the switch goes back and forth as jobs say.
        job::Job other = jobtest::fullJob(folder, c.action, !c.byDose);
        // The design exposure is flipped too, so for a design case the switch must also move to
        // the other unit.
        other.design.exposure = c.byDose ? job::Exposure{false, 333, 0} : job::Exposure{true, 0, 80};
        window.showJob(other, folder.file("other.veldra-job"), QStringLiteral("0"));
        // The switch moved away, so finding it back after opening proves it came from the file.
        EXPECT_NE(child<QComboBox>(c.unitBox)->currentText(), QString::fromUtf8(c.unit));
        ASSERT_TRUE(window.openJob(folder.jobPath()));
        EXPECT_EQ(window.jobFromFields(), j);
        EXPECT_EQ(child<QComboBox>(c.unitBox)->currentText(), QString::fromUtf8(c.unit));
    }
}

// What the operator types under a switch on "mJ/cm²" is a dose, and the
// switch alone changes the job: 50 mJ/cm² is not 50 s.
TEST_F(JobWindow, AnInputTypedUnderTheDoseSwitchIsReadAsADose)
{
    struct Case
    {
        const char *name;
        const char *unitBox;
        std::function<void(JobWindow &)> type;
        std::function<job::Exposure(const job::Job &)> read;
        job::Exposure expected;
    };
    const auto typeCells = [](const char *text) {
        // Types the same text into every row of the list.
        return [text](JobWindow &t) {
            auto *table = t.child<QTableWidget>("maskTable");
            for (int row = 0; row < table->rowCount(); ++row) {
                table->item(row, 1)->setText(QString::fromLatin1(text));
            }
        };
    };
    const auto typeEdit = [](const char *name, const char *text) {
        return [name, text](JobWindow &t) { t.child<QLineEdit>(name)->setText(QString::fromLatin1(text)); };
    };
    const auto row = [](int r) { return [r](const job::Job &j) { return j.list.at(r).exposure; }; };
    const Case cases[] = {
        {"list rows", "listUnitBox", typeCells("40"), row(0), {true, 0, 40}},
        {"list rows, the last", "listUnitBox", typeCells("2.5"), row(2), {true, 0, 2.5}},
        {"list, the switch alone", "listUnitBox", [](JobWindow &) {}, row(0), {true, 0, 120}},
        {"KE-SL", "shutterUnitBox", typeEdit("shutterTimeEdit", "50"),
         [](const job::Job &j) { return j.single.exposure; }, {true, 0, 50}},
        {"KE-SL, the switch alone", "shutterUnitBox", [](JobWindow &) {},
         [](const job::Job &j) { return j.single.exposure; }, {true, 0, 0.75}},
        {"design", "designUnitBox", typeEdit("designTimeEdit", "30"),
         [](const job::Job &j) { return j.design.exposure; }, {true, 0, 30}},
    };
    // A list job with the design exposure also by time, so all three switches start on the time
    // unit.
    job::Job timed = jobtest::fullJob(folder, job::Action::List, false);
    timed.design.exposure = {false, 333, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.showJob(timed, folder.jobPath(), QStringLiteral("0"));
        EXPECT_FALSE(window.isWindowModified());
        auto *unit = child<QComboBox>(c.unitBox);
        // Chosen by text, since the dose entry's index is not assumed.
        unit->setCurrentIndex(unit->findText(QStringLiteral("mJ/cm²")));
        // The switch alone marks the window as modified, before anything is typed.
        EXPECT_TRUE(window.isWindowModified()) << "the switch is a change of the job";
        c.type(*this);
        const job::Job read = window.jobFromFields();
        // With "the switch alone", the numbers already there become doses: row 0's 120 becomes 120
        // mJ/cm², and the shutter field's 0.75 (seconds of the 750 ms time) becomes 0.75 mJ/cm².
        EXPECT_EQ(c.read(read), c.expected);
        // The rest of the job is as it was.
        job::Job rest = read;
        rest.list = timed.list;
        rest.single = timed.single;
        rest.design.exposure = timed.design.exposure;
        EXPECT_EQ(rest, timed);
        // Switched back, the same numbers are times again.
        unit->setCurrentIndex(0);
        EXPECT_FALSE(c.read(window.jobFromFields()).byDose);
    }
}

// A list whose rows mix times and doses cannot stand under one switch: its
// rows are named in the one box, beside every other problem of the file.
TEST_F(JobWindow, AListOfTimesAndDosesIsRefusedWithEveryOtherProblem)
{
    const job::Job shown = jobtest::fullJob(folder, job::Action::Single, false);
    window.showJob(shown, folder.jobPath(), QStringLiteral("0"));
    const QString path = folder.file("mixed.veldra-job");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Row 1 is a dose, row 2 a time and row 3 a dose with a missing mask, and grid.rows is a
        // string; the message counts rows from 1, so the third row is list[2].
        f.write(R"({"format": "veldra-job", "version": 1, "action": "list",
            "list": [{"mask": "masks/a.bmp", "dose_mj_cm2": 40}, {"mask": "masks/a.bmp", "time_ms": 5},
                     {"mask": "masks/gone.bmp", "dose_mj_cm2": 4}], "grid": {"rows": "2"}})");
    }
    noInstruments.boxes.boxes.clear();
    EXPECT_FALSE(window.openJob(path));
    ASSERT_TRUE(testsupport::waitFor([&] { return !noInstruments.boxes.boxes.isEmpty(); }, 5000));
    ASSERT_EQ(noInstruments.boxes.boxes.size(), 1);
    const QString text = noInstruments.boxes.boxes.first().text;
    // All four problems must share the one box.
    for (const char *part : {"was not opened", "list[2].mask", "grid.rows",
                             "list: dose_mj_cm2 in rows 1, 3 and time_ms in row 2"}) {
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " not in " << text.toStdString();
    }
    EXPECT_EQ(window.jobFromFields(), shown);
    EXPECT_EQ(window.jobPath(), folder.jobPath());
}

// The "Setting" tab's timing tolerance is kept from one start to the next,
// and a job's own replaces it when the job is opened (and is saved with it).
TEST_F(JobWindow, TheTimingToleranceIsKeptAndTakenFromTheJob)
{
    QTemporaryDir settingsFolder;
    // The user-scope native settings path is pointed at a temporary folder for what follows.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    auto *percent = child<QLineEdit>("tolerancePercentEdit");
    auto *ms = child<QLineEdit>("toleranceMsEdit");
    ASSERT_NE(percent, nullptr);
    ASSERT_NE(ms, nullptr);
    // Written through QLocale so that the decimal separator matches what the field reads.
    percent->setText(QLocale().toString(2.5));
    // setText does not emit editingFinished, so it is emitted by hand to have the value kept.
    emit percent->editingFinished();
    ms->setText(QLocale().toString(0.25));
    emit ms->editingFinished();
    {
        // A second window built now reads back what the first one kept.
        VELDRA next;
        EXPECT_EQ(next.findChild<QLineEdit *>(QStringLiteral("tolerancePercentEdit"))->text(),
                  QLocale().toString(2.5));
        EXPECT_EQ(next.findChild<QLineEdit *>(QStringLiteral("toleranceMsEdit"))->text(),
                  QLocale().toString(0.25));
    }
    job::Job j = jobtest::fullJob(folder, job::Action::List, false);
    j.timing = {3, 1.5, {}};
    ASSERT_TRUE(job::writeJobFile(j, folder.jobPath()).ok);
    ASSERT_TRUE(window.openJob(folder.jobPath()));
    // Opening the job replaces the kept tolerance with the job's own.
    EXPECT_EQ(percent->text(), QLocale().toString(3));
    EXPECT_EQ(ms->text(), QLocale().toString(1.5));
    EXPECT_EQ(window.jobFromFields().timing, j.timing);
}

TEST_F(JobWindow, OpenRecentListsTheLastJobsAndDropsOneThatIsGone)
{
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QStringList jobs;
    for (int i = 0; i < 8; ++i) {
        job::Job j = jobtest::fullJob(folder, job::Action::List, false);
        // The row count 1 to 8 tells the jobs apart once one is opened.
        j.grid.rows = i + 1;
        jobs << folder.file(QStringLiteral("job%1.veldra-job").arg(i));
        ASSERT_TRUE(job::writeJobFile(j, jobs.last()).ok);
    }
    const auto openThroughDialog = [this](const QString &path) {
        FileDialogs dialogs;
        dialogs.openFileName = [path](QWidget *, const QString &, const QString &,
                                      const QString &) { return path; };
        window.setFileDialogs(dialogs);
        child<QAction>("openJobAction")->trigger();
    };
    QMenu *menu = child<QMenu>("recentJobsMenu");
    ASSERT_NE(menu, nullptr);
    const auto recent = [menu] {
        // aboutToShow is emitted by hand so the menu rebuilds its entries; disabled entries are
        // marked "(off) ".
        emit menu->aboutToShow();
        QStringList texts;
        for (const QAction *a : menu->actions()) {
            texts << (a->isEnabled() ? a->text() : QStringLiteral("(off) ") + a->text());
        }
        return texts;
    };
    const auto native = [&jobs](std::initializer_list<int> indexes) {
        QStringList texts;
        for (int i : indexes) {
            texts << QDir::toNativeSeparators(jobs[i]);
        }
        return texts;
    };
    // Refreshes the menu, then triggers the entry showing this path, and reports whether one was
    // found.
    const auto choose = [menu, &recent](const QString &path) {
        recent();
        for (QAction *a : menu->actions()) {
            if (a->text() == QDir::toNativeSeparators(path)) {
                a->trigger();
                return true;
            }
        }
        return false;
    };

    EXPECT_EQ(recent(), QStringList{"(off) No recent job"});
    for (const QString &path : jobs) {
        openThroughDialog(path);
    }
    EXPECT_EQ(window.jobPath(), jobs[7]);
    // Eight jobs opened, six kept, the most recent first: jobs 7 down to 2.
    EXPECT_EQ(recent(), native({7, 6, 5, 4, 3, 2}));

    // Opened again from the menu: to the top, and its job in the fields.
    ASSERT_TRUE(choose(jobs[4]));
    EXPECT_EQ(window.jobPath(), jobs[4]);
    // jobs[4] was written with 5 rows.
    EXPECT_EQ(window.jobFromFields().grid.rows, 5);
    EXPECT_EQ(recent(), native({4, 7, 6, 5, 3, 2}));

    // Saved under a new name through "Save job as…".
    const QString saved = folder.file(QStringLiteral("saved.veldra-job"));
    QTimer answer;
    // The timer polls for the modal save dialog, stops itself and accepts the given name; it is
    // started before the trigger because the dialog blocks until answered.
    QObject::connect(&answer, &QTimer::timeout, [&answer, &saved] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            dialog->selectFile(saved);
            static_cast<QDialog *>(dialog)->accept(); // as "Save" does
        }
    });
    answer.start(5);
    child<QAction>("saveJobAsAction")->trigger();
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(window.jobPath(), saved);
    // The saved name goes to the top, and the list of six drops job 2 at the bottom.
    EXPECT_EQ(recent(), QStringList{QDir::toNativeSeparators(saved)} + native({4, 7, 6, 5, 3}));

    // A file that does not open but is there stays; one that is gone goes.
    struct Refused
    {
        const char *name;
        int job;
        std::function<void(const QString &)> spoil;
        bool staysListed;
    };
    const Refused refused[] = {
        {"not a job any more", 6,
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Cuts the file to text that does not parse as JSON, while the file itself stays.
             f.write("{\"format\": ");
         },
         true},
        {"gone", 7, [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, false},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        r.spoil(jobs[r.job]);
        const QStringList before = recent();
        noInstruments.boxes.boxes.clear();
        ASSERT_TRUE(choose(jobs[r.job]));
        ASSERT_TRUE(testsupport::waitFor([&] { return !noInstruments.boxes.boxes.isEmpty(); },
                                         5000));
        EXPECT_TRUE(noInstruments.boxes.boxes.first().text.contains(QStringLiteral("was not opened")));
        // The open job stays the one saved above.
        EXPECT_EQ(window.jobPath(), saved) << "the open job stays";
        QStringList after = before;
        if (!r.staysListed) {
            after.removeAll(QDir::toNativeSeparators(jobs[r.job]));
        }
        EXPECT_EQ(recent(), after);
    }
}

} // namespace
