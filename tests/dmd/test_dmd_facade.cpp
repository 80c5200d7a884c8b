// The DMD facade on the virtual board: the frame list it builds, mirrored
// copies, timed shows and their clears. The board's journal tells what the
// board showed and when.
#include "dmd/dmd.h"
#include "platform/background_writer.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

struct Step
{
    qint64 us;
    int slot;
};

class Facade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir here(workDir.path());
        here.mkdir(QStringLiteral("RunningLog"));
        QFile::copy(QStringLiteral(":/VELDRA/Resources/black.bmp"),
                    here.filePath(QStringLiteral("allblack.bmp")));
        qputenv("WLP_SIM_JOURNAL", here.filePath(QStringLiteral("board.journal")).toLocal8Bit());
    }
    void TearDown() override
    {
        qunsetenv("WLP_SIM_JOURNAL");
        qunsetenv("WLP_SIM_FAIL");
        qunsetenv("WLP_SIM_HANG");
    }

    // A 1024 x 768 1-bit mask, white left of `edge`.
    QString mask(const QString &name, int edge)
    {
        QImage image(1024, 768, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        for (int y = 0; y < 768; ++y) {
            for (int x = 0; x < edge; ++x) {
                image.setPixel(x, y, 1);
            }
        }
        const QString path = workDir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QStringList journal(const char *event) const
    {
        QFile file(workDir.filePath(QStringLiteral("board.journal")));
        QStringList lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.contains(QByteArray(" ") + event + " ")) {
                    lines << QString::fromLatin1(line);
                }
            }
        }
        return lines;
    }

    // The board writes its step lines a few milliseconds after the steps.
    QVector<Step> steps() const
    {
        testsupport::waitFor([] { return false; }, 20);
        QVector<Step> result;
        for (const QString &line : journal("STEP")) {
            const QStringList parts = line.split(QLatin1Char(' '));
            result.append({parts[0].toLongLong(), parts[2].mid(5).toInt()});
        }
        return result;
    }

    // Sums of the slots as the LOAD lines list them.
    QStringList slotSums() const
    {
        QStringList sums;
        for (const QString &line : journal("LOAD")) {
            const int at = line.indexOf(QStringLiteral("sums="));
            if (at >= 0) {
                sums << line.mid(at + 5).split(QLatin1Char(','));
            }
        }
        return sums;
    }

    testsupport::ScopedWorkDir workDir;
};

TEST_F(Facade, TwoMasksBecomeMaskBlackMaskBlackBehindThePrelude)
{
    DMD dmd(nullptr);
    ASSERT_TRUE(dmd.isBoardOpen());
    EXPECT_FALSE(dmd.openFailed());
    const QString a = mask(QStringLiteral("a.bmp"), 100), b = mask(QStringLiteral("b.bmp"), 500);
    EXPECT_EQ(dmd.loadImages({a, b}, false, false), DMD::LoadOk);
    const std::string black = "./allblack.bmp";
    EXPECT_EQ(dmd.frameList(),
              (std::vector<std::string>{a.toStdString(), black, b.toStdString(), black}));
    EXPECT_EQ(dmd.downloadImages(), 1);
    EXPECT_TRUE(dmd.isDisplayReady());
    EXPECT_EQ(dmd.framesOnBoard(), 4);
    const QStringList sums = slotSums();
    ASSERT_EQ(sums.size(), 5); // prelude, then the four frames
    EXPECT_EQ(sums[2], sums[0]) << "the black frame is as black as the prelude";
    EXPECT_EQ(sums[4], sums[0]);
    EXPECT_NE(sums[1], sums[0]);
    EXPECT_NE(sums[3], sums[0]);
    EXPECT_NE(sums[1], sums[3]);
}

// After a download the board gets its output pulse: no delay (the board counts
// in 1/48 µs from 7 µs before a frame, so 336 ticks), 20 µs wide (960 ticks),
// over every frame on the board. A refused pulse is the one failure the result
// tells (-1), and the display does not start; any other, a failed download
// included, gives 1.
TEST_F(Facade, DownloadSetsTheTriggerExtensionAndTellsItsRefusal)
{
    const struct
    {
        const char *name;
        const char *fail; // failures the board injects
        int masks;
        int result;
        const char *extension; // the board's line for the pulse, "" for none
        bool displayStarted;
    } cases[] = {
        {"one mask", "", 1, 1,
         "TRIGGER_EXTENSION delay=336 flag=0 width=960 frames=2 status=0x00000000", true},
        {"three masks", "", 3, 1,
         "TRIGGER_EXTENSION delay=336 flag=0 width=960 frames=6 status=0x00000000", true},
        {"pulse refused", "export:30", 2, -1, "FAIL call=export:30 status=0x8000000A", false},
        {"frames refused", "export:6", 2, 1, "", false},
    };
    const QString journalPath = workDir.filePath(QStringLiteral("board.journal"));
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        QFile::remove(journalPath);
        qputenv("WLP_SIM_FAIL", t.fail);
        DMD dmd(nullptr);
        ASSERT_TRUE(dmd.isBoardOpen());
        QStringList masks;
        for (int i = 0; i < t.masks; ++i) {
            masks << mask(QStringLiteral("m%1.bmp").arg(i), 100 * (i + 1));
        }
        ASSERT_EQ(dmd.loadImages(masks, false, false), DMD::LoadOk);
        EXPECT_EQ(dmd.downloadImages(), t.result);

        QStringList pulse = journal("TRIGGER_EXTENSION") + journal("FAIL call=export:30");
        for (QString &line : pulse) {
            line = line.section(QLatin1Char(' '), 1);
        }
        EXPECT_EQ(pulse.join(QLatin1Char('\n')).toStdString(), t.extension);
        bool started = false;
        for (const QString &line : journal("CMD")) {
            started |= line.contains(QStringLiteral(" code=10 "));
        }
        EXPECT_EQ(started, t.displayStarted);
    }
}

// The north-south flip turns the mask upside down, and the board gets the
// turned copy: a block in the top left corner reaches the board exactly as a
// mask drawn with the block in the bottom left corner does.
TEST_F(Facade, NorthSouthFlipPutsTheMaskUpsideDownOnTheBoard)
{
    auto corner = [this](const QString &name, bool bottom) {
        QImage image(1024, 768, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        for (int y = bottom ? 768 - 150 : 0; y < (bottom ? 768 : 150); ++y) {
            for (int x = 0; x < 200; ++x) {
                image.setPixel(x, y, 1);
            }
        }
        const QString path = workDir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    const QString top = corner(QStringLiteral("top.bmp"), false);
    const QString bottom = corner(QStringLiteral("bottom.bmp"), true);
    DMD dmd(nullptr);
    // The mask's slot (1, behind the prelude) as the board got it.
    auto maskOnBoard = [&](const QString &path, bool nsFlip) {
        const int before = slotSums().size();
        EXPECT_EQ(dmd.loadImages({path}, nsFlip, false), DMD::LoadOk);
        EXPECT_EQ(dmd.downloadImages(), 1);
        EXPECT_TRUE(dmd.isDisplayReady());
        EXPECT_EQ(dmd.framesOnBoard(), 2);
        dmd.stopDisplay();
        return slotSums().mid(before).value(1).toStdString();
    };
    const std::string drawnAtTheBottom = maskOnBoard(bottom, false);
    const std::string asDrawn = maskOnBoard(top, false);
    ASSERT_FALSE(drawnAtTheBottom.empty());
    ASSERT_NE(asDrawn, drawnAtTheBottom);
    EXPECT_EQ(maskOnBoard(top, true), drawnAtTheBottom);
    EXPECT_EQ(QString::fromStdString(dmd.frameList()[0]),
              workDir.filePath(QStringLiteral("top_mirrored.bmp")));
}

TEST_F(Facade, EmptyListIsRefusedWithoutTouchingTheBoard)
{
    DMD dmd(nullptr);
    EXPECT_EQ(dmd.loadImages({}, true, true), DMD::LoadEmptyList);
    EXPECT_TRUE(dmd.frameList().empty());
}

TEST_F(Facade, WestEastFlipSavesAMirroredCopyBesideTheMask)
{
    DMD dmd(nullptr);
    QDir().mkpath(workDir.filePath(QStringLiteral("m.d")));
    const QString a = mask(QStringLiteral("m.d/a.bmp"), 100);
    EXPECT_EQ(dmd.loadImages({a}, false, true), DMD::LoadOk);
    const QString copy = workDir.filePath(QStringLiteral("m.d/a_mirrored.bmp"));
    ASSERT_EQ(dmd.frameList().size(), 2u);
    EXPECT_EQ(QString::fromStdString(dmd.frameList()[0]), copy);
    const QImage mirrored(copy);
    ASSERT_FALSE(mirrored.isNull());
    EXPECT_EQ(mirrored.size(), QSize(1024, 768));
    EXPECT_EQ(mirrored.pixelColor(1023, 10), QColor(Qt::white)) << "white moved to the right";
    EXPECT_EQ(mirrored.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(mirrored, QImage(a).mirrored(true, false));
}

TEST_F(Facade, MirroredCopyThatCannotBeWrittenIsNotHandedToTheBoard)
{
    DMD dmd(nullptr);
    const QString a = mask(QStringLiteral("a.bmp"), 100);
    QDir().mkpath(workDir.filePath(QStringLiteral("a_mirrored.bmp"))); // a folder in its place
    EXPECT_EQ(dmd.loadImages({a}, true, false), DMD::LoadMirrorFailed);
    EXPECT_EQ(dmd.failedMirrorPath(), workDir.filePath(QStringLiteral("a_mirrored.bmp")));
    EXPECT_TRUE(dmd.frameList().empty());
}

// A refused run names the file whose frame did not reach the board, as the
// operator chose it (not its mirrored copy), and the board's own size check
// agrees with the virtual board's conversion.
TEST_F(Facade, FirstFailedFrameNamesTheOperatorsFile)
{
    struct Case
    {
        const char *name;
        bool weFlip;
        bool smallSecond; // the second of three masks is not of the board's size
        bool blackMissing;
        const char *expected; // file name, "" for none
    };
    const Case cases[] = {
        {"every frame on the board", false, false, false, ""},
        {"a mask of the wrong size", false, true, false, "small.bmp"},
        {"the same, flipped: the chosen file, not its copy", true, true, false, "small.bmp"},
        {"the black frame missing", false, false, true, "allblack.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DMD dmd(nullptr);
        ASSERT_TRUE(dmd.isBoardOpen());
        EXPECT_TRUE(dmd.firstFailedFrame().isEmpty()) << "nothing downloaded yet";
        QStringList masks{mask(QStringLiteral("a.bmp"), 100)};
        if (c.smallSecond) {
            QImage small(800, 600, QImage::Format_Mono);
            small.fill(0);
            ASSERT_TRUE(small.save(workDir.filePath(QStringLiteral("small.bmp"))));
            masks << workDir.filePath(QStringLiteral("small.bmp"));
            EXPECT_FALSE(dmd.maskFileProblem(masks.last()).isEmpty());
        } else {
            masks << mask(QStringLiteral("b.bmp"), 300);
            EXPECT_TRUE(dmd.maskFileProblem(masks.last()).isEmpty());
        }
        masks << mask(QStringLiteral("c.bmp"), 500);
        const QString black = workDir.filePath(QStringLiteral("allblack.bmp"));
        if (c.blackMissing) {
            ASSERT_TRUE(QFile::rename(black, black + QStringLiteral(".away")));
        }
        ASSERT_EQ(dmd.loadImages(masks, false, c.weFlip), DMD::LoadOk);
        dmd.downloadImages();
        const QString failed = dmd.firstFailedFrame();
        if (*c.expected == '\0') {
            EXPECT_TRUE(failed.isEmpty()) << qPrintable(failed);
            EXPECT_EQ(dmd.framesOnBoard(), 6);
        } else {
            EXPECT_EQ(QFileInfo(failed).fileName(), QString::fromUtf8(c.expected));
            EXPECT_FALSE(failed.contains(QStringLiteral("_mirrored")));
        }
        dmd.stopDisplay();
        if (c.blackMissing) {
            ASSERT_TRUE(QFile::rename(black + QStringLiteral(".away"), black));
        }
    }
}

TEST_F(Facade, ShowZeroStepsOnceAndArmsNothing)
{
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    EXPECT_EQ(dmd.showNext(0), 0);
    const QVector<Step> shown = steps();
    ASSERT_EQ(shown.size(), 2); // the first show after a download is a pair: prelude, then mask
    EXPECT_EQ(shown[1].slot, 1);
    testsupport::waitFor([] { return false; }, 150);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(steps().size(), 2);
}

TEST_F(Facade, TimedShowStepsToBlackAfterItsTimeAndReportsOnceOnTheGuiThread)
{
    DMD dmd(nullptr);
    ASSERT_EQ(
        dmd.loadImages({mask(QStringLiteral("a.bmp"), 100), mask(QStringLiteral("b.bmp"), 300)},
                       false, false),
        DMD::LoadOk);
    dmd.downloadImages();
    std::atomic<QThread *> emittedOn{nullptr};
    QThread *receivedOn = nullptr;
    int received = 0;
    QObject::connect(
        &dmd, &DMD::signalDMDCleared, &dmd, [&] { emittedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    QObject receiver;
    QObject::connect(&dmd, &DMD::signalDMDCleared, &receiver, [&] {
        receivedOn = QThread::currentThread();
        ++received;
    });

    dmd.showNext(30);
    EXPECT_FALSE(dmd.isLatestShowCleared());
    ASSERT_TRUE(testsupport::waitFor([&] { return received == 1; }, 2000));
    EXPECT_TRUE(dmd.isLatestShowCleared());
    const QVector<Step> shown = steps();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1].slot, 1);
    EXPECT_EQ(shown[2].slot, 2) << "the black frame behind the mask";
    EXPECT_GE(shown[2].us - shown[1].us, 30000) << "never before its time";
    EXPECT_NE(emittedOn.load(), QApplication::instance()->thread());
    EXPECT_EQ(receivedOn, QApplication::instance()->thread());

    dmd.showNext(20); // the next mask, then its black frame
    ASSERT_TRUE(testsupport::waitFor([&] { return received == 2; }, 2000));
    EXPECT_EQ(steps().last().slot, 4);
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(received, 2) << "one report per show";
}

// What the run record writes as the time the mask was up: from the return of
// the trigger that put it up to the call that takes it down, for the latest
// show that was cleared (a show without a clear, or a cancelled one, leaves it).
TEST_F(Facade, LastShowTimingIsTheLatestClearedShowAsTheProgramTimedIt)
{
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    EXPECT_EQ(dmd.lastShowTiming().show, 0u) << "nothing cleared yet";
    int received = 0;
    QObject::connect(&dmd, &DMD::signalDMDCleared, [&] { ++received; });
    auto us = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    };

    dmd.showNext(30);
    ASSERT_TRUE(testsupport::waitFor([&] { return received == 1; }, 2000));
    const DMD::ShowTiming first = dmd.lastShowTiming();
    EXPECT_EQ(first.show, 1u);
    EXPECT_EQ(first.askedMs, 30);
    EXPECT_GE(first.blackCalledAt - first.maskUpAt, std::chrono::milliseconds(30));
    EXPECT_LT(first.blackCalledAt - first.maskUpAt, std::chrono::milliseconds(1030));
    // The board stamps a step inside the trigger call (the steady clock is the
    // journal's): the mask's before its return, the black frame's after the call.
    const QVector<Step> shown = steps();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_LE(shown[1].us, us(first.maskUpAt));
    EXPECT_GE(shown[2].us, us(first.blackCalledAt));

    dmd.showNext(0); // shown, never cleared
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(dmd.lastShowTiming().show, 1u);

    dmd.showNext(20);
    ASSERT_TRUE(testsupport::waitFor([&] { return received == 2; }, 2000));
    const DMD::ShowTiming third = dmd.lastShowTiming();
    EXPECT_EQ(third.show, 3u);
    EXPECT_EQ(third.askedMs, 20);
    EXPECT_GE(third.blackCalledAt - third.maskUpAt, std::chrono::milliseconds(20));
    EXPECT_GT(third.maskUpAt, first.blackCalledAt);

    dmd.showNext(40);
    dmd.cancelShow();
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(dmd.lastShowTiming().show, 3u) << "a cancelled show is not a cleared one";
}

// The timer's thread makes the mask's trigger; showNext still returns its
// status, and a mask the open board refused gets no black frame and no clear
// (that trigger would step a board left behind onto a mask).
TEST_F(Facade, TimedShowReturnsTheStatusOfTheMasksTrigger)
{
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    int received = 0;
    QObject::connect(&dmd, &DMD::signalDMDCleared, [&] { ++received; });
    EXPECT_EQ(dmd.showNext(10), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return received == 1; }, 2000));
    dmd.stopDisplay();
    EXPECT_EQ(dmd.showNext(10), static_cast<int>(0x8000FFFF)) << "refused: nothing downloaded";
    EXPECT_FALSE(testsupport::waitFor([&] { return received == 2; }, 200));
    EXPECT_EQ(steps().size(), 3) << "the refused show stepped nothing";
}

TEST_F(Facade, NothingIsReportedAfterCancelShowAndTheDisplayStops)
{
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    dmd.showNext(50);
    const int stepsBefore = steps().size();
    dmd.cancelShow();
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(steps().size(), stepsBefore);
    bool stopped = false;
    for (const QString &line : journal("CMD")) {
        stopped |= line.contains(QStringLiteral("code=9 "));
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(dmd.isDisplayReady());
}

// A stop takes a mask that is up down at once: the black frame's trigger from
// the caller, no clear reported, the mask's time up returned. A mask whose black
// frame came already, or a second cut, steps nothing.
TEST_F(Facade, CutShowPutsTheBlackFrameUpOnceOnlyWhileAMaskIsUp)
{
    struct Case
    {
        const char *name;
        int showMs;
        bool waitForClear;
        int stepsAdded;
    };
    const Case cases[] = {
        {"mask up", 5000, false, 1},
        {"black frame came already", 20, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DMD dmd(nullptr);
        ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false),
                  DMD::LoadOk);
        dmd.downloadImages();
        QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
        ASSERT_EQ(dmd.showNext(c.showMs), 0);
        if (c.waitForClear) {
            ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 1; }, 2000));
        }
        const QVector<Step> before = steps();
        const DMD::ShowTiming cut = dmd.cutShow();
        const DMD::ShowTiming again = dmd.cutShow();
        const QVector<Step> after = steps();
        ASSERT_EQ(after.size(), before.size() + c.stepsAdded);
        EXPECT_EQ(again.show, 0u) << "a second cut steps nothing";
        if (c.stepsAdded == 1) {
            EXPECT_EQ(after.last().slot, before.last().slot + 1) << "the mask's black frame";
            EXPECT_NE(cut.show, 0u);
            EXPECT_GT(cut.blackCalledAt, cut.maskUpAt);
            EXPECT_EQ(cut.askedMs, c.showMs);
        } else {
            EXPECT_EQ(cut.show, 0u);
        }
        testsupport::waitFor([] { return false; }, 100);
        EXPECT_EQ(cleared.count(), c.waitForClear ? 1 : 0) << "a cut reports no clear";
        dmd.stopDisplay();
    }
}

TEST_F(Facade, TimerOfAnEarlierShowStaysSilentInALaterOne)
{
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    dmd.showNext(40);
    dmd.showNext(0); // a later show with no clear of its own
    testsupport::waitFor([] { return false; }, 150);
    EXPECT_EQ(cleared.count(), 0) << "the earlier show's timer reported into the later one";
    EXPECT_FALSE(dmd.isLatestShowCleared());
}

TEST_F(Facade, DestroyedWithATimerArmedStaysQuiet)
{
    auto dmd = std::make_unique<DMD>(nullptr);
    ASSERT_EQ(dmd->loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd->downloadImages();
    dmd->showNext(20);
    dmd.reset();
    testsupport::waitFor([] { return false; },
                         80); // a callback into the freed facade would trip the sanitizer
    SUCCEED();
}

// What the clear-failed action saw: how often it ran, and on which thread.
std::atomic<int> actionRuns{0};
std::atomic<QThread *> actionThread{nullptr};

void recordAction() noexcept
{
    ++actionRuns;
    actionThread = QThread::currentThread();
}

// The black frame's trigger fails (the third command 19: the first show's pair
// took the first two): the action runs at once on the timer's thread, the
// clear is still reported, with the trigger's status.
TEST_F(Facade, FailedBlackFrameRunsTheActionOnTheTimersThreadAndKeepsItsStatus)
{
    qputenv("WLP_SIM_FAIL", "command:19:3");
    DMD dmd(nullptr);
    actionRuns = 0;
    dmd.setClearFailedAction(&recordAction);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    EXPECT_EQ(dmd.showNext(20), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 1; }, 2000));
    EXPECT_EQ(actionRuns.load(), 1);
    EXPECT_NE(actionThread.load(), QApplication::instance()->thread());
    EXPECT_TRUE(dmd.isLatestShowCleared());
    EXPECT_EQ(dmd.latestClearStatus(), 0x8000000Au);
    EXPECT_EQ(steps().last().slot, 1) << "the mask stayed up";

    // The next show and its clear go through: the status is the latest show's.
    EXPECT_EQ(dmd.showNext(20), 0);
    EXPECT_EQ(dmd.latestClearStatus(), 0u);
    ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 2; }, 2000));
    EXPECT_EQ(dmd.latestClearStatus(), 0u);
    EXPECT_EQ(actionRuns.load(), 1);
}

// The adapter's texts of a failed black frame (a console text and a running-log
// record) reach the writer only after the shutter's close is out: posting them
// first would put the writer's queue between the failure and the close.
std::atomic<std::uint64_t> postedAtAction{0};

void notePosted() noexcept
{
    postedAtAction = platform::BackgroundWriter::instance().postedTexts();
}

TEST_F(Facade, FailedBlackFramesTextsArePostedAfterTheAction)
{
    qputenv("WLP_SIM_FAIL", "command:19:3");
    DMD dmd(nullptr);
    dmd.setClearFailedAction(&notePosted);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    const std::uint64_t before = platform::BackgroundWriter::instance().postedTexts();
    postedAtAction = 0;
    EXPECT_EQ(dmd.showNext(20), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 1; }, 2000));
    EXPECT_EQ(dmd.latestClearStatus(), 0x8000000Au);
    const std::uint64_t atAction = postedAtAction.load();
    const std::uint64_t after = platform::BackgroundWriter::instance().postedTexts();
    EXPECT_GT(atAction, before) << "the mask's own texts came before";
    EXPECT_GT(after, atAction) << "the failed trigger's texts followed the close";
}

// A mask the board did not put up gets no black frame: on a board left a slot
// behind by a failed first trigger, that trigger would put a mask up.
TEST_F(Facade, AMaskTheBoardDidNotPutUpArmsNoClear)
{
    qputenv("WLP_SIM_FAIL", "command:19:1");
    DMD dmd(nullptr);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    EXPECT_EQ(static_cast<uint32_t>(dmd.showNext(20)), 0x8000000Au) << "the pair's first failure";
    testsupport::waitFor([] { return false; }, 150);
    EXPECT_EQ(cleared.count(), 0);
    const QVector<Step> shown = steps();
    ASSERT_EQ(shown.size(), 1) << "the pair's second trigger alone went through";
    EXPECT_EQ(shown[0].slot, 0);
}

// The exposure watchdog. A trigger that does not return by its deadline has
// the shutter closed from the watchdog's thread; the GUI thread never waits for
// it, and the board is left alone until the call has returned.
std::atomic<std::int64_t> actionAtNs{0};

void noteActionTime() noexcept
{
    ++actionRuns;
    actionThread = QThread::currentThread();
    actionAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
}

std::chrono::steady_clock::time_point actionAt()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(actionAtNs.load()));
}

TEST_F(Facade, ABlackFrameThatDoesNotReturnHasTheShutterClosedByTheWatchdog)
{
    using namespace std::chrono;
    // The third trigger (the first show's pair took two) hangs for 600 ms.
    qputenv("WLP_SIM_HANG", "command:19:3=600");
    DMD dmd(nullptr);
    actionRuns = 0;
    dmd.setClearFailedAction(&noteActionTime);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    ASSERT_EQ(dmd.showNext(30), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 1; }, 2000));
    EXPECT_EQ(actionRuns.load(), 1);
    EXPECT_NE(actionThread.load(), QApplication::instance()->thread());
    EXPECT_EQ(dmd.latestClearStatus(), DMD::StatusCallHung);
    const DMD::ShowTiming timing = dmd.lastShowTiming();
    const double closedAfterMs =
        duration_cast<microseconds>(actionAt() - timing.maskUpAt).count() / 1000.0;
    EXPECT_GE(closedAfterMs, 30 + DMD::kClearMarginMs);
    EXPECT_LT(closedAfterMs, 30 + 100) << "the mask's time + 100 ms at the most";
    EXPECT_EQ(timing.blackCalledAt >= actionAt(), true) << "up until the shutter closed";
    EXPECT_LT(duration_cast<milliseconds>(timing.blackCalledAt - actionAt()).count(), 50);

    // While the call hangs, nothing waits for it and nothing goes to the board.
    ASSERT_TRUE(dmd.isBoardStuck());
    const auto before = steady_clock::now();
    EXPECT_EQ(dmd.stopDisplay(), -1);
    EXPECT_EQ(dmd.cutShow().show, 0u) << "its black frame was settled by the watchdog";
    EXPECT_EQ(static_cast<std::uint32_t>(dmd.showNext(30)), DMD::StatusBoardStuck);
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - before).count(), 100);

    // Once the call has returned the mask is down, the board is free again and
    // the late return reports nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return !dmd.isBoardStuck(); }, 3000));
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(steps().last().slot, 2) << "the black frame, once the trigger returned";
    ASSERT_EQ(dmd.showNext(30), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return cleared.count() == 2; }, 2000));
    EXPECT_EQ(dmd.latestClearStatus(), 0u);
    EXPECT_EQ(actionRuns.load(), 1);
}

TEST_F(Facade, AMaskTriggerThatDoesNotReturnIsAnsweredWithinItsLimit)
{
    using namespace std::chrono;
    qputenv("WLP_SIM_HANG", "command:19:1=600");
    DMD dmd(nullptr);
    actionRuns = 0;
    dmd.setClearFailedAction(&noteActionTime);
    ASSERT_EQ(dmd.loadImages({mask(QStringLiteral("a.bmp"), 100)}, false, false), DMD::LoadOk);
    dmd.downloadImages();
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    const auto before = steady_clock::now();
    EXPECT_EQ(static_cast<std::uint32_t>(dmd.showNext(30)), DMD::StatusCallHung);
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - before).count();
    EXPECT_GE(waited, DMD::kMaskUpLimitMs);
    EXPECT_LT(waited, 100 + DMD::kMaskUpLimitMs);
    EXPECT_EQ(actionRuns.load(), 1);
    EXPECT_LE(actionAt(), steady_clock::now());
    EXPECT_TRUE(dmd.isBoardStuck());

    // The late mask comes down at once behind the closed shutter; no clear.
    ASSERT_TRUE(testsupport::waitFor([&] { return !dmd.isBoardStuck(); }, 3000));
    const QVector<Step> shown = steps();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().slot, 2) << "the mask's black frame is up last";
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(actionRuns.load(), 1);
}

// Run without the board library on the library path. The facade only notes
// the failure: a box inside its construction ran an event loop in the middle
// of the window's, where the lamp's answers reached a window not yet wired.
TEST(FacadeWithoutBoard, NotesTheFailureWithoutABoxAndDownloadsNothing)
{
    testsupport::ScopedWorkDir workDir;
    testsupport::MessageBoxCatcher boxes;
    DMD dmd(nullptr);
    EXPECT_TRUE(dmd.openFailed());
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_FALSE(dmd.isBoardOpen());
    EXPECT_EQ(dmd.downloadImages(), 1);
    EXPECT_FALSE(dmd.isDisplayReady());
    // A timed show without a board still reports its clear, so a rehearsal runs
    // on; the refused triggers are no failure of a board.
    actionRuns = 0;
    dmd.setClearFailedAction(&recordAction);
    QSignalSpy cleared(&dmd, SIGNAL(signalDMDCleared()));
    dmd.showNext(10);
    EXPECT_TRUE(testsupport::waitFor([&] { return cleared.count() == 1; }, 2000));
    EXPECT_EQ(dmd.latestClearStatus(), 0u);
    EXPECT_EQ(actionRuns.load(), 0);
}

} // namespace
