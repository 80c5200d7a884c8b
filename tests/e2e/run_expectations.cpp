/*
 * Holds checks that the end-to-end runs share, made on what Journals reads back. They cover each
 * mask's time on the board, the order of masks and their stage positions, the lamp's shutter
 * commands around the masks, and the stage's final move back to the origin. Each check reads the
 * journals itself, so it sees them as they are when it is called.
 */
#include "tests/e2e/run_expectations.h"

#include "ui/veldra.h"

#include <gtest/gtest.h>

namespace e2e {

// Every exposure stays on the board at least its time, and not much longer.
void expectOnTimes(const QVector<Exposure> &exposures, const QVector<int> &msByMask)
{
    for (const Exposure &e : exposures) {
        // ASSERT leaves the function on a mask outside `msByMask` before that mask is used as an
        // index.
        ASSERT_GE(e.mask, 0);
        ASSERT_LT(e.mask, msByMask.size());
        // For example, 500 ms must give an on time of at least 500000 µs and less than 520000 µs.
        // The LL suffix keeps the product 64-bit.
        const qint64 wantUs = msByMask[e.mask] * 1000LL;
        EXPECT_GE(e.offUs - e.onUs, wantUs) << "mask " << e.mask;
        EXPECT_LT(e.offUs - e.onUs, wantUs + 20000) << "mask " << e.mask;
    }
}

QVector<QPointF> positions(const QVector<Exposure> &exposures)
{
    QVector<QPointF> result;
    for (const Exposure &e : exposures) {
        result << QPointF(e.x, e.y);
    }
    return result;
}

QVector<int> masks(const QVector<Exposure> &exposures)
{
    QVector<int> result;
    for (const Exposure &e : exposures) {
        result << e.mask;
    }
    return result;
}

// The first mask went up only after the lamp acknowledged the shutter opening
// and the shutter had its settle time; the shutter opened once and closed once,
// after the last mask came down.
void expectShutterAroundTheMasks(const Journals &journals)
{
    const QVector<Exposure> exposures = journals.exposures();
    ASSERT_FALSE(exposures.isEmpty());
    // The first S1OK the lamp sent in the whole journal marks the opening.
    const qint64 openedUs = journals.uvEventAt(QStringLiteral("TX"), QStringLiteral("S1OK"));
    ASSERT_GT(openedUs, 0) << "the lamp acknowledged the opening";
    // The first mask must go up no earlier than the acknowledgement plus the settle time, taken in
    // microseconds.
    EXPECT_GE(exposures.first().onUs, openedUs + VELDRA::kShutterSettleMs * 1000LL);
    const QStringList commands = journals.uvCommands();
    // Counting starts at the first S1, so the commands before it play no part.
    const QStringList run = commands.mid(commands.indexOf(QStringLiteral("S1")));
    EXPECT_EQ(run.count(QStringLiteral("S1")), 1);
    EXPECT_EQ(run.count(QStringLiteral("S0")), 1);
    const qint64 closedUs =
        journals.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), openedUs);
    EXPECT_GE(closedUs, exposures.last().offUs);
}

void expectBackAtOrigin(const Journals &journals)
{
    const QVector<StageCall> calls = journals.stageCalls();
    ASSERT_FALSE(calls.isEmpty());
    // The stage's very last call must be the absolute move to 0,0 with exactly these arguments.
    EXPECT_EQ(calls.last().call, QStringLiteral("LSX_MoveAbs"));
    EXPECT_EQ(calls.last().args, (QStringList{"0", "0", "0", "0", "1"}));
    EXPECT_EQ(calls.last().x, 0.0);
    EXPECT_EQ(calls.last().y, 0.0);
}

void expectLastMoveBackToOrigin(const Journals &journals)
{
    QVector<StageCall> moves;
    // Unlike expectBackAtOrigin, this looks only at moves, so calls that are not moves may come
    // after the return to the origin.
    for (const StageCall &call : journals.stageCalls()) {
        if (call.call == QLatin1String("LSX_MoveAbs") || call.call == QLatin1String("LSX_MoveRel")) {
            moves << call;
        }
    }
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.last().call, QStringLiteral("LSX_MoveAbs"));
    EXPECT_EQ(moves.last().args, (QStringList{"0", "0", "0", "0", "1"}));
    EXPECT_EQ(moves.last().x, 0.0);
    EXPECT_EQ(moves.last().y, 0.0);
}

} // namespace e2e
