#pragma once

// What the board showed for the tiles of a design run, from its journal: the
// checksum of each mask slot it stepped onto and where the stage stood then.

#include "tests/e2e/station.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>

namespace e2e {

struct ShownMask
{
    QString sum;
    QPointF at;
};

// The mask slots (odd slots; the even ones are black frames) the board stepped
// onto from `fromUs` to `toUs`, with the stage's position at each.
QVector<ShownMask> masksShownBetween(const Station &station, qint64 fromUs, qint64 toUs);

// What the board showed for `masks` (the test's own tiles) run from the list
// on one spot, 5 ms each, in a run of their own: the reference a design run's
// tiles are compared with. Empty, with a failure, when that run did not end
// cleanly.
QVector<ShownMask> shownFromList(Station &station, const QStringList &masks);

// The k-th mask shown is the tile (row, column), from 0: it went up with the
// stage one stride per column towards -X and one per row towards +Y from the
// start, and the board's slot held what `reference` shows for that tile.
void expectTileShown(const QVector<ShownMask> &shown, const QVector<ShownMask> &reference, int k, int row,
                     int column, double stepXmm, double stepYmm);

// The same for every tile of a walk (anything with `row` and `column`).
template <typename Walk>
void expectTilesShown(const QVector<ShownMask> &shown, const QVector<ShownMask> &reference, const Walk &walk,
                      double stepXmm, double stepYmm)
{
    for (std::size_t i = 0; i < walk.size(); ++i) {
        expectTileShown(shown, reference, int(i), walk[i].row, walk[i].column, stepXmm, stepYmm);
    }
}

} // namespace e2e
