// The stage binding against the virtual stage: the three outcomes of construction,
// arguments reaching the library unchanged, blocking moves and destruction.
// This binary runs with the library search path (LD_LIBRARY_PATH; PATH on
// Windows) on <build>/lib, so in-process bindings find the complete virtual
// stage; the other library builds are reached through tango_probe, started with
// a search path of its own.

#include "stage/tango_control.h"
#include "tests/stage/probe_values.h"
#include "tests/stage/tango_journal.h"
#include "tests/support/shared_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <set>
#include <string>

namespace {

QString envDir(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The shape letters of an entry point, e.g. "ddddi" for "(d, d, d, d, i)".
QString shapeLetters(const char *shape)
{
    QString letters;
    for (const char *c = shape; *c; ++c) {
        if (*c != '(' && *c != ')' && *c != ',' && *c != ' ')
            letters += QLatin1Char(*c);
    }
    return letters;
}

// Checks the journal's text of argument n (from 1) against what the probe passed.
void expectProbeArgument(QChar letter, int n, const QString &written, const char *entry)
{
    SCOPED_TRACE(std::string(entry) + " argument " + std::to_string(n));
    bool ok = false;
    switch (letter.toLatin1()) {
    case 'i':
        EXPECT_EQ(written.toInt(&ok), probe::value_i(n));
        break;
    case 'd':
        EXPECT_EQ(written.toDouble(&ok), probe::value_d(n));
        break;
    case 'b':
        EXPECT_EQ(written.toUInt(&ok), unsigned(probe::value_b(n)));
        break;
    case 'p':
        EXPECT_TRUE(written.startsWith(QLatin1String("0x")));
        EXPECT_EQ(written.mid(2).toULongLong(&ok, 16),
                  qulonglong(reinterpret_cast<quintptr>(probe::value_p(n))));
        break;
    case 's':
        ok = true;
        EXPECT_EQ(written, QStringLiteral("\"%1\"").arg(QLatin1String(probe::value_s(n))));
        break;
    default:
        ADD_FAILURE() << "unknown shape letter";
    }
    EXPECT_TRUE(ok) << qPrintable(written);
}

// --- The three outcomes of construction, each with the library build it needs ---

struct Outcome
{
    const char *label;
    const char *folder; // library build under <build>/lib; nullptr: no library at all
    int status;
    bool lsidCreated;
    std::set<std::string> missing; // entry points the build lacks
};

void PrintTo(const Outcome &outcome, std::ostream *out)
{
    *out << outcome.label;
}

class TangoOutcome : public ::testing::TestWithParam<Outcome>
{
};

// The probe calls every forwarder in the library's order. A forwarder whose entry
// point is missing returns -1 and calls nothing; every other one reaches the
// library once, with the binding's lsid in front of its own arguments, and
// returns what the library returned.
TEST_P(TangoOutcome, ForwardersReachExactlyTheEntryPointsThatWereFound)
{
    const Outcome &outcome = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString journal = work.filePath(QStringLiteral("journal.txt"));
    QString libraryDir = work.filePath(QStringLiteral("no_library"));
    if (outcome.folder)
        libraryDir = QDir::cleanPath(envDir("VELDRA_LIB_DIR") + QLatin1Char('/') +
                                     QLatin1String(outcome.folder));
    else
        ASSERT_TRUE(QDir().mkpath(libraryDir));

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    testsupport::searchLibraryOnlyIn(env, libraryDir, "Tango_DLL");
    env.insert(QStringLiteral("TANGO_SIM_JOURNAL"), journal);
    env.insert(QStringLiteral("TANGO_SIM_VELOCITY_MM_S"), QStringLiteral("0"));
    probe.setProcessEnvironment(env);
    // Text: the probe's lines end in CR LF on Windows.
    probe.start(QDir(envDir("VELDRA_BIN_DIR")).filePath(QStringLiteral("tango_probe")),
                QStringList(), QIODevice::ReadWrite | QIODevice::Text);
    ASSERT_TRUE(probe.waitForFinished(120000)) << qPrintable(probe.errorString());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();

    const QStringList printed = QString::fromLatin1(probe.readAllStandardOutput())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 1 + tango::kForwardedCount + 1);
    EXPECT_EQ(printed.last(), QStringLiteral("done"));
    int status = 99, lsid = 99;
    ASSERT_EQ(std::sscanf(printed[0].toLatin1().constData(), "status=%d lsid=%d", &status, &lsid),
              2)
        << qPrintable(printed[0]);
    EXPECT_EQ(status, outcome.status);
    if (outcome.lsidCreated) {
        EXPECT_NE(lsid, 0);
    } else {
        EXPECT_EQ(lsid, 0);
    }

    const QVector<TangoJournalLine> calls = readTangoJournal(journal);
    for (const TangoJournalLine &call : calls)
        ASSERT_TRUE(call.ok) << "unreadable journal line after " << qPrintable(call.call);
    if (!outcome.folder) {
        EXPECT_TRUE(calls.isEmpty()) << "a library was called";
    }

    int at = 0;
    if (outcome.lsidCreated) {
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls[0].call, QStringLiteral("LSX_CreateLSID"));
        EXPECT_EQ(calls[0].lsid, lsid);
        at = 1;
    }
    bool anyNonZeroResult = false;
    for (int i = 0; i < tango::kForwardedCount; ++i) {
        const char *name = tango::kEntryPoints[i].name;
        const QStringList words = printed[1 + i].split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 2) << qPrintable(printed[1 + i]);
        ASSERT_EQ(words[0], QLatin1String(name));
        const int result = words[1].toInt();
        if (!outcome.folder || outcome.missing.count(name)) {
            EXPECT_EQ(result, -1) << name;
            continue;
        }
        ASSERT_LT(at, calls.size()) << name << " did not reach the library";
        const TangoJournalLine &call = calls[at++];
        ASSERT_EQ(call.call, QLatin1String(name));
        EXPECT_EQ(call.lsid, lsid) << name;
        EXPECT_EQ(result, call.ret) << name;
        anyNonZeroResult = anyNonZeroResult || call.ret != 0;
        const QString letters = shapeLetters(tango::kEntryPoints[i].shape);
        ASSERT_EQ(call.args.size(), letters.size()) << name;
        for (int n = 1; n <= letters.size(); ++n)
            expectProbeArgument(letters[n - 1], n, call.args[n - 1], name);
    }
    if (outcome.folder) {
        // Moves without a connection fail in the virtual stage, so results that
        // come back unchanged are not all 0.
        EXPECT_TRUE(anyNonZeroResult);
        // Destruction frees the binding's lsid and calls nothing else.
        ASSERT_EQ(at + 1, calls.size());
        EXPECT_EQ(calls[at].call, QStringLiteral("LSX_FreeLSID"));
        EXPECT_EQ(calls[at].lsid, lsid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Construction, TangoOutcome,
    ::testing::Values(Outcome{"LibraryMissing", nullptr, -1, false, {}},
                      Outcome{"SetPosMissing", "tango_sim_no_setpos", -2, false, {"LSX_SetPos"}},
                      Outcome{"OptionalMissing",
                              "tango_sim_no_optional",
                              0,
                              true,
                              {"LSX_GetDLLVersionString", "LSX_GetHdiKeys"}},
                      Outcome{"Complete", "", 0, true, {}}),
    [](const ::testing::TestParamInfo<Outcome> &info) { return std::string(info.param.label); });

// --- In-process, with the complete virtual stage ---

class TangoReady : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv(testsupport::librarySearchVariable()).isEmpty())
            << "run through ctest, which points " << testsupport::librarySearchVariable()
            << " at the virtual stage";
        ASSERT_TRUE(work.isValid());
        journal = work.filePath(QStringLiteral("journal.txt"));
        qputenv("TANGO_SIM_JOURNAL", QFile::encodeName(journal));
        qputenv("TANGO_SIM_VELOCITY_MM_S", "0");
    }
    void TearDown() override
    {
        qunsetenv("TANGO_SIM_JOURNAL");
        qunsetenv("TANGO_SIM_VELOCITY_MM_S");
    }

    // The journal's lines of one entry point, all of them readable.
    QVector<TangoJournalLine> callsOf(const char *name) const
    {
        QVector<TangoJournalLine> found;
        for (const TangoJournalLine &line : readTangoJournal(journal)) {
            EXPECT_TRUE(line.ok);
            if (line.call == QLatin1String(name))
                found.append(line);
        }
        return found;
    }

    QTemporaryDir work;
    QString journal;
};

TEST_F(TangoReady, ConnectSimplePassesPortNameAndLineSpeedUnchanged)
{
    TangoControl tango;
    ASSERT_EQ(tango.status, 0);
    ASSERT_NE(tango.lsid, 0);

    // The program's port names as Latin-1 text, one beyond ASCII.
    const struct
    {
        QString port;
        const char *written;
    } cases[] = {
        {QStringLiteral("COM1"), "\"COM1\""},
        {QStringLiteral("COM8"), "\"COM8\""},
        {QString::fromUtf8("COM\xc3\xa9"), "\"COM%E9\""},
    };
    for (const auto &c : cases) {
        const QByteArray port = c.port.toLatin1();
        EXPECT_EQ(tango.ConnectSimple(1, port.constData(), 57600, 0), 0);
    }

    const QVector<TangoJournalLine> connects = callsOf("LSX_ConnectSimple");
    ASSERT_EQ(connects.size(), int(std::size(cases)));
    for (int i = 0; i < connects.size(); ++i) {
        const QString written = QLatin1String(cases[i].written);
        EXPECT_EQ(connects[i].lsid, tango.lsid);
        EXPECT_EQ(connects[i].args, (QStringList{"1", written, "57600", "0"}));
        EXPECT_EQ(connects[i].link, written + QStringLiteral(",57600"));
    }
}

// The walk an exposure run makes: declare the origin, step by (dx, dy), go back.
TEST_F(TangoReady, MovesPassTheirDistancesUnchangedAndTheStageFollows)
{
    TangoControl tango;
    ASSERT_EQ(tango.status, 0);
    ASSERT_EQ(tango.ConnectSimple(1, "COM1", 57600, 0), 0);
    ASSERT_EQ(tango.MoveRel(2.0, 3.0, 0.0, 0.0, 1), 0);
    ASSERT_EQ(tango.SetPos(0.0, 0.0, 0.0, 0.0), 0);

    const struct
    {
        double dx, dy;
    } steps[] = {{-1.5, 0.0}, {0.0, -1.5}, {1.5, 0.0}, {0.1, -2.75}, {1e-9, 123.456}};
    for (const auto &step : steps)
        EXPECT_EQ(tango.MoveRel(step.dx, step.dy, 0.0, 0.0, 1), 0);
    EXPECT_EQ(tango.MoveAbs(0.0, 0.0, 0.0, 0.0, 1), 0);

    const QVector<TangoJournalLine> origin = callsOf("LSX_SetPos");
    ASSERT_EQ(origin.size(), 1);
    EXPECT_EQ(origin[0].args, (QStringList{"0", "0", "0", "0"}));
    EXPECT_EQ(origin[0].pos[0], 0.0);
    EXPECT_EQ(origin[0].pos[1], 0.0);

    const QVector<TangoJournalLine> moves = callsOf("LSX_MoveRel");
    ASSERT_EQ(moves.size(), 1 + int(std::size(steps)));
    double x = 0, y = 0;
    for (int i = 0; i < int(std::size(steps)); ++i) {
        const TangoJournalLine &move = moves[1 + i];
        SCOPED_TRACE(i);
        x += steps[i].dx;
        y += steps[i].dy;
        EXPECT_EQ(move.lsid, tango.lsid);
        ASSERT_EQ(move.args.size(), 5);
        EXPECT_EQ(move.args[0].toDouble(), steps[i].dx);
        EXPECT_EQ(move.args[1].toDouble(), steps[i].dy);
        EXPECT_EQ(move.args.mid(2), (QStringList{"0", "0", "1"}));
        EXPECT_EQ(move.pos[0], x);
        EXPECT_EQ(move.pos[1], y);
        EXPECT_EQ(move.pos[2], 0.0);
        EXPECT_EQ(move.pos[3], 0.0);
    }

    const QVector<TangoJournalLine> back = callsOf("LSX_MoveAbs");
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].args, (QStringList{"0", "0", "0", "0", "1"}));
    for (double coordinate : back[0].pos)
        EXPECT_EQ(coordinate, 0.0);
}

// The faults the virtual stage can be given: every move after the n-th since
// the connection, and SetPos. A failed call leaves the stage where it is.
TEST_F(TangoReady, VirtualStageFailsMovesAfterTheNthAndSetPosWhenAsked)
{
    TangoControl tango;
    ASSERT_EQ(tango.status, 0);
    qputenv("TANGO_SIM_FAIL_MOVES_AFTER", "2");
    ASSERT_EQ(tango.ConnectSimple(1, "COM1", 57600, 0), 0);
    EXPECT_EQ(tango.MoveRel(1.0, 0.0, 0.0, 0.0, 1), 0);
    EXPECT_EQ(tango.MoveAbs(2.0, 0.0, 0.0, 0.0, 1), 0);
    EXPECT_EQ(tango.MoveRel(1.0, 0.0, 0.0, 0.0, 1), 5);
    EXPECT_EQ(tango.MoveAbs(0.0, 0.0, 0.0, 0.0, 1), 5);
    EXPECT_EQ(tango.SetPos(0.0, 0.0, 0.0, 0.0), 0) << "not a move";
    // A new connection counts afresh.
    ASSERT_EQ(tango.ConnectSimple(1, "COM1", 57600, 0), 0);
    EXPECT_EQ(tango.MoveRel(3.0, 0.0, 0.0, 0.0, 1), 0);
    qunsetenv("TANGO_SIM_FAIL_MOVES_AFTER");

    qputenv("TANGO_SIM_FAIL_SETPOS", "1");
    EXPECT_EQ(tango.SetPos(9.0, 9.0, 0.0, 0.0), 5);
    qunsetenv("TANGO_SIM_FAIL_SETPOS");

    const QVector<TangoJournalLine> moves = callsOf("LSX_MoveRel");
    ASSERT_EQ(moves.size(), 3);
    EXPECT_EQ(moves[1].pos[0], 2.0) << "the failed move left the stage where it was";
    EXPECT_EQ(moves[2].pos[0], 3.0);
    const QVector<TangoJournalLine> origins = callsOf("LSX_SetPos");
    ASSERT_EQ(origins.size(), 2);
    EXPECT_EQ(origins[1].pos[0], 3.0) << "the failed SetPos changed nothing";
}

// A move with the final argument 1 returns only when the stage is there: not
// before the longest axis distance over the velocity.
TEST_F(TangoReady, BlockingMoveReturnsNotBeforeTheStageArrives)
{
    using Clock = std::chrono::steady_clock;
    const struct
    {
        const char *velocity; // mm/s; empty: unset, the default 10 mm/s
        double dx, dy;
        int atLeastMs;
    } cases[] = {
        {"20", 3.0, -4.0, 200},
        {"40", -6.0, 2.0, 150},
        {"", 0.0, 1.5, 150},
    };
    TangoControl tango;
    ASSERT_EQ(tango.status, 0);
    ASSERT_EQ(tango.ConnectSimple(1, "COM1", 57600, 0), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.velocity);
        if (*c.velocity)
            qputenv("TANGO_SIM_VELOCITY_MM_S", c.velocity);
        else
            qunsetenv("TANGO_SIM_VELOCITY_MM_S");
        const auto start = Clock::now();
        EXPECT_EQ(tango.MoveRel(c.dx, c.dy, 0.0, 0.0, 1), 0);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(c.atLeastMs));
        const QVector<TangoJournalLine> moves = callsOf("LSX_MoveRel");
        ASSERT_FALSE(moves.isEmpty());
        EXPECT_GE(moves.last().took, c.atLeastMs * 1000);
    }

    // The way back from (-3, -0.5) is a move too: 3 mm at 20 mm/s, and it starts
    // only after the last step has ended.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "20");
    const auto start = Clock::now();
    EXPECT_EQ(tango.MoveAbs(0.0, 0.0, 0.0, 0.0, 1), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    const QVector<TangoJournalLine> steps = callsOf("LSX_MoveRel");
    const QVector<TangoJournalLine> back = callsOf("LSX_MoveAbs");
    ASSERT_EQ(back.size(), 1);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_GE(back[0].us - back[0].took, steps.last().us);

    // Velocity 0: no travel time. 1000 mm would take 100 s at the default.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "0");
    EXPECT_EQ(tango.MoveRel(1000.0, 0.0, 0.0, 0.0, 1), 0);
    EXPECT_LT(callsOf("LSX_MoveRel").last().took, 10 * 1000 * 1000);
}

TEST_F(TangoReady, DestructionFreesTheLsidAndUnloadsTheLibrary)
{
    int lsid = 0;
    {
        TangoControl tango;
        ASSERT_EQ(tango.status, 0);
        lsid = tango.lsid;
        ASSERT_NE(lsid, 0);
        EXPECT_TRUE(testsupport::isLibraryLoaded("Tango_DLL"));
        EXPECT_TRUE(callsOf("LSX_FreeLSID").isEmpty());
    }
    const QVector<TangoJournalLine> lines = readTangoJournal(journal);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().call, QStringLiteral("LSX_FreeLSID"));
    EXPECT_EQ(lines.last().lsid, lsid);
    EXPECT_EQ(callsOf("LSX_FreeLSID").size(), 1);
    EXPECT_FALSE(testsupport::isLibraryLoaded("Tango_DLL"));
}

} // namespace
