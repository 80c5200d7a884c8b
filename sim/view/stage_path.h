#pragma once

// The stage plan of the live view worked out from what the stage and the board
// published: the path since the stage's latest origin, where it is now, and
// where it stood when each mask went up (both files carry CLOCK_MONOTONIC times).

#include "sim/published/published_state.h"

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <cstdint>

struct StagePath
{
    QVector<QPointF> path;      // positions the stage passed, in mm, oldest first
    QPointF position;           // where it is at `nowUs`
    QVector<QPointF> maskSpots; // where it stood when the masks went up
};

// `board` may be null (no board published). Only segments and masks since the
// latest origin (SetPos) that the files still hold are taken.
StagePath stagePath(const published::StageState &stage, const published::BoardState *board,
                    uint64_t nowUs);

// The square of millimetres the plan shows: the path, the mask spots and the
// stage with a margin around them, and at least 2 mm across.
QRectF planBounds(const StagePath &path);
