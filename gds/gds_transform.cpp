/*
 * Builds, chains and applies the affine maps that take a referenced cell's database units into
 * flattened half units. placement makes one level's map from a reference and an array index,
 * compose multiplies two levels together, and apply maps a single point. All three do their sums
 * in 128-bit integers or long double and return false rather than leave ±kCoordLimitHalf. Each
 * Transform carries both integer coefficients and a long double copy, so a chain can leave the
 * exact integer path at any level and continue in long double.
 */
#include "gds/gds_transform.h"

#include <cmath>

namespace gds {

namespace {

using i128 = __int128;

constexpr long double kPi = 3.141592653589793238462643383279502884L;
// Whole-number magnifications up to this stay on the exact path.
constexpr long double kExactMagnificationLimit = 1 << 20;

bool within(i128 v)
{
    return v >= -i128(kCoordLimitHalf) && v <= i128(kCoordLimitHalf);
}

bool within(long double v)
{
    return std::fabs(v) <= static_cast<long double>(kCoordLimitHalf);
}

// Floor division for a positive divisor.
i128 floorDiv(i128 n, i128 d)
{
    i128 q = n / d;
    // Division truncates toward zero, so a negative quotient with a remainder comes out one too
    // high: -7 / 2 gives -3, and the floor is -4.
    if ((n % d != 0) && (n < 0))
        --q;
    return q;
}

// k * (end - origin) / count in half units, rounded to the nearest half unit.
i128 latticeStep(std::int64_t span, int k, int count)
{
    const i128 numerator = i128(2) * k * span; // half units times count
    // Adding count before dividing by 2 * count rounds numerator / count to the nearest whole
    // number, with halves going up: span 10, k 1 and count 3 give numerator 20 and floorDiv(43, 6)
    // = 7, the nearest to 20/3.
    return floorDiv(2 * numerator + count, i128(2) * count);
}

void fillFloat(Transform &t)
{
    // Keeps the long double coefficients in step with the integer ones, so a later compose that
    // leaves the exact path can use them.
    t.fa = t.a;
    t.fb = t.b;
    t.fc = t.c;
    t.fd = t.d;
    t.ftx = t.tx;
    t.fty = t.ty;
}

} // namespace

bool Transform::placement(const Reference &ref, int column, int row, Transform &out)
{
    out = Transform();
    // The origin is doubled into half units and, for an array element, the column and row steps
    // are added, each rounded to a half unit; 128 bits keep the sum from overflowing before the
    // limit check.
    const i128 tx = i128(2) * ref.origin.x +
                    (ref.array ? latticeStep(ref.columnEnd.x - ref.origin.x, column, ref.columns) +
                                     latticeStep(ref.rowEnd.x - ref.origin.x, row, ref.rows)
                               : 0);
    const i128 ty = i128(2) * ref.origin.y +
                    (ref.array ? latticeStep(ref.columnEnd.y - ref.origin.y, column, ref.columns) +
                                     latticeStep(ref.rowEnd.y - ref.origin.y, row, ref.rows)
                               : 0);
    if (!within(tx) || !within(ty))
        return false;
    out.tx = std::int64_t(tx);
    out.ty = std::int64_t(ty);
    out.magnification = ref.magnification;
    const long double m = ref.magnification;
    const long double quarterTurns = ref.angleDeg / 90;
    out.exact = quarterTurns == std::floor(quarterTurns) && m == std::floor(m) && m <= kExactMagnificationLimit;
    const int s = ref.reflect ? -1 : 1;
    if (out.exact) {
        const long long mi = static_cast<long long>(m);
        // Maps the quarter turns into 0..3 for negative angles too: -90 degrees gives fmod(-1, 4)
        // = -1, then 3.
        const int q = int(std::fmod(std::fmod(quarterTurns, 4.0L) + 4.0L, 4.0L));
        static const int kCos[4] = {1, 0, -1, 0};
        static const int kSin[4] = {0, 1, 0, -1};
        // Rotation times magnification, with the reflection's sign on the second column because
        // the y flip comes first: 90 degrees, magnification 2 and reflection give a=0, b=2, c=2,
        // d=0, so (x, y) goes to (2y, 2x).
        out.a = mi * kCos[q];
        out.b = -mi * kSin[q] * s;
        out.c = mi * kSin[q];
        out.d = mi * kCos[q] * s;
        fillFloat(out);
        return true;
    }
    // The integer coefficients stay at the identity here, but exact is false, so only the long
    // double ones are read.
    const long double rad = ref.angleDeg * kPi / 180;
    const long double cs = std::cos(rad), sn = std::sin(rad);
    out.fa = m * cs;
    out.fb = -m * sn * s;
    out.fc = m * sn;
    out.fd = m * cs * s;
    out.ftx = out.tx;
    out.fty = out.ty;
    return true;
}

bool Transform::compose(const Transform &in, Transform &out) const
{
    out = Transform();
    out.magnification = magnification * in.magnification;
    out.exact = exact && in.exact;
    if (out.exact) {
        const i128 na = i128(a) * in.a + i128(b) * in.c;
        const i128 nb = i128(a) * in.b + i128(b) * in.d;
        const i128 nc = i128(c) * in.a + i128(d) * in.c;
        const i128 nd = i128(c) * in.b + i128(d) * in.d;
        const i128 ntx = i128(a) * in.tx + i128(b) * in.ty + tx;
        const i128 nty = i128(c) * in.tx + i128(d) * in.ty + ty;
        const i128 magLimit = i128(kExactMagnificationLimit);
        // Entries beyond 2^20 in size drop to the long double path below; the f fields of both
        // inputs are valid there because every exact transform has them filled.
        if (na > magLimit || na < -magLimit || nb > magLimit || nb < -magLimit || nc > magLimit ||
            nc < -magLimit || nd > magLimit || nd < -magLimit) {
            out.exact = false; // a magnification too large to stay integer: go on in long double
        } else {
            if (!within(ntx) || !within(nty))
                return false;
            out.a = std::int64_t(na);
            out.b = std::int64_t(nb);
            out.c = std::int64_t(nc);
            out.d = std::int64_t(nd);
            out.tx = std::int64_t(ntx);
            out.ty = std::int64_t(nty);
            fillFloat(out);
            return true;
        }
    }
    out.fa = fa * in.fa + fb * in.fc;
    out.fb = fa * in.fb + fb * in.fd;
    out.fc = fc * in.fa + fd * in.fc;
    out.fd = fc * in.fb + fd * in.fd;
    out.ftx = fa * in.ftx + fb * in.fty + ftx;
    out.fty = fc * in.ftx + fd * in.fty + fty;
    // Besides the translation limit, a non-finite fa or fd also fails the composition.
    return within(out.ftx) && within(out.fty) && std::isfinite(double(out.fa)) && std::isfinite(double(out.fd));
}

bool Transform::apply(const Point &db, Point &half) const
{
    if (exact) {
        // The linear part acts on database units and is doubled into half units before the
        // translation, which is already in half units, is added: a=d=1, tx=10 and the point (3, 4)
        // give x = 16.
        const i128 x = (i128(a) * db.x + i128(b) * db.y) * 2 + tx;
        const i128 y = (i128(c) * db.x + i128(d) * db.y) * 2 + ty;
        if (!within(x) || !within(y))
            return false;
        half = Point{std::int64_t(x), std::int64_t(y)};
        return true;
    }
    const long double x = (fa * db.x + fb * db.y) * 2 + ftx;
    const long double y = (fc * db.x + fd * db.y) * 2 + fty;
    // The limit is checked before llround, so the conversion to a 64-bit integer cannot overflow;
    // llround takes halfway cases away from zero.
    if (!within(x) || !within(y))
        return false;
    half = Point{std::llround(x), std::llround(y)};
    return true;
}

} // namespace gds
