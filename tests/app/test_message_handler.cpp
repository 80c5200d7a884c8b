#include "app/message_handler.h"
#include "platform/background_writer.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray readLog()
{
    // Debug and info lines reach the file through the background writer.
    EXPECT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    QFile file(QStringLiteral("Log/KESL_Log.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// Installs the handler for one test and takes it away again, so that gtest's own
// output and other tests are not affected.
class MessageLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkdir(QStringLiteral("Log"));
        previous = qInstallMessageHandler(messageHandler);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    testsupport::ScopedWorkDir workDir;
    QtMessageHandler previous = nullptr;
};

TEST_F(MessageLog, EachTypeHasItsPrefixAndOneLineFeed)
{
    qDebug("%s", "");
    qDebug("plain debug");
    qInfo("for information");
    qWarning("careful");
    qCritical("broken");
    EXPECT_EQ(readLog(), QByteArray("Debug: \n"
                                    "Debug: plain debug\n"
                                    "Info: for information\n"
                                    "Warning: careful\n"
                                    "Critical: broken\n"));
}

// A carriage return the handler writes itself fails this everywhere. One that
// comes from opening the log in text mode shows only in a Windows build, where
// that mode turns each line feed into CR LF; on Linux the mode adds nothing, so
// that half of the check guards the Windows build.
TEST_F(MessageLog, LineFeedsInsideAMessageAreKeptAndNoCarriageReturnIsAdded)
{
    qWarning("first\nsecond\n");
    EXPECT_EQ(readLog(), QByteArray("Warning: first\nsecond\n\n"));
}

TEST_F(MessageLog, AppendsBehindWhatAnEarlierRunLeft)
{
    {
        QFile file(QStringLiteral("Log/KESL_Log.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Debug: earlier run\n");
    }
    qDebug("this run");
    EXPECT_EQ(readLog(), QByteArray("Debug: earlier run\nDebug: this run\n"));
}

TEST_F(MessageLog, WarningThatQtRaisesItselfIsLogged)
{
    QObject object;
    const bool connected =
        QObject::connect(&object, SIGNAL(destroyed()), &object, SLOT(noSuchSlot()));
    EXPECT_FALSE(connected);
    const QByteArray log = readLog();
    EXPECT_TRUE(log.startsWith("Warning: QObject::connect: No such slot QObject::noSuchSlot()"))
        << log.constData();
    EXPECT_TRUE(log.endsWith("\n"));
}

// A line is handed to the file in pieces of the stream's and the file's
// buffers (16 KB each): a message longer than that takes several writes, and
// only the handler's lock keeps another thread's line out from between them.
TEST_F(MessageLog, LinesFromSeveralThreadsNeverInterleave)
{
    constexpr int kThreads = 4, kLines = 12, kFill = 60000;
    std::vector<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([t] {
            const QByteArray fill(kFill, char('a' + t));
            for (int i = 0; i < kLines; ++i) {
                qDebug("thread %d line %d %s", t, i, fill.constData());
            }
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    const QList<QByteArray> lines = readLog().split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1); // the last split is the empty tail
    EXPECT_TRUE(lines.last().isEmpty());
    std::vector<int> nextLine(kThreads, 0);
    for (int i = 0; i < kThreads * kLines; ++i) {
        const QByteArray &line = lines[i];
        const int t = line.startsWith("Debug: thread ") ? line.at(14) - '0' : -1;
        ASSERT_TRUE(t >= 0 && t < kThreads)
            << "line " << i << " starts " << line.left(40).constData();
        const QByteArray whole = "Debug: thread " + QByteArray::number(t) + " line " +
                                 QByteArray::number(nextLine[t]++) + ' ' +
                                 QByteArray(kFill, char('a' + t));
        EXPECT_TRUE(line == whole) << "line " << i << " of " << line.size() << " bytes is torn";
    }
}

// A warning is on disk when the handler returns, behind the ordinary lines
// raised before it, which the background writer writes.
TEST_F(MessageLog, AWarningIsWrittenAtOnceBehindTheLinesBeforeIt)
{
    qDebug("before");
    qInfo("also before");
    qWarning("now");
    QFile file(QStringLiteral("Log/KESL_Log.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Debug: before\nInfo: also before\nWarning: now\n"));
}

// A working folder whose name is not ASCII (or not even in the system's 8-bit
// code page) still gets its log, by the background writer and at once alike.
TEST_F(MessageLog, AWorkingFolderWhoseNameIsNotAsciiGetsItsLog)
{
    const QString folder = QString::fromUtf8("Pr\xc3\xbc"
                                             "fung \xce\xb1"); // German u umlaut, Greek alpha
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Log")));
    ASSERT_TRUE(QDir::setCurrent(folder));
    qDebug("ordinary");
    qWarning("at once");
    EXPECT_EQ(readLog(), QByteArray("Debug: ordinary\nWarning: at once\n"));
}

TEST(MessageLogWithoutFolder, NothingIsWrittenAndNoFolderIsMade)
{
    testsupport::ScopedWorkDir workDir;
    QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    qWarning("lost");
    qInstallMessageHandler(previous);
    EXPECT_FALSE(QDir(QStringLiteral("Log")).exists());
    EXPECT_TRUE(QDir(workDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(MessageLogDeath, FatalIsWrittenThenAborts)
{
    testing::FLAGS_gtest_death_test_style = "fast";
    testsupport::ScopedWorkDir workDir;
    QDir().mkdir(QStringLiteral("Log"));
    // Where the dying child is a new run of this program rather than a fork
    // (Windows), it comes through here with a folder of its own: it is told
    // the parent's through the environment it inherits.
    const char *const kParentDir = "VELDRA_TEST_FATAL_DIR";
    const bool parent = qEnvironmentVariableIsEmpty(kParentDir);
    if (parent) {
        qputenv(kParentDir, QDir::currentPath().toLocal8Bit());
    }
    EXPECT_DEATH(
        {
            QDir::setCurrent(qEnvironmentVariable(kParentDir));
            qInstallMessageHandler(messageHandler);
            qFatal("cannot go on");
        },
        "");
    if (parent) {
        qunsetenv(kParentDir);
    }
    EXPECT_EQ(readLog(), QByteArray("Fatal: cannot go on\n"));
}

} // namespace
