/*
 * Rebuilds the stage plan from two ring buffers, the stage's segments and the board's mask times.
 * stagePath keeps the segments from the latest origin on and adds the move under way. It joins
 * their end points into a polyline, then places each mask by the segment that had begun by its
 * time. along interpolates within one segment for both steps, and planBounds frames the result as
 * a square.
 */
#include "sim/view/stage_path.h"

#include <algorithm>

namespace {

// Gives the position in segment s at time us: the start before the begin, and the end point at or
// after the end, for a non-move, or for an empty span. Example: begin 1000, end 3000 and us 1500
// give f = 0.25, so a move from (0,0) to (4,8) yields (1,2).
QPointF along(const published::StageSegment &s, uint64_t us)
{
    if (s.kind != published::SegmentMove || us >= s.endUs || s.endUs <= s.beginUs) {
        return QPointF(s.x1, s.y1);
    }
    if (us <= s.beginUs) {
        return QPointF(s.x0, s.y0);
    }
    const double f = double(us - s.beginUs) / double(s.endUs - s.beginUs);
    return QPointF(s.x0 + (s.x1 - s.x0) * f, s.y0 + (s.y1 - s.y0) * f);
}

} // namespace

StagePath stagePath(const published::StageState &stage, const published::BoardState *board,
                    uint64_t nowUs)
{
    // The segments the file still holds, oldest first, from the latest origin on.
    QVector<published::StageSegment> segments;
    const uint64_t count = stage.segmentCount;
    // Only the last SegmentSlots writes survive. With count = SegmentSlots + 3, n runs from 3 and
    // reads slot 3 onward, wrapping to slot 0.
    const uint64_t first = count > published::SegmentSlots ? count - published::SegmentSlots : 0;
    for (uint64_t n = first; n < count; ++n) {
        const published::StageSegment &s = stage.segments[n % published::SegmentSlots];
        if (s.kind == published::SegmentOrigin) {
            segments.clear();
        }
        segments << s;
    }
    // Segments at index finished or later can only be the move under way, the one interpolated to
    // nowUs.
    const int finished = segments.size();
    if (stage.moving) {
        segments << stage.current;
    }

    StagePath result;
    result.position = QPointF(stage.x, stage.y);
    if (segments.isEmpty()) {
        result.path << result.position;
    } else {
        const published::StageSegment &start = segments.first();
        result.path << (start.kind == published::SegmentOrigin ? QPointF(start.x1, start.y1)
                                                               : QPointF(start.x0, start.y0));
        for (int i = 0; i < segments.size(); ++i) {
            const published::StageSegment &s = segments[i];
            if (s.kind == published::SegmentMove) {
                // Only the move under way is part of the way along.
                result.path << (i < finished ? QPointF(s.x1, s.y1) : along(s, nowUs));
            }
        }
        // The position is the path's end, so it follows the interpolated move rather than stage.x
        // and stage.y.
        result.position = result.path.last();
    }

    if (board == nullptr || !board->open) {
        return result;
    }
    // Masks stamped before the first kept segment began have no segment to place them and are
    // skipped. With no segments, every mask lands on the published position.
    const uint64_t since = segments.isEmpty() ? 0 : segments.first().beginUs;
    const uint64_t masks = board->maskCount;
    const uint64_t oldest = masks > published::MaskTimeSlots ? masks - published::MaskTimeSlots : 0;
    for (uint64_t n = oldest; n < masks; ++n) {
        const uint64_t us = board->maskUs[n % published::MaskTimeSlots];
        if (us < since) {
            continue;
        }
        // The last segment that had begun by then says where the stage was.
        QPointF at = result.path.first();
        // The early break relies on the segments being oldest first. A mask between two moves
        // lands on the earlier move's end.
        for (const published::StageSegment &s : segments) {
            if (s.beginUs > us) {
                break;
            }
            at = along(s, us);
        }
        result.maskSpots << at;
    }
    return result;
}

QRectF planBounds(const StagePath &path)
{
    // (QRectF::united skips empty rectangles, so the bounds are taken by hand.)
    double minX = path.position.x(), maxX = minX;
    double minY = path.position.y(), maxY = minY;
    for (const QPointF &p : path.path + path.maskSpots) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // The span is at least 2 mm, so a stage that has not moved still gets a visible square.
    const double span = std::max({maxX - minX, maxY - minY, 2.0});
    const QPointF middle((minX + maxX) / 2, (minY + maxY) / 2);
    // The square is 1.2 × span around the middle. A path from (0,0) to (10,4) gives span 10, with
    // x from -1 to 11 and y from -4 to 8.
    return QRectF(middle - QPointF(span, span) * 0.6, QSizeF(span, span) * 1.2);
}
