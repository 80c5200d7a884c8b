// The rasteriser against answers it cannot share a fault with: random
// rectangles checked mirror by mirror with exact rational arithmetic, tiles
// against the whole picture at their seams, round and slanted paths against
// their ideal outlines, and the pitch as an exact fraction.
#include "tests/gds/gds_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using gdstest::Design;
using gdstest::GdsWriter;

struct Rect
{
    std::int64_t x0, y0, x1, y1;
};

// A mirror is on when some rectangle holds its centre with the left and
// bottom edges in and the right and top edges out. Centre of column i:
// minX + (i + 1/2) p with p = num/den, compared times 2 den (q down).
bool oracle(const std::vector<Rect> &rects, const Rect &box, gds::Pitch p, gds::Pitch q, std::int64_t i,
            std::int64_t j)
{
    const __int128 cx = __int128(2) * box.x0 * p.den + (2 * i + 1) * __int128(p.num);
    const __int128 cy = __int128(2) * box.y1 * q.den - (2 * j + 1) * __int128(q.num);
    for (const Rect &r : rects)
        if (__int128(2) * r.x0 * p.den <= cx && cx < __int128(2) * r.x1 * p.den &&
            __int128(2) * r.y0 * q.den <= cy && cy < __int128(2) * r.y1 * q.den)
            return true;
    return false;
}

struct OracleCase
{
    const char *name;
    std::int64_t pitchPm; // database unit 1 nm
    int rectangles;
    std::int64_t spanDb; // rectangles' corners in 0 .. spanDb
    std::int64_t maxSideDb;
    std::int64_t pitchYPm = 0; // 0: as across
};

void PrintTo(const OracleCase &c, std::ostream *os)
{
    *os << c.name;
}

const OracleCase kOracleCases[] = {
    {"PitchOfWholeUnits", 10'000, 60, 600, 120},     // 10 nm: num 10, den 1
    {"PitchOfAThirdUnit", 3'333, 40, 200, 60},        // 3.333 nm: a fraction
    {"PitchBelowOneUnit", 700, 30, 40, 12},           // 0.7 nm: several mirrors per unit
    {"CornersOnCentres", 2'000, 80, 300, 40},         // 2 nm: centres on odd units, many edges on them
    {"ManyOverlaps", 5'000, 200, 150, 80},
    {"OtherPitchDown", 4'000, 60, 300, 50, 2'500},     // 4 nm across, 2.5 nm down
    {"FractionsBothWays", 3'000, 50, 200, 40, 7'777},  // 3 nm across, 7.777 nm down
};

class AgainstOracle : public testing::TestWithParam<OracleCase>
{
};

TEST_P(AgainstOracle, EveryMirrorAsTheRationalTestSays)
{
    const OracleCase &c = GetParam();
    std::mt19937_64 random(std::hash<std::string>()(c.name));
    std::uniform_int_distribution<std::int64_t> at(0, c.spanDb), side(1, c.maxSideDb);
    std::vector<Rect> rects;
    GdsWriter w(1e-9);
    w.beginCell("TOP");
    for (int k = 0; k < c.rectangles; ++k) {
        const std::int64_t x = at(random), y = at(random);
        const Rect r{x, y, x + side(random), y + side(random)};
        rects.push_back(r);
        // Half of them drawn clockwise, half as boxes or on another layer.
        if (k % 3 == 0)
            w.boundary(1, 0, {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}});
        else if (k % 3 == 1)
            w.box(2, 0, r.x0, r.y0, r.x1, r.y1);
        else
            w.rect(3, r.x0, r.y0, r.x1, r.y1);
    }
    w.endCell();
    Design d;
    ASSERT_TRUE(d.load(w.finish(), c.pitchPm, "TOP", nullptr, c.pitchYPm)) << d.error;
    Rect box = rects[0];
    for (const Rect &r : rects)
        box = Rect{std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
    const gds::Pitch p = d.raster().pitchX(), q = d.raster().pitchY();
    // The picture covers the box: ceil(side / pitch) mirrors each way.
    EXPECT_EQ(d.raster().widthPx(), ((box.x1 - box.x0) * p.den + p.num - 1) / p.num);
    EXPECT_EQ(d.raster().heightPx(), ((box.y1 - box.y0) * q.den + q.num - 1) / q.num);
    const gds::BitTile tile = d.whole();
    std::int64_t wrong = 0, on = 0;
    for (int j = 0; j < tile.height; ++j)
        for (int i = 0; i < tile.width; ++i) {
            const bool want = oracle(rects, box, p, q, i, j);
            on += want;
            if (tile.pixel(i, j) != want && ++wrong <= 5)
                ADD_FAILURE() << "mirror " << i << "," << j << " should be " << (want ? "on" : "off");
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(on, 0);
}

INSTANTIATE_TEST_SUITE_P(Gds, AgainstOracle, testing::ValuesIn(kOracleCases),
                         [](const testing::TestParamInfo<OracleCase> &i) { return std::string(i.param.name); });

// A layout of slanted and round shapes across many windows: each window,
// some reaching beyond the picture, is the whole picture's part there, so
// neighbouring tiles agree along their seams.
TEST(GdsTiles, EveryWindowIsThePartOfTheWholePicture)
{
    GdsWriter w(1e-9);
    w.beginCell("TOP");
    w.boundary(1, 0, {{0, 0}, {970, 130}, {310, 820}});           // a slanted triangle
    w.path(1, 90, {{100, 900}, {900, 260}}, 1);                  // a round-ended diagonal
    w.path(2, 33, {{50, 50}, {50, 700}, {800, 700}}, 2);         // odd width, square ends
    w.rect(3, 400, 400, 600, 401);                               // thinner than a mirror
    w.endCell();
    Design d;
    ASSERT_TRUE(d.load(w.finish(), 7'000)) << d.error; // 7 nm mirrors
    const gds::BitTile whole = d.whole();
    ASSERT_GT(whole.count(), 0);
    const struct
    {
        int width, height, stepX, stepY;
    } windows[] = {{17, 11, 17, 11}, {32, 32, 25, 29}, {64, 9, 64, 9}, {5, 50, 5, 50}};
    for (const auto &win : windows)
        for (std::int64_t y0 = -win.height / 2; y0 < whole.height + win.height; y0 += win.stepY)
            for (std::int64_t x0 = -win.width / 3; x0 < whole.width + win.width; x0 += win.stepX) {
                gds::BitTile tile;
                d.raster().render(x0, y0, win.width, win.height, tile);
                for (int y = 0; y < win.height; ++y)
                    for (int x = 0; x < win.width; ++x) {
                        const std::int64_t gx = x0 + x, gy = y0 + y;
                        const bool inside = gx >= 0 && gy >= 0 && gx < whole.width && gy < whole.height;
                        const bool want = inside && whole.pixel(int(gx), int(gy));
                        ASSERT_EQ(tile.pixel(x, y), want) << "window " << win.width << "x" << win.height << " at "
                                                          << x0 << "," << y0 << ", mirror " << x << "," << y;
                    }
            }
}

// Distance from p to the segment a-b, and where along it p projects (0..1).
double segmentDistance(double px, double py, double ax, double ay, double bx, double by, double *t)
{
    const double dx = bx - ax, dy = by - ay;
    *t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    const double c = std::clamp(*t, 0.0, 1.0);
    return std::hypot(px - ax - c * dx, py - ay - c * dy);
}

struct IdealPathCase
{
    const char *name;
    int pathType;
    std::int64_t widthDb;
    std::int64_t ax, ay, bx, by;
};

void PrintTo(const IdealPathCase &c, std::ostream *os)
{
    *os << c.name;
}

const IdealPathCase kIdealPaths[] = {
    {"RoundEndsOddWidth", 1, 41, 30, 40, 130, 40},
    {"RoundEndsEvenWidth", 1, 40, 30, 40, 30, 150},
    {"SlantedFlatEnds", 0, 24, 20, 20, 110, 70},
    {"SlantedSquareEnds", 2, 25, 40, 80, 120, 20},
};

class IdealPaths : public testing::TestWithParam<IdealPathCase>
{
};

// Mirrors whose centres lie clearly inside or outside the ideal outline (a
// stadium for round ends, a turned rectangle otherwise) are on or off as it
// says. Those within 0.4 database units of the outline are left out: the
// outline's corners off the axes are rounded to whole half units (0.25 apart
// at most, 0.36 diagonally) and a round end is a polygon within an eighth of
// a unit of the circle. The mirrors are database units here, the finest a
// design would use, so the slack is the least it can be.
TEST_P(IdealPaths, MatchTheIdealOutline)
{
    const IdealPathCase &c = GetParam();
    GdsWriter w(1e-9);
    w.beginCell("TOP");
    w.rect(9, 0, 0, 1, 1);
    w.rect(9, 200, 200, 201, 201); // anchors: the picture is 0..201 both ways
    w.path(1, c.widthDb, {{c.ax, c.ay}, {c.bx, c.by}}, c.pathType);
    w.endCell();
    const std::set<gds::LayerKey> all{{1, 0}, {9, 0}};
    Design d;
    ASSERT_TRUE(d.load(w.finish(), 1'000, "TOP", &all)) << d.error; // 1 nm mirrors
    const gds::BitTile tile = d.whole();
    const double half = c.widthDb / 2.0;
    const double length = std::hypot(double(c.bx - c.ax), double(c.by - c.ay));
    const double extension = c.pathType == 2 ? half : 0;
    int checked = 0, wrong = 0;
    for (int j = 0; j < tile.height; ++j)
        for (int i = 0; i < tile.width; ++i) {
            const double x = i + 0.5, y = 201 - (j + 0.5);
            if ((x < 1 && y < 1) || (x > 200 && y > 200))
                continue; // the anchors
            double t;
            const double dist = segmentDistance(x, y, c.ax, c.ay, c.bx, c.by, &t);
            double margin; // > 0 inside
            if (c.pathType == 1) {
                margin = half - dist;
            } else {
                const double along = t * length; // from a, along the path
                const double across = std::fabs(((x - c.ax) * (c.by - c.ay) - (y - c.ay) * (c.bx - c.ax)) / length);
                margin = std::min({half - across, along + extension, length + extension - along});
            }
            if (std::fabs(margin) < 0.4)
                continue;
            ++checked;
            wrong += tile.pixel(i, j) != (margin > 0);
        }
    EXPECT_GT(checked, 30000);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Gds, IdealPaths, testing::ValuesIn(kIdealPaths),
                         [](const testing::TestParamInfo<IdealPathCase> &i) { return std::string(i.param.name); });

// Round ends are chords within an eighth of the finer mirror pitch of the
// true half circles (an eighth of a database unit where the pitch is finer):
// every outline point lies between the half width less that tolerance and the
// half width (plus the rounding of each point to half units, at most 0.36
// units), and every mirror whose centre lies farther than that from the ideal
// stadium is on or off as the stadium says. Yet a round path's outline has
// about as many points as a polygon drawn by hand, not a hundred per circle.
TEST(GdsRoundPaths, WithinTheStatedToleranceInFewPoints)
{
    const struct
    {
        std::int64_t widthDb, pitchPm; // database unit 1 nm
        unsigned maxPoints;             // a fixed share of the half width gave 72 to every one
    } cases[] = {
        {10'000, 1'000'000, 32}, // 10 um wide at 1 um mirrors
        {2'001, 250'000, 32},    // odd width, 250 nm mirrors
        {100'000, 2'000'000, 64},
        {41, 1'000, 48}, // 1 nm mirrors: the tolerance is an eighth of a unit
    };
    for (const auto &c : cases) {
        const std::int64_t ax = 0, ay = 0, bx = 5 * c.widthDb, by = 3 * c.widthDb;
        GdsWriter w(1e-9);
        w.beginCell("TOP");
        w.path(1, c.widthDb, {{ax, ay}, {bx, by}}, 1);
        w.endCell();
        Design d;
        ASSERT_TRUE(d.load(w.finish(), c.pitchPm)) << d.error;
        const double pitchDb = double(c.pitchPm) / 1000;
        const double toleranceDb = std::max(0.125, pitchDb / 8);
        const double half = c.widthDb / 2.0;
        const gds::FlatLayout &flat = d.layout();
        ASSERT_EQ(flat.rings.size(), 1u) << c.widthDb;
        EXPECT_LE(flat.rings[0].pointCount, c.maxPoints) << c.widthDb;
        for (const gds::Point &p : flat.points) {
            double t;
            const double dist = segmentDistance(p.x / 2.0, p.y / 2.0, ax, ay, bx, by, &t);
            EXPECT_GE(dist, half - toleranceDb - 0.36) << c.widthDb << " at " << p.x << "," << p.y;
            EXPECT_LE(dist, half + 0.36) << c.widthDb << " at " << p.x << "," << p.y;
        }
        const gds::BitTile tile = d.whole();
        int checked = 0, wrong = 0;
        for (int j = 0; j < tile.height; ++j)
            for (int i = 0; i < tile.width; ++i) {
                const double x = flat.box.minX / 2.0 + (i + 0.5) * pitchDb;
                const double y = flat.box.maxY / 2.0 - (j + 0.5) * pitchDb;
                double t;
                const double margin = half - segmentDistance(x, y, ax, ay, bx, by, &t);
                if (std::fabs(margin) <= toleranceDb + 0.36)
                    continue;
                ++checked;
                wrong += tile.pixel(i, j) != (margin > 0);
            }
        EXPECT_GT(checked, 1000) << c.widthDb;
        EXPECT_EQ(wrong, 0) << c.widthDb;
    }
}

// Angles off the right angles and magnifications that are not whole: each
// mirror whose centre is clearly inside or outside the square turned and
// magnified ideally is on or off as it says. The corners are rounded once to
// half units, so centres within one database unit of an edge are left out.
TEST(GdsTurns, AnyAngleAndMagnificationRoundedOnce)
{
    const struct
    {
        double angleDeg, magnification;
        bool reflect;
        std::int64_t pitchYPm; // across always 10 nm
    } cases[] = {{30, 1, false, 10'000},  {45, 1.5, false, 7'000},   {-20, 0.75, true, 13'000},
                 {135, 2.25, true, 10'000}, {90, 1.25, false, 6'500}};
    for (const auto &c : cases) {
        GdsWriter w(1e-9);
        w.beginCell("SQUARE");
        w.rect(1, 0, 0, 1000, 600);
        w.endCell();
        w.beginCell("TOP");
        w.sref("SQUARE", 5000, -3000, gdstest::Placement{c.reflect, c.magnification, c.angleDeg});
        w.endCell();
        Design d;
        ASSERT_TRUE(d.load(w.finish(), 10'000, "TOP", nullptr, c.pitchYPm)) << d.error;
        const double pitchYNm = c.pitchYPm / 1000.0;
        const gds::BitTile tile = d.whole();
        const double minX = d.layout().box.minX / 2.0, maxY = d.layout().box.maxY / 2.0;
        const double rad = c.angleDeg * M_PI / 180, cs = std::cos(rad), sn = std::sin(rad);
        int checked = 0, wrong = 0;
        for (int j = 0; j < tile.height; ++j)
            for (int i = 0; i < tile.width; ++i) {
                // The centre taken back into SQUARE: untranslate, unturn, unmagnify, unreflect.
                const double x = minX + (i + 0.5) * 10 - 5000, y = maxY - (j + 0.5) * pitchYNm + 3000;
                double u = (cs * x + sn * y) / c.magnification, v = (-sn * x + cs * y) / c.magnification;
                if (c.reflect)
                    v = -v;
                const double margin = std::min({u, 1000 - u, v, 600 - v}) * c.magnification;
                if (std::fabs(margin) < 1)
                    continue;
                ++checked;
                wrong += tile.pixel(i, j) != (margin > 0);
            }
        EXPECT_GT(checked, 1000) << c.angleDeg;
        EXPECT_EQ(wrong, 0) << c.angleDeg << " degrees, magnified " << c.magnification;
    }
}

TEST(GdsPitch, ExactFractionOfTheDatabaseUnit)
{
    const struct
    {
        std::int64_t pitchPm, dbUnitAm, num, den;
        bool ok;
    } cases[] = {
        {1'000'000, 1'000'000'000, 1000, 1, true}, // 1 um at 1 nm
        {1'500'000, 1'000'000'000, 1500, 1, true}, // 1.5 um at 1 nm
        {1'000'000, 3'000'000'000, 1000, 3, true}, // 1 um at 3 nm
        {7'560'000, 1'000'000'000'000, 189, 25, true}, // 7.56 um at 1 um
        {1, 1'000'000'000, 1, 1000, true},         // 1 pm at 1 nm
        {0, 1'000'000'000, 0, 0, false},
        {-5, 1'000'000'000, 0, 0, false},
        {1'000'000, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        gds::Pitch p{0, 0};
        const bool ok = gds::pitchInDbUnits(c.pitchPm, c.dbUnitAm, p);
        EXPECT_EQ(ok, c.ok) << c.pitchPm << " pm at " << c.dbUnitAm << " am";
        if (ok && c.ok) {
            EXPECT_EQ(p.num, c.num) << c.pitchPm;
            EXPECT_EQ(p.den, c.den) << c.pitchPm;
        }
    }
}

// The picture's extent is the box of the chosen layers only.
TEST(GdsLayersChosen, ExtentIsTheBoxOfWhatIsChosen)
{
    GdsWriter w;
    w.beginCell("TOP");
    w.rect(1, 0, 0, 4, 2);
    w.rect(2, 10, 10, 12, 11);
    w.endCell();
    const gdstest::Bytes bytes = w.finish();
    const struct
    {
        std::set<gds::LayerKey> chosen;
        std::vector<std::string> picture;
    } cases[] = {
        {{{1, 0}}, {"####", "####"}},
        {{{2, 0}}, {"##"}},
        // y 10..11, eight empty rows (y 2..10), y 0..2.
        {{{1, 0}, {2, 0}}, {"..........##", "............", "............", "............", "............",
                            "............", "............", "............", "............", "####........",
                            "####........"}},
    };
    for (const auto &c : cases) {
        Design d;
        ASSERT_TRUE(d.load(bytes, 1'000'000, "TOP", &c.chosen)) << d.error;
        EXPECT_EQ(d.picture(), c.picture);
    }
    Design none;
    const std::set<gds::LayerKey> empty{{7, 0}};
    EXPECT_FALSE(none.load(bytes, 1'000'000, "TOP", &empty));
    EXPECT_EQ(none.error, "test.gds: nothing to expose on the chosen layers");
}

} // namespace
