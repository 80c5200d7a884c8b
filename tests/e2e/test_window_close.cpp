// The window's order of things on the virtual station: closing it in the
// middle of a run stops the run at once and asks about the job's changes not
// saved only once the run has ended (shutter closed, stage home); a board that
// does not open is said once the window is up, never in the middle of its
// construction while the lamp already answers.
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

using e2e::Station;

// When the first box of the application appeared, and its text.
class FirstBox : public QObject
{
public:
    FirstBox() { qApp->installEventFilter(this); }
    ~FirstBox() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (atUs == 0 && event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                atUs = e2e::nowUs();
                text = box->text();
            }
        }
        return false;
    }
    qint64 atUs = 0;
    QString text;
};

// Three spots of two masks of 300 ms each: the close comes at the first spot.
const QByteArray kJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 300}, {"mask": "masks/mask1.bmp", "time_ms": 300}],
    "grid": {"rows": 1, "columns": 3, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.3},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

TEST(WindowClose, ClosingDuringARunStopsItAtOnceAndAsksAboutTheChangesOnceItHasEnded)
{
    Station station;
    station.makeMasks(2);
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    e2e::writeFile(jobPath, kJob);
    VELDRA &window = station.window();
    ASSERT_TRUE(window.openJob(jobPath));
    window.show();
    // A change the run does not read: the job has changes not saved.
    station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.7"));
    ASSERT_TRUE(window.isWindowModified());
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1)); // the start-up close
    station.click("listActionButton");
    ASSERT_TRUE(testsupport::waitFor([&] { return e2e::masksShown(station) >= 1; }, 10000));

    FirstBox box;
    const qint64 closedUs = e2e::nowUs();
    window.close();
    ASSERT_TRUE(testsupport::waitFor([&] { return box.atUs != 0; }, 15000));
    EXPECT_TRUE(box.text.contains(QStringLiteral("changes that are not saved"))) << box.text.toStdString();

    // The close reached the lamp at once, nothing went up after it, and the
    // question came only after the lamp's close and the stage's way back.
    const qint64 closeUs = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), closedUs);
    ASSERT_GT(closeUs, 0);
    EXPECT_LT(closeUs - closedUs, 300000);
    EXPECT_EQ(e2e::masksShown(station, closedUs + 1000), 0) << "no mask after the close";
    EXPECT_GT(box.atUs, closeUs);
    e2e::expectLastMoveBackToOrigin(station);
    qint64 backUs = 0;
    for (const e2e::StageCall &call : station.stageCalls()) {
        if (call.call == QLatin1String("LSX_MoveAbs")) {
            backUs = call.us;
        }
    }
    ASSERT_GT(backUs, closedUs);
    EXPECT_GT(box.atUs, backUs) << "the stage was home before the question";
    // The station's catcher answered the question without a choice: the
    // window stays with its changes.
    ASSERT_TRUE(station.waitIdle());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isWindowModified());
}

// The board's open fails (told to, or a setting it cannot use) while the lamp
// answers at once: the window is built without a box, however the lamp's
// answers fall, and says the failure once it is shown. Several starts, since
// the lamp's answers come at their own moments.
TEST(WindowStart, ABoardThatDoesNotOpenIsSaidOnceTheWindowIsUp)
{
    struct Case
    {
        const char *name;
        bool boardOpens; // false: its open is told to fail
        QByteArray memoryMb;
    };
    const Case cases[] = {
        {"the board's open fails", false, {}},
        {"a board setting it cannot use", true, "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int start = 0; start < 4; ++start) {
            SCOPED_TRACE(start);
            e2e::StationOptions options;
            options.board = c.boardOpens;
            options.boardMemoryMb = c.memoryMb;
            Station station(options);
            VELDRA &window = station.window();
            // The lamp comes under control and acknowledges the start-up close.
            ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
            testsupport::waitFor([] { return false; }, 150);
            EXPECT_TRUE(window.boardOpenFailed());
            EXPECT_TRUE(station.messageBoxes().boxes.isEmpty()) << "no box before the window is up";
            window.show();
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return !station.messageBoxes().boxes.isEmpty(); }, 5000));
            testsupport::waitFor([] { return false; }, 100);
            ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
            EXPECT_EQ(station.messageBoxes().boxes.first().title, QStringLiteral("WLP_ADAPTER"));
            EXPECT_EQ(station.messageBoxes().boxes.first().text, QStringLiteral("OpenDev FAIL"));
        }
    }
}

} // namespace
