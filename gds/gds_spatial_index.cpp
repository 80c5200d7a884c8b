/*
 * Builds a uniform grid over the flattened layout's bounding box and answers box queries with the
 * rings whose boxes meet the query. build keeps a pointer to the layout, so the layout must
 * outlive the index and stay unchanged. It lays all bucket lists out in one array with a two-pass
 * counting sort. query reads those arrays through the same bucketX/bucketY mapping, so it only
 * gives right answers after a build on the current layout.
 */
#include "gds/gds_spatial_index.h"

#include <algorithm>
#include <cmath>

namespace gds {

std::int64_t SpatialIndex::bucketX(std::int64_t x) const
{
    // Coordinates outside the box clamp to an edge column, so a query reaching past the layout
    // still maps to valid buckets; the division truncates toward zero, and the clamp also covers
    // points left of minX.
    return std::clamp<std::int64_t>((x - box_.minX) / bucketWidth_, 0, columns_ - 1);
}

std::int64_t SpatialIndex::bucketY(std::int64_t y) const
{
    return std::clamp<std::int64_t>((y - box_.minY) / bucketHeight_, 0, rows_ - 1);
}

void SpatialIndex::build(const FlatLayout &layout)
{
    layout_ = &layout;
    start_.clear();
    entries_.clear();
    large_.clear();
    if (layout.empty()) {
        // An empty layout gets a one-bucket grid with no entries; query returns early for it
        // anyway.
        columns_ = rows_ = 1;
        start_.assign(2, 0);
        return;
    }
    box_ = layout.box;
    // About eight rings per bucket: 1000 rings give ceil(sqrt(125)) = 12, so a 12 by 12 grid of
    // 144 buckets.
    const std::int64_t side = std::clamp<std::int64_t>(
        std::int64_t(std::ceil(std::sqrt(double(layout.rings.size()) / 8))), 1, 4096);
    columns_ = rows_ = side;
    // Box sides below 2^58 half units: no overflow in the +1 and the division.
    bucketWidth_ = (box_.maxX - box_.minX) / columns_ + 1;
    bucketHeight_ = (box_.maxY - box_.minY) / rows_ + 1;
    const std::size_t buckets = std::size_t(columns_ * rows_);
    std::vector<std::uint32_t> counts(buckets + 1, 0);
    // Both passes walk the rings through this one lambda, so the counts from the first pass match
    // exactly the slots the second pass fills.
    auto each = [&](auto &&visit) {
        for (std::uint32_t i = 0; i < layout.rings.size(); ++i) {
            const BoxHalf &b = layout.rings[i].box;
            const std::int64_t x0 = bucketX(b.minX), x1 = bucketX(b.maxX);
            const std::int64_t y0 = bucketY(b.minY), y1 = bucketY(b.maxY);
            // A ring spanning more than kMaxBucketsPerRing buckets is passed -1, which routes it
            // to large_ instead of any bucket.
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxBucketsPerRing) {
                visit(i, -1);
                continue;
            }
            for (std::int64_t y = y0; y <= y1; ++y)
                for (std::int64_t x = x0; x <= x1; ++x)
                    visit(i, y * columns_ + x);
        }
    };
    each([&](std::uint32_t, std::int64_t bucket) {
        if (bucket >= 0)
            ++counts[std::size_t(bucket)];
    });
    // Prefix sums turn the counts into each bucket's first slot in entries_; start_[buckets] is
    // the total.
    start_.assign(buckets + 1, 0);
    for (std::size_t b = 0; b < buckets; ++b)
        start_[b + 1] = start_[b] + counts[b];
    entries_.resize(start_[buckets]);
    // Each bucket's next free slot, advanced as the second pass places rings.
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    each([&](std::uint32_t ring, std::int64_t bucket) {
        if (bucket >= 0)
            entries_[fill[std::size_t(bucket)]++] = ring;
        else
            large_.push_back(ring);
    });
}

void SpatialIndex::query(const BoxHalf &q, std::vector<std::uint32_t> &rings) const
{
    rings.clear();
    // A query that misses the layout's box cannot meet any ring.
    if (layout_ == nullptr || layout_->empty() || !q.intersects(box_))
        return;
    const auto &all = layout_->rings;
    // Large rings are kept out of every bucket, so testing them one by one here cannot report them
    // twice.
    for (std::uint32_t i : large_)
        if (all[i].box.intersects(q))
            rings.push_back(i);
    const std::int64_t qx0 = bucketX(q.minX), qx1 = bucketX(q.maxX);
    const std::int64_t qy0 = bucketY(q.minY), qy1 = bucketY(q.maxY);
    for (std::int64_t y = qy0; y <= qy1; ++y)
        for (std::int64_t x = qx0; x <= qx1; ++x) {
            const std::size_t bucket = std::size_t(y * columns_ + x);
            for (std::uint32_t e = start_[bucket]; e < start_[bucket + 1]; ++e) {
                const std::uint32_t i = entries_[e];
                const BoxHalf &b = all[i].box;
                // A ring in several buckets is taken from the first bucket
                // that both it and the query cover.
                if (x != std::max(qx0, bucketX(b.minX)) || y != std::max(qy0, bucketY(b.minY)))
                    continue;
                // The chosen bucket lies in both ranges, so each ring is reported once; a ring
                // that shares buckets with the query but whose box misses it is dropped here.
                if (b.intersects(q))
                    rings.push_back(i);
            }
        }
}

} // namespace gds
