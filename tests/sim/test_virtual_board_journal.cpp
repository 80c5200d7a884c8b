// The virtual board's journal when its file does not take lines: a trigger
// never waits for it (the program's timer thread triggers the board between a
// mask and its black frame), and what did not fit is counted in a LOST line.
#include "dmd/wlp_codes.h"
#include "tests/sim/board_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace simtest;

namespace {

constexpr uint32_t Slot = 98304; // one plane of 1024 x 768

TEST(BoardJournal, TriggersNeverWaitForAJournalFileThatDoesNotTakeLines)
{
    ASSERT_TRUE(library().loaded()) << library().error;
    const WlpLibrary &wlp = library().wlp;
    QTemporaryDir dir;
    // A named pipe that is open for reading but read only at the end: once it
    // is full, every write to it waits.
    const std::string path = dir.filePath("journal.fifo").toStdString();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);

    constexpr int kTriggers = 6000; // more than the ring of step lines holds
    std::string journal;
    bool returned = false;
    int good = 0;
    {
        OpenBoard b({{"WLP_SIM_JOURNAL", path}, {"WLP_SIM_MEMORY_MB", "4"}});
        ASSERT_EQ(b.status, 0u);
        ASSERT_EQ(b.load(std::vector<uint8_t>(2 * Slot, 7), 0), 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 2 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        std::future<int> triggers = std::async(std::launch::async, [&] {
            int ok = 0;
            for (int i = 0; i < kTriggers; ++i)
                ok += b.send(wlp::CmdSingleTrigger, 1) == 0 ? 1 : 0;
            return ok;
        });
        returned = triggers.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Now the journal is read, to its end once the board is closed.
        std::atomic<bool> closed{false};
        std::thread drain([&] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(reader, buffer, sizeof buffer);
                if (n > 0)
                    journal.append(buffer, std::size_t(n));
                else if (n == 0 && closed)
                    return;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        good = triggers.get();
        EXPECT_EQ(wlp.close(b.handle), 0u);
        b.handle = -1;
        closed = true;
        drain.join();
    }
    close(reader);

    EXPECT_TRUE(returned) << "the triggers waited for the journal's file";
    EXPECT_EQ(good, kTriggers);
    std::size_t steps = 0, lost = 0;
    std::size_t at = 0;
    while ((at = journal.find(" STEP slot=", at)) != std::string::npos) {
        ++steps;
        ++at;
    }
    for (at = journal.find(" LOST lines="); at != std::string::npos;
         at = journal.find(" LOST lines=", at + 1))
        lost += std::stoul(journal.substr(at + 12));
    EXPECT_GT(lost, 0u) << "the ring of step lines overflowed, and says so";
    EXPECT_EQ(steps + lost, std::size_t(kTriggers));
    EXPECT_NE(journal.find(" CLOSE handle="), std::string::npos);
}

} // namespace
