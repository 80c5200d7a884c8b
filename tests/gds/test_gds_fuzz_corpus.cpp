// The fuzz target's seed corpus in the tests: every seed is a valid library
// that reads and draws something, and it, every cut of it and a sweep of
// corrupted bytes go through the fuzz target without a fault.
#include <gtest/gtest.h>

#include "gds/gds_reader.h"
#include "tests/gds/fuzz_gds.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::vector<std::uint8_t>> corpus()
{
    std::vector<std::vector<std::uint8_t>> files;
    const QDir dir(QStringLiteral(GDS_CORPUS_DIR));
    for (const QString &name : dir.entryList({QStringLiteral("*.gds")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        files.emplace_back(bytes.begin(), bytes.end());
    }
    return files;
}

TEST(GdsFuzzCorpus, SeedsAreValidLibraries)
{
    const auto files = corpus();
    ASSERT_GE(files.size(), 6u) << GDS_CORPUS_DIR;
    for (const auto &bytes : files) {
        gds::Library lib;
        gds::GdsError e;
        EXPECT_TRUE(gds::readGdsBytes(bytes.data(), bytes.size(), "seed.gds", lib, e)) << e.message();
        EXPECT_FALSE(lib.cells.empty());
        EXPECT_EQ(gdsFuzzOne(bytes.data(), bytes.size()), FuzzOutcome::Drawn);
    }
}

// A fault inside the target (a crash, a sanitizer's report, a window that
// disagrees with the whole picture) stops the test there.
TEST(GdsFuzzCorpus, CutsAndCorruptionsOfTheSeeds)
{
    int outcomes[3] = {0, 0, 0};
    for (const auto &seed : corpus()) {
        // Without its ENDLIB no cut is a library.
        for (std::size_t size = 0; size < seed.size(); size += 5)
            EXPECT_EQ(gdsFuzzOne(seed.data(), size), FuzzOutcome::Refused) << size;
        // Every byte in turn replaced by a value that breaks lengths, types,
        // counts or coordinates.
        const std::uint8_t values[] = {0x00, 0x7F, 0xFF};
        for (std::size_t at = 0; at < seed.size(); ++at) {
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] = values[at % 3] == bytes[at] ? std::uint8_t(bytes[at] ^ 0x55) : values[at % 3];
            ++outcomes[int(gdsFuzzOne(bytes.data(), bytes.size()))];
        }
    }
    // Some corruptions are refused, some still draw (a changed coordinate).
    EXPECT_GT(outcomes[int(FuzzOutcome::Refused)], 0);
    EXPECT_GT(outcomes[int(FuzzOutcome::Drawn)], 0);
}

} // namespace
