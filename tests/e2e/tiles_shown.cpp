/*
 * Tells which mask the board put up where during a run, by matching the board's journal of slot
 * steps with the stage's exposures, and checks a design run's tiles against a reference.
 * shownFromList runs the test's own tiles from the list on one spot and collects what went up
 * through masksShownBetween. expectTileShown then compares the k-th entry's stage position with
 * the grid stride, and its checksum with the reference's k-th entry. Both lists are compared by
 * index, so the reference must show the tiles in the design walk's order.
 */
#include "tests/e2e/tiles_shown.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <cmath>

namespace e2e {

QVector<ShownMask> masksShownBetween(const Station &station, qint64 fromUs, qint64 toUs)
{
    QVector<ShownMask> shown;
    const QVector<Exposure> exposures = station.exposures();
    for (const BoardEvent &event : station.boardEvents()) {
        // Only STEP events in the half-open window [fromUs, toUs) count, and only onto odd slots.
        if (event.event != QLatin1String("STEP") || event.us < fromUs || event.us >= toUs ||
            event.fields.value(QStringLiteral("slot")).toInt() % 2 == 0) {
            continue;
        }
        ShownMask s;
        s.sum = event.fields.value(QStringLiteral("sum"));
        // The position comes from the exposure whose on-time equals the step's time exactly. With
        // none, `at` stays (0, 0); with several, the last one wins.
        for (const Exposure &e : exposures) {
            if (e.onUs == event.us) {
                s.at = QPointF(e.x, e.y);
            }
        }
        shown << s;
    }
    return shown;
}

QVector<ShownMask> shownFromList(Station &station, const QStringList &masks)
{
    station.addMasks(masks, QStringLiteral("5"));
    station.widget<QCheckBox>("oneSpotBox")->setChecked(true);
    const qint64 from = nowUs();
    station.click("listActionButton");
    // Any message box counts as an unclean end. The empty result makes the callers' ASSERT_LT on k
    // stop the check.
    if (!station.waitIdle(60000) || !station.messageBoxes().boxes.isEmpty()) {
        ADD_FAILURE() << "the run of the test's own tiles did not end cleanly";
        return {};
    }
    return masksShownBetween(station, from, nowUs());
}

void expectTileShown(const QVector<ShownMask> &shown, const QVector<ShownMask> &reference, int k, int row,
                     int column, double stepXmm, double stepYmm)
{
    ASSERT_LT(k, shown.size());
    ASSERT_LT(k, reference.size());
    // For example, column 2 and row 1 with 1.5 mm strides give (-3, 1.5).
    const QPointF at(-column * stepXmm, row * stepYmm);
    EXPECT_TRUE(std::abs(shown[k].at.x() - at.x()) < 1e-6 && std::abs(shown[k].at.y() - at.y()) < 1e-6)
        << "tile r" << row + 1 << "_c" << column + 1 << " shown at (" << shown[k].at.x() << ", "
        << shown[k].at.y() << ")";
    EXPECT_EQ(shown[k].sum, reference[k].sum)
        << "the board's slot is not tile r" << row + 1 << "_c" << column + 1;
}

} // namespace e2e
