// The stage library's entry-point list, and the virtual stage's exports of it.

#include "stage/tango_entry_points.h"
#include "tests/support/shared_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLibrary>
#include <QString>

#include <set>
#include <string>

namespace {

TEST(TangoEntryPoints, ListHoldsEveryEntryPointOnceInTheLibrarysOrder)
{
    EXPECT_EQ(tango::kEntryPointCount, 225);
    EXPECT_EQ(tango::kForwardedCount, 223);

    std::set<std::string> seen;
    for (int i = 0; i < tango::kEntryPointCount; ++i) {
        const std::string name = tango::kEntryPoints[i].name;
        const std::string shape = tango::kEntryPoints[i].shape;
        // rfind with position 0 can only match at the start, so a result of 0 means the name
        // begins with "LSX_", and npos means it does not.
        EXPECT_EQ(name.rfind("LSX_", 0), 0u) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
        // Entries from index kForwardedCount on (223 and 224 here) must have an empty shape and
        // skip the shape checks below.
        if (i >= tango::kForwardedCount) {
            EXPECT_EQ(shape, "") << name;
            continue;
        }
        // "(x, y, ...)" with known letters; the text shape only for the port name.
        ASSERT_GE(shape.size(), 2u) << name;
        EXPECT_EQ(shape.front(), '(') << name;
        EXPECT_EQ(shape.back(), ')') << name;
        const std::string inner = shape.substr(1, shape.size() - 2);
        // Letters sit at positions 0, 3, 6, … of the inner text, each followed by ", ". For "(d,
        // i)" the inner text is "d, i": k=0 'd', k=1 ',', k=2 ' ', k=3 'i'. An empty "()" passes
        // with no letters.
        for (std::size_t k = 0; k < inner.size(); ++k) {
            if (k % 3 == 0)
                EXPECT_NE(std::string("idbps").find(inner[k]), std::string::npos) << name;
            else
                EXPECT_EQ(inner[k], k % 3 == 1 ? ',' : ' ') << name;
        }
        // The letter 's' may appear only in LSX_ConnectSimple's shape, and it must appear there.
        EXPECT_EQ(inner.find('s') != std::string::npos, name == "LSX_ConnectSimple") << name;
    }

    // The entry points the program calls, both ends of the list and the widest
    // and the 8-bit shapes, at their places.
    const struct
    {
        int index;
        const char *name;
        const char *shape;
    } places[] = {
        {0, "LSX_Connect", "()"},
        {1, "LSX_ConnectSimple", "(i, s, i, i)"},
        {3, "LSX_Disconnect", "()"},
        {4, "LSX_GetDLLVersionString", "(p, i)"},
        {7, "LSX_MoveAbs", "(d, d, d, d, i)"},
        {8, "LSX_MoveRel", "(d, d, d, d, i)"},
        {12, "LSX_SetPos", "(d, d, d, d)"},
        {27, "LSX_GetHdiKeys", "(p, p, p, p)"},
        {94, "LSX_GetSnapshotPosArray", "(i, p, p, p, p)"},
        {104, "LSX_MoveEx", "(d, d, d, d, i, i, i)"},
        {118, "LSX_GetEEPRomValue", "(b, p)"},
        {119, "LSX_SetEEPRomValue", "(b, b)"},
        {222, "LSX_GetLimit", "(i, p, p)"},
        {223, "LSX_CreateLSID", ""},
        {224, "LSX_FreeLSID", ""},
    };
    // Checks fixed indices, so inserting or reordering entries anywhere before them fails here
    // even when the counts still match.
    for (const auto &place : places) {
        EXPECT_STREQ(tango::kEntryPoints[place.index].name, place.name) << place.index;
        EXPECT_STREQ(tango::kEntryPoints[place.index].shape, place.shape) << place.name;
    }
}

TEST(VirtualStage, EachBuildExportsTheWholeListExceptWhatItLeavesOut)
{
    // The default build lies directly in this folder; the variant builds lie in subfolders of it,
    // under the same library file name.
    const QString libDir = QString::fromLocal8Bit(qgetenv("VELDRA_LIB_DIR"));
    ASSERT_FALSE(libDir.isEmpty());
    const struct
    {
        const char *folder;
        std::set<std::string> missing;
    } builds[] = {
        {"", {}},
        {"tango_sim_no_setpos", {"LSX_SetPos"}},
        {"tango_sim_no_optional", {"LSX_GetDLLVersionString", "LSX_GetHdiKeys"}},
    };
    for (const auto &build : builds) {
        // With the empty folder the path holds "//", which cleanPath collapses to one slash.
        const QString path =
            QDir::cleanPath(libDir + QLatin1Char('/') + QLatin1String(build.folder) +
                            QLatin1Char('/') + testsupport::libraryFileName("Tango_DLL"));
        QLibrary library(path);
        ASSERT_TRUE(library.load()) << qPrintable(library.errorString());
        int exported = 0;
        for (const auto &entry : tango::kEntryPoints) {
            const bool found = library.resolve(entry.name) != nullptr;
            // A bool adds 0 or 1, so this counts the resolved names.
            exported += found;
            EXPECT_EQ(found, build.missing.count(entry.name) == 0)
                << entry.name << " in " << qPrintable(path);
        }
        // This total matches only if every name in `missing` is also on the list.
        EXPECT_EQ(exported, tango::kEntryPointCount - int(build.missing.size()));
        // Unloaded before the next build's library of the same file name is loaded from another
        // folder.
        library.unload();
    }
}

} // namespace
