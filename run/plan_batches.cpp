/*
 * Splits a cyclic plan into batches that fit the board's memory, and reads such a split back.
 * splitIntoBatches walks the spots in order and checks that each one shows the next frames and
 * fits alone. It starts a new batch when a spot would overflow the current one. batchesValid
 * checks a stored split the other way round.
 */
#include "run/plan_batches.h"

#include <algorithm>
#include <cstdint>

namespace run {

BatchSplit splitIntoBatches(const ExposurePlan &plan, int boardSlots, int slotsPerFrame)
{
    BatchSplit split;
    const int frames = int(plan.frames.size());
    const int spots = int(plan.spots.size());
    const int perFrame = std::max(slotsPerFrame, 1);
    // The product is taken in 64 bits so it cannot overflow, and negative slots count as none; 10
    // frames at 2 slots fit in 20 slots as one batch.
    if (std::int64_t(frames) * perFrame <= std::int64_t(std::max(boardSlots, 0))) {
        split.batches.push_back({0, frames, 0, spots});
        return split;
    }
    // With 25 slots at 2 per frame, room is 12 frames; the odd slot stays unused.
    const int room = std::max(boardSlots, 0) / perFrame; // frames of one batch
    PlanBatch batch;
    int next = 0; // the frame the next exposure must show
    for (int s = 0; s < spots; ++s) {
        const std::vector<PlanExposure> &shown = plan.spots[std::size_t(s)].exposures;
        const int count = int(shown.size());
        for (int k = 0; k < count; ++k) {
            // Exposures must show frames next, next+1, and so on; a repeated or skipped frame ends
            // the split with this spot's index.
            if (shown[std::size_t(k)].frame != next + k) {
                split.problem = BatchSplit::OutOfOrder;
                split.spot = s;
                return split;
            }
        }
        if (count > room) {
            split.problem = BatchSplit::SpotTooLarge;
            split.spot = s;
            split.slotsNeeded = count * perFrame;
            return split;
        }
        // Spots without exposures never open a batch, so they join the one before. With room 12, a
        // batch of 8 frames and a spot of 5, a new batch starts at this frame and spot.
        if (count > 0 && batch.frameCount + count > room) {
            split.batches.push_back(batch);
            batch = PlanBatch{next, 0, s, 0};
        }
        batch.frameCount += count;
        batch.spotCount += 1;
        next += count;
    }
    split.batches.push_back(batch);
    return split;
}

int batchCount(const ExposurePlan &plan)
{
    return std::max<int>(int(plan.batches.size()), 1);
}

int batchOfSpot(const ExposurePlan &plan, int spot)
{
    for (std::size_t b = 0; b < plan.batches.size(); ++b) {
        const PlanBatch &batch = plan.batches[b];
        if (spot >= batch.firstSpot && spot < batch.firstSpot + batch.spotCount) {
            return int(b);
        }
    }
    // A spot outside every batch, or any spot of a plan without batches, falls back to batch 0.
    return 0;
}

std::vector<PlanFrame> batchFrames(const ExposurePlan &plan, int batch)
{
    if (plan.batches.empty()) {
        return plan.frames;
    }
    if (batch < 0 || std::size_t(batch) >= plan.batches.size()) {
        return {};
    }
    const PlanBatch &b = plan.batches[std::size_t(batch)];
    const auto first = plan.frames.begin() + std::min<std::ptrdiff_t>(b.firstFrame, plan.frames.size());
    const auto last = plan.frames.begin() +
                      std::min<std::ptrdiff_t>(b.firstFrame + b.frameCount, plan.frames.size());
    return std::vector<PlanFrame>(first, last);
}

bool batchesValid(const ExposurePlan &plan)
{
    if (plan.batches.size() <= 1) {
        return plan.batches.empty() ||
               (plan.batches[0].firstFrame == 0 &&
                plan.batches[0].frameCount == int(plan.frames.size()) &&
                plan.batches[0].firstSpot == 0 && plan.batches[0].spotCount == int(plan.spots.size()));
    }
    int frame = 0;
    int spot = 0;
    for (const PlanBatch &b : plan.batches) {
        if (b.firstFrame != frame || b.firstSpot != spot || b.frameCount < 1 || b.spotCount < 1 ||
            b.firstFrame + b.frameCount > int(plan.frames.size())) {
            return false;
        }
        // Cyclic within the batch: the board shows its frames from the first.
        int next = 0;
        for (int s = b.firstSpot; s < b.firstSpot + b.spotCount; ++s) {
            if (std::size_t(s) >= plan.spots.size()) {
                return false;
            }
            for (const PlanExposure &e : plan.spots[std::size_t(s)].exposures) {
                if (e.frame != b.firstFrame + next) {
                    return false;
                }
                // The index wraps at the batch's size, so a 3-frame batch accepts first, first+1,
                // first+2, first again, and so on.
                next = (next + 1) % b.frameCount;
            }
        }
        frame += b.frameCount;
        spot += b.spotCount;
    }
    // Batches must cover every spot, but frames after the last batch are not checked.
    return spot == int(plan.spots.size());
}

} // namespace run
