#pragma once

// Layouts for the layout tests, made by the gds tests' stream writer, and the
// packing of a rendered window into the tiling's picture.

#include "design/bit_picture.h"
#include "gds/gds_bit_tile.h"
#include "tests/gds/gds_stream_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace layouttest {

// Database unit 1 nm; at a pitch of 1 µm a mirror is 1000 units and its
// centres lie on the odd multiples of 500 from the box's corner.
// Layer 1/0: scattered rectangles (some edges on mirror centres), a hole-free
// region left empty so that some tiles have nothing; layer 2/0: a bent path;
// cell PART placed turned by 90° and reflected.
inline gdstest::Bytes scatteredLayout()
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("PART");
    w.rect(1, 0, 0, 7000, 3000);
    w.boundary(1, 0, {{0, 4000}, {6000, 4000}, {0, 9000}});
    w.endCell();
    w.beginCell("TOP");
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return std::int64_t((seed >> 8) % range);
    };
    for (int i = 0; i < 60; ++i) {
        // Corners on multiples of 500 units: half of them sit on mirror centres.
        const std::int64_t x = next(240) * 500;
        const std::int64_t y = next(100) * 500;
        if (x > 70000 && y > 40000) {
            continue; // the empty corner
        }
        w.rect(1, x, y, x + 500 + next(30) * 500, y + 500 + next(16) * 500);
    }
    w.rect(1, 0, 0, 1000, 1000); // the box's corners
    w.rect(1, 139000, 89000, 140000, 90000);
    w.path(2, 1500, {{3000, 60000}, {50000, 60000}, {50000, 85000}}, 2);
    gdstest::Placement turned;
    turned.angleDeg = 90;
    w.sref("PART", 100000, 10000, turned);
    gdstest::Placement mirrored;
    mirrored.reflect = true;
    w.sref("PART", 20000, 30000, mirrored);
    w.endCell();
    return w.finish();
}

inline design::BitPicture packed(const gds::BitTile &tile)
{
    design::BitPicture picture(tile.width, tile.height);
    for (int y = 0; y < tile.height; ++y) {
        design::packRow(tile.bits.data() + std::size_t(y) * std::size_t(tile.bytesPerRow),
                        design::RowColours::OneIsWhite, picture, y);
    }
    return picture;
}

inline bool writeFile(const QString &path, const gdstest::Bytes &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size());
}

} // namespace layouttest
