#include "platform/background_writer.h"
#include "tests/platform/stdout_pipe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::BackgroundWriter;
using namespace std::chrono_literals;

struct Written
{
    std::string text;
    std::string source;
    int line = 0;
    bool operator==(const Written &o) const
    {
        return text == o.text && source == o.source && line == o.line;
    }
};

std::ostream &operator<<(std::ostream &out, const Written &w)
{
    return out << '"' << w.text << "\" " << w.source << ':' << w.line;
}

// A destination that keeps what it was given. While `full` is set it takes
// nothing, like a console that is not read; with `blockInside` its write does
// not return until released, like a disk that hangs.
class TestSink : public BackgroundWriter::Sink
{
public:
    explicit TestSink(bool joins = true) : joins(joins) {}

    std::size_t write(const std::string &text, const char *source, int line) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (blockInside) {
            ++blockedWrites;
            changed.notify_all();
            changed.wait(lock, [this] { return !blockInside; });
        }
        if (full) {
            return 0;
        }
        const std::size_t n = takeAtMost < text.size() ? takeAtMost : text.size();
        got.push_back({text.substr(0, n), source != nullptr ? source : "", line});
        return n;
    }
    bool joinsTexts() const override { return joins; }
    bool canTake() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !full;
    }
    std::string droppedNote(std::size_t chars) const override
    {
        return "[" + std::to_string(chars) + " dropped]";
    }

    std::vector<Written> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }
    std::string all()
    {
        std::string text;
        for (const Written &w : taken()) {
            text += w.text;
        }
        return text;
    }
    void setFull(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        full = value;
    }
    void setBlockInside(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blockInside = value;
        changed.notify_all();
    }
    bool waitBlocked()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [this] { return blockedWrites > 0; });
    }
    std::size_t takeAtMost = std::string::npos;

private:
    const bool joins;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Written> got;
    bool full = false;
    bool blockInside = false;
    int blockedWrites = 0;
};

TEST(BackgroundWriter, EachSinkGetsItsTextsInOrderAndRecordsOneAtATimeWithTheirPlace)
{
    TestSink console, records(false);
    BackgroundWriter writer;
    writer.post(console, "one ");
    writer.post(records, "first", "a.cpp", 10);
    writer.post(console, "two ");
    writer.post(records, "second", "b.cpp", 20);
    writer.post(console, "three");
    ASSERT_TRUE(writer.waitWritten());
    EXPECT_EQ(console.all(), "one two three");
    EXPECT_EQ(records.taken(),
              (std::vector<Written>{{"first", "a.cpp", 10}, {"second", "b.cpp", 20}}));
    EXPECT_EQ(writer.droppedChars(), 0u);
}

TEST(BackgroundWriter, ATextTakenInPartsIsWrittenWholeAndInOrder)
{
    TestSink sink;
    sink.takeAtMost = 3;
    BackgroundWriter writer;
    writer.post(sink, "abcdefgh");
    writer.post(sink, "ij");
    ASSERT_TRUE(writer.waitWritten());
    EXPECT_EQ(sink.all(), "abcdefghij");
    EXPECT_GE(sink.taken().size(), 4u);
}

TEST(BackgroundWriter, ASinkThatTakesNothingHoldsUpOnlyItsOwnTexts)
{
    TestSink stuck, other;
    stuck.setFull(true);
    BackgroundWriter writer;
    for (int i = 0; i < 5; ++i) {
        writer.post(stuck, "s" + std::to_string(i));
        writer.post(other, "o" + std::to_string(i));
    }
    EXPECT_TRUE(writer.waitWritten(other));
    EXPECT_EQ(other.all(), "o0o1o2o3o4");
    EXPECT_FALSE(writer.waitWritten(stuck, 50ms));
    EXPECT_EQ(stuck.all(), "");

    stuck.setFull(false);
    ASSERT_TRUE(writer.waitWritten());
    EXPECT_EQ(stuck.all(), "s0s1s2s3s4");
}

// A queue that is full drops the oldest texts, of any sink; each sink that
// lost some gets one note with the count before its next texts.
TEST(BackgroundWriter, AFullQueueDropsTheOldestAndTheSinkLaterSaysHowMany)
{
    struct Case
    {
        const char *name;
        std::size_t capacity;
        std::vector<std::string> stuckTexts; // posted first, then `otherTexts`
        std::vector<std::string> otherTexts;
        std::string stuckGets;
        std::string otherGets;
    };
    const std::vector<Case> cases = {
        {"nothing to drop", 100, {"aaaa", "bbbb"}, {"cccc"}, "aaaabbbb", "cccc"},
        {"oldest texts go first", 10, {"aaaa", "bbbb", "cccc"}, {}, "[4 dropped]bbbbcccc", ""},
        {"the stuck sink's old texts make room for the other's",
         10,
         {"aaaa", "bbbb"},
         {"cccc", "dddd"},
         "[8 dropped]",
         "ccccdddd"},
        {"a text longer than the queue keeps its end",
         6,
         {"0123456789"},
         {},
         "[4 dropped]456789",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSink stuck, other;
        other.setFull(true); // nothing leaves the queue until both are posted
        stuck.setFull(true);
        BackgroundWriter writer(c.capacity);
        for (const std::string &t : c.stuckTexts) {
            writer.post(stuck, t);
        }
        for (const std::string &t : c.otherTexts) {
            writer.post(other, t);
        }
        stuck.setFull(false);
        other.setFull(false);
        ASSERT_TRUE(writer.waitWritten());
        EXPECT_EQ(stuck.all(), c.stuckGets);
        EXPECT_EQ(other.all(), c.otherGets);
    }
}

TEST(BackgroundWriter, PostingNeverWaitsForASinkThatHangsInsideItsWrite)
{
    TestSink hanging;
    BackgroundWriter writer(1000);
    hanging.setBlockInside(true);
    writer.post(hanging, "first");
    ASSERT_TRUE(hanging.waitBlocked());
    // The writer's thread is stuck in the sink; if posting waited for it, this
    // thread would never come back from the loop.
    std::string kept;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "text " + std::to_string(1000 + i) + "\n"; // 10 characters
        writer.post(hanging, text);
        if (i >= 900) {
            kept += text;
        }
    }
    EXPECT_EQ(writer.droppedChars(), 9000u);
    hanging.setBlockInside(false);
    ASSERT_TRUE(writer.waitWritten());
    EXPECT_EQ(hanging.all(), "first[9000 dropped]" + kept);
}

TEST(BackgroundWriter, FinishGivesUpOnASinkThatNeverTakesAndDropsWhatComesLater)
{
    TestSink never;
    never.setFull(true);
    BackgroundWriter writer;
    writer.post(never, "lost");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.finish(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    writer.post(never, "too late");
    EXPECT_EQ(writer.droppedChars(), 4u + 8u);
    EXPECT_EQ(never.all(), "");
}

// Standard output into a pipe that nobody reads: posting goes on, the oldest
// texts are dropped, and once the pipe is read it says how much was lost.
TEST(BackgroundWriter, ConsoleIntoAPipeThatIsNotReadDropsAndLaterSaysHowMuch)
{
    // Nothing is checked while standard output is the pipe: a failure's report
    // would go into it.
    std::string out;
    std::size_t droppedBeforeReading = 0;
    bool finished = false;
    bool piped = false;
    {
        testsupport::StdoutPipe pipe(4096);
        piped = pipe.isOpen();
        BackgroundWriter writer(2000);
        // Lines "line 00000\n" ... of 11 characters: far more than the pipe and
        // the queue hold together.
        for (int i = 0; i < 3000; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "line %05d\n", i);
            writer.print(text);
        }
        droppedBeforeReading = writer.droppedChars();
        // Now the console is read.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (piped && out.find("line 02999\n") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp) {
            const std::string got = pipe.readNow();
            if (!got.empty()) {
                out += got;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        finished = writer.finish();
    }

    ASSERT_TRUE(piped);
    EXPECT_GT(droppedBeforeReading, 0u);
    EXPECT_TRUE(finished);
    // The pipe holds what was written before it filled, then one note per stretch
    // of dropped texts (the first stretch may come before anything was written)
    // and the newest lines. Lines and the counts of the notes add up to all.
    const std::string marker = " characters of console output dropped here";
    std::size_t notes = 0, droppedInNotes = 0, noteChars = 0;
    for (std::size_t at = out.find(marker); at != std::string::npos;
         at = out.find(marker, at + 1)) {
        const std::size_t start = out.rfind("\n*** ", at);
        ASSERT_NE(start, std::string::npos);
        droppedInNotes += std::stoul(out.substr(start + 5, at - start - 5));
        noteChars += out.find('\n', at) + 1 - start;
        ++notes;
    }
    EXPECT_GE(notes, 1u);
    EXPECT_EQ(droppedInNotes, droppedBeforeReading);
    EXPECT_EQ(out.size() - noteChars + droppedInNotes, 3000u * 11u);
    EXPECT_EQ(out.substr(out.size() - 11), "line 02999\n");
}

// A console whose reader went away (a write would raise SIGPIPE, or fail) loses
// what goes there, and a console that is read afterwards gets its texts again.
TEST(BackgroundWriter, AConsoleWhoseReaderIsGoneLosesItsTextsWithoutEndingTheProgram)
{
    BackgroundWriter writer;
    bool piped = false, lostWritten = false;
    {
        testsupport::StdoutPipe pipe(65536);
        piped = pipe.isOpen();
        pipe.closeReader();
        writer.print("nobody reads this\n");
        lostWritten = writer.waitWritten();
    }
    std::string out;
    {
        testsupport::StdoutPipe pipe(65536);
        piped = piped && pipe.isOpen();
        writer.print("read again\n");
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (piped && out != "read again\n" && std::chrono::steady_clock::now() < giveUp) {
            out += pipe.readNow();
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_TRUE(piped);
    EXPECT_TRUE(lostWritten);
    EXPECT_EQ(out, "read again\n");
}

// A console that is not read holds up its own texts only: a file posted to
// after many console texts is written while the console still takes nothing.
TEST(BackgroundWriter, AConsoleThatIsNotReadDoesNotHoldUpAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = QDir(dir.path()).filePath(QStringLiteral("rows.txt")).toStdString();
    BackgroundWriter writer(1 << 20);
    bool piped = false, fileWritten = false;
    {
        testsupport::StdoutPipe pipe(4096);
        piped = pipe.isOpen();
        const std::string line(99, 'c');
        for (int i = 0; i < 1000; ++i) {
            writer.print(line + "\n"); // 100 KB: far more than the pipe holds
        }
        writer.append(file, "row\n");
        fileWritten = writer.waitWritten(writer.file(file), 5s);
        writer.finish(0ms); // the console is never read
    }
    ASSERT_TRUE(piped);
    EXPECT_TRUE(fileWritten);
    QFile read(QString::fromStdString(file));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("row\n"));
}

TEST(BackgroundWriter, AppendAddsToTheFileAndMakesNoFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = QDir(dir.path()).filePath(QStringLiteral("rows.txt")).toStdString();
    const std::string missing =
        QDir(dir.path()).filePath(QStringLiteral("no/rows.txt")).toStdString();
    {
        QFile earlier(QString::fromStdString(file));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    BackgroundWriter writer;
    writer.append(file, "row 1\n");
    writer.append(missing, "lost\n");
    writer.append(file, "row 2\n");
    ASSERT_TRUE(writer.waitWritten());
    QFile read(QString::fromStdString(file));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("earlier\nrow 1\nrow 2\n"));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());
    EXPECT_EQ(&writer.file(file), &writer.file(file));
}

} // namespace
