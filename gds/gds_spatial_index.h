#pragma once

// A grid of buckets over the flattened rings' boxes, to find the rings that
// may touch a tile without looking at all of them. The grid has about one
// bucket per eight rings, whatever the layout's area; a ring that would sit in
// more than kMaxBucketsPerRing buckets is kept in one list looked at by every
// query instead, so memory stays linear in the rings.

#include "gds/gds_flatten.h"

#include <cstdint>
#include <vector>

namespace gds {

class SpatialIndex
{
public:
    static constexpr std::int64_t kMaxBucketsPerRing = 16;

    void build(const FlatLayout &layout);
    // The rings whose boxes meet `query`, each once, in no fixed order.
    void query(const BoxHalf &query, std::vector<std::uint32_t> &rings) const;

private:
    std::int64_t bucketX(std::int64_t x) const;
    std::int64_t bucketY(std::int64_t y) const;

    const FlatLayout *layout_ = nullptr;
    BoxHalf box_;
    std::int64_t columns_ = 1, rows_ = 1;
    std::int64_t bucketWidth_ = 1, bucketHeight_ = 1;
    std::vector<std::uint32_t> start_; // rows_ * columns_ + 1 entries into entries_
    std::vector<std::uint32_t> entries_;
    std::vector<std::uint32_t> large_;
};

} // namespace gds
