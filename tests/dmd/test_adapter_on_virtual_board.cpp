// The board adapter on the virtual board, loaded for real by the name "wlp_dll"
// through the library search path (LD_LIBRARY_PATH; PATH on Windows, where the
// entry points are taken by ordinal): bring-up, a download of a few masks whose
// slots then hold the expected bytes, and triggers stepping through them.

#include "dmd/wlp_adapter.h"
#include "dmd/wlp_codes.h"
#include "dmd/wlp_library.h"
#include "platform/background_writer.h"
#include "sim/board/virtual_board.h"
#include "tests/support/shared_library.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

namespace {

constexpr uint64_t Mib = 1 << 20;

// glog opens its running log once per process, relative to the working directory
// of that moment: the whole binary runs in one folder with a RunningLog folder.
class WorkFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("RunningLog")));
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QTemporaryDir folder;
    QString previous;
};

WorkFolder *const workFolder =
    static_cast<WorkFolder *>(::testing::AddGlobalTestEnvironment(new WorkFolder));

// The virtual board's settings for the next open; every other one is cleared.
class BoardEnv
{
public:
    explicit BoardEnv(std::initializer_list<std::pair<const char *, std::string>> values)
    {
        for (const char *name : {"WLP_SIM_TYPE", "WLP_SIM_MEMORY_MB", "WLP_SIM_FIRMWARE",
                                 "WLP_SIM_FAIL", "WLP_SIM_JOURNAL"})
            qunsetenv(name);
        for (const auto &v : values)
            qputenv(v.first, QByteArray::fromStdString(v.second));
    }
    ~BoardEnv()
    {
        for (const char *name : {"WLP_SIM_TYPE", "WLP_SIM_MEMORY_MB", "WLP_SIM_FIRMWARE",
                                 "WLP_SIM_FAIL", "WLP_SIM_JOURNAL"})
            qunsetenv(name);
    }
};

// The virtual board's test entry points, from the library the adapter loaded.
struct SimAccess
{
    decltype(&wlp_sim_read_memory) readMemory = nullptr;
    decltype(&wlp_sim_checksum) checksum = nullptr;
    decltype(&wlp_sim_shown_slot) shownSlot = nullptr;

    bool resolve()
    {
        // Only the library already in the process, the one the adapter uses.
        auto find = [](auto &fn, const char *symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                testsupport::loadedLibrarySymbol("wlp_dll", symbol));
        };
        find(readMemory, "wlp_sim_read_memory");
        find(checksum, "wlp_sim_checksum");
        find(shownSlot, "wlp_sim_shown_slot");
        return readMemory != nullptr && checksum != nullptr && shownSlot != nullptr;
    }
};

std::string quietly(const std::function<void()> &action)
{
    platform::BackgroundWriter::instance().waitWritten();
    ::testing::internal::CaptureStdout();
    action();
    platform::BackgroundWriter::instance().waitWritten();
    return ::testing::internal::GetCapturedStdout();
}

using Pattern = std::function<bool(int x, int y)>;

Pattern pattern(int k)
{
    return [k](int x, int y) { return ((x / (3 + k)) + (y / (2 + 2 * k)) + k) % 2 == 0; };
}

// A 1-bit mask file: white where the pattern is set.
std::string writeMask(const QString &dir, int k, int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const Pattern on = pattern(k);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, on(x, y) ? 1 : 0);
    const QString path = QDir(dir).filePath(QStringLiteral("mask%1.bmp").arg(k));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
}

// The bytes of one frame slot as the board should hold them: one bit a mirror,
// white = 1, leftmost in the top bit; on a type 1 board each 240-byte row sits at
// byte 8 of a 256-byte row.
std::vector<uint8_t> expectedSlot(uint32_t type, const Pattern &on)
{
    const int width = type == 1 ? 1920 : 1024;
    const int height = type == 1 ? 1080 : 768;
    const std::size_t stored = type == 1 ? 256 : 128;
    const std::size_t margin = type == 1 ? 8 : 0;
    std::vector<uint8_t> slot(stored * std::size_t(height), 0);
    if (!on)
        return slot;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (on(x, y))
                slot[std::size_t(y) * stored + margin + std::size_t(x) / 8] |=
                    uint8_t(0x80 >> (x % 8));
    return slot;
}

std::vector<uint8_t> boardBytes(const SimAccess &sim, int64_t handle, uint64_t address,
                                uint64_t length)
{
    std::vector<uint8_t> out(length);
    EXPECT_EQ(sim.readMemory(handle, address, out.data(), length), 0u);
    return out;
}

std::string hex(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// "slot:sum" of every STEP line of the journal.
std::vector<std::string> journalSteps(const std::string &path)
{
    std::vector<std::string> steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string us, event, slot, sum;
        words >> us >> event >> slot >> sum;
        if (event == "STEP")
            steps.push_back(slot.substr(5) + ":" + sum.substr(4)); // "slot=", "sum="
    }
    return steps;
}

// The board maker's Windows DLL exports its entry points by number only, without
// names, and the virtual one is built the same way, so that the lookup the
// adapter makes there is the one a real board needs. A build for Linux names
// export N wlp_export_N.
TEST(AdapterOnVirtualBoard, EntryPointsAreFoundAsTheBoardLibraryExportsThem)
{
#ifdef _WIN32
    constexpr bool exportedByName = false;
#else
    constexpr bool exportedByName = true;
#endif
    const WlpLibrary table = loadWlpLibrary();
    ASSERT_TRUE(table.complete());
    struct Entry
    {
        int number;
        void *resolved;
    };
    const Entry entries[] = {
#define WLP_ENTRY(number, member, result, parameters)                                              \
    {number, reinterpret_cast<void *>(table.member)},
        WLP_ENTRY_POINTS(WLP_ENTRY)
#undef WLP_ENTRY
    };
    std::set<void *> distinct;
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.number);
        distinct.insert(e.resolved);
        const std::string name = "wlp_export_" + std::to_string(e.number);
        EXPECT_EQ(testsupport::loadedLibrarySymbol("wlp_dll", name.c_str()),
                  exportedByName ? e.resolved : nullptr);
    }
    EXPECT_EQ(distinct.size(), std::size(entries)) << "every entry point is a function of its own";
    // The extra entry points for tests keep their names on every platform.
    EXPECT_NE(testsupport::loadedLibrarySymbol("wlp_dll", "wlp_sim_checksum"), nullptr);
}

TEST(AdapterOnVirtualBoard, BringUpReadsTypeMemoryAndFirmware)
{
    struct Case
    {
        const char *type;
        const char *memoryMb;
        const char *firmware;
        bool opens;
        uint64_t ramBytes;
        int kind;
    };
    const Case cases[] = {
        {"2", "2048", "1", true, 2048 * Mib, 2},
        {"1", "4096", "0", true, 4096 * Mib, 1}, // firmware downloaded and reloaded
        {"3", "512", "1", true, 512 * Mib, 3},
        {"1", "512", "1", false, 0, 1},  // under a gigabyte: no memory on a ".95" board
        {"7", "2048", "1", false, 0, 0}, // no DMD attached
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type + ", " + c.memoryMb + " MB, firmware " +
                     c.firmware);
        BoardEnv env({{"WLP_SIM_TYPE", c.type},
                      {"WLP_SIM_MEMORY_MB", c.memoryMb},
                      {"WLP_SIM_FIRMWARE", c.firmware}});
        std::unique_ptr<WlpAdapter> adapter;
        bool opened = false;
        const std::string printed = quietly([&] {
            adapter = std::make_unique<WlpAdapter>();
            opened = adapter->openDevice();
        });
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(adapter->ramSize(), c.ramBytes);
        EXPECT_EQ(adapter->dmdKind(), c.kind);
        EXPECT_EQ(adapter->deviceSettings().dmdType, uint32_t(std::atoi(c.type)));
        EXPECT_NE(printed.find("Firmware Version:   WLPSIM FW 1.0.0"), std::string::npos);
        if (std::string(c.firmware) == "0") {
            EXPECT_NE(printed.find("Load RAW device success."), std::string::npos);
            EXPECT_NE(printed.find("ReLoad WLP device success."), std::string::npos);
        } else {
            EXPECT_NE(printed.find("Load WLP device success."), std::string::npos);
        }
        if (c.opens) {
            EXPECT_EQ(adapter->activeTimeInEffectUs(), wlpsim::DefaultActiveUs)
                << "read back from the board after its reset";
        } else {
            EXPECT_NE(printed.find("Can't find Memory on the board !"), std::string::npos);
        }
        quietly([&] { adapter.reset(); }); // closes the board for the next case
    }
}

TEST(AdapterOnVirtualBoard, DownloadedMasksFillTheirSlotsAndTriggersStepThroughThem)
{
    const QString dir = workFolder->folder.path();
    const std::string journal = QDir(dir).filePath("journal.txt").toStdString();
    struct Board
    {
        uint32_t type;
        int width, height;
        uint64_t slot;
    };
    for (const Board board : {Board{2, 1024, 768, 98304}, Board{1, 1920, 1080, 276480}}) {
        SCOPED_TRACE(board.type);
        std::remove(journal.c_str());
        BoardEnv env({{"WLP_SIM_TYPE", std::to_string(board.type)}, {"WLP_SIM_JOURNAL", journal}});
        // Three masks and, between them, a file that does not convert and takes no slot.
        const std::vector<std::string> files = {writeMask(dir, 1, board.width, board.height),
                                                writeMask(dir, 2, board.width, board.height),
                                                QDir(dir).filePath("missing.bmp").toStdString(),
                                                writeMask(dir, 3, board.width, board.height)};

        std::unique_ptr<WlpAdapter> adapter;
        bool opened = false, downloaded = false, extension = false;
        quietly([&] {
            adapter = std::make_unique<WlpAdapter>();
            opened = adapter->openDevice();
            adapter->selectFiles(files);
            downloaded = adapter->download(5000, 0, 1, 0, 0);
            extension = adapter->setTriggerExtension(0, 0, 20, adapter->imageCount());
            adapter->startDisplay();
        });
        ASSERT_TRUE(opened);
        ASSERT_TRUE(downloaded);
        EXPECT_TRUE(extension);
        EXPECT_EQ(adapter->imageCount(), 3);
        EXPECT_EQ(adapter->slotSize(), board.slot);

        SimAccess sim;
        ASSERT_TRUE(sim.resolve()) << "the adapter loaded the virtual board";
        const int64_t h = adapter->deviceHandle();
        const std::vector<std::vector<uint8_t>> slotBytes = {
            expectedSlot(board.type, nullptr), expectedSlot(board.type, pattern(1)),
            expectedSlot(board.type, pattern(2)), expectedSlot(board.type, pattern(3)),
            expectedSlot(board.type, nullptr)};
        for (std::size_t k = 0; k < slotBytes.size(); ++k)
            EXPECT_EQ(boardBytes(sim, h, k * board.slot, board.slot), slotBytes[k]) << "slot " << k;

        // The first trigger is a pair (the prelude, then the first mask); then one
        // slot a trigger, and after the last mask the first one again.
        const std::vector<int> shown = {1, 2, 3, 1, 2};
        for (std::size_t i = 0; i < shown.size(); ++i) {
            uint32_t status = 1;
            quietly([&] { status = adapter->triggerSingle(); });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(sim.shownSlot(h), shown[i]) << "trigger " << i + 1;
        }
        quietly([&] { adapter->stopDisplay(); });
        EXPECT_EQ(sim.shownSlot(h), -1);

        auto sum = [&](std::size_t k) {
            return hex(sim.checksum(slotBytes[k].data(), slotBytes[k].size()));
        };
        EXPECT_EQ(journalSteps(journal),
                  (std::vector<std::string>{"0:" + sum(0), "1:" + sum(1), "2:" + sum(2),
                                            "3:" + sum(3), "1:" + sum(1), "2:" + sum(2)}));
        quietly([&] { adapter.reset(); });
    }
}

TEST(AdapterOnVirtualBoard, AFailedLoadLeavesNothingToTrigger)
{
    const QString dir = workFolder->folder.path();
    BoardEnv env({{"WLP_SIM_FAIL", "export:6:2"}}); // the first block after the prelude
    std::unique_ptr<WlpAdapter> adapter;
    bool downloaded = true;
    uint32_t trigger = 0;
    const std::string printed = quietly([&] {
        adapter = std::make_unique<WlpAdapter>();
        ASSERT_TRUE(adapter->openDevice());
        adapter->selectFiles({writeMask(dir, 1, 1024, 768)});
        downloaded = adapter->download(5000, 0, 1, 0, 0);
        trigger = adapter->triggerSingle();
    });
    EXPECT_FALSE(downloaded);
    EXPECT_FALSE(adapter->isDownloaded());
    EXPECT_EQ(trigger, wlp::StatusRefused);
    EXPECT_NE(printed.find("Load frames fail."), std::string::npos);
    quietly([&] { adapter.reset(); });
}

TEST(AdapterOnVirtualBoard, ADownloadPastTheEndOfMemoryIsCutThere)
{
    // 1 MB holds the prelude and 9 whole frames of 98304 bytes, and part of a 10th.
    const QString dir = workFolder->folder.path();
    BoardEnv env({{"WLP_SIM_MEMORY_MB", "1"}});
    std::vector<std::string> files;
    for (int k = 1; k <= 10; ++k)
        files.push_back(writeMask(dir, k, 1024, 768));
    std::unique_ptr<WlpAdapter> adapter;
    bool downloaded = true;
    quietly([&] {
        adapter = std::make_unique<WlpAdapter>();
        ASSERT_TRUE(adapter->openDevice());
        adapter->selectFiles(files);
        downloaded = adapter->download(5000, 0, 1, 0, 0);
    });
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(adapter->imageCount(), 9);
    SimAccess sim;
    ASSERT_TRUE(sim.resolve());
    EXPECT_EQ(boardBytes(sim, adapter->deviceHandle(), 9 * 98304, 98304),
              expectedSlot(2, pattern(9)));
    const std::vector<uint8_t> tenth = expectedSlot(2, pattern(10));
    const uint64_t rest = Mib - 10 * 98304;
    EXPECT_EQ(boardBytes(sim, adapter->deviceHandle(), 10 * 98304, rest),
              std::vector<uint8_t>(tenth.begin(), tenth.begin() + rest))
        << "what fits of the 10th frame";
    quietly([&] { adapter.reset(); });
}

} // namespace
