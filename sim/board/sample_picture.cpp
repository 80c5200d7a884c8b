/*
 * Collects each shown mask with its time, places it once the stage's published moves up to that
 * time can be read, and draws every placed mask into an 8-bit gray PNG. exposed queues masks in
 * pending. place sums the stage's moves in time order into movedXmm and movedYmm and moves each
 * mask that is old enough into placed. render turns the placed masks into a dose grid. write runs
 * place(true), then render and writeGrayPng, only when changed shows that new masks were placed;
 * open clears all of this state.
 */
#include "sim/board/sample_picture.h"

#include "sim/board/journal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace wlpsim {

namespace {

// The stage publishes a move within 10 ms of its end: a mask this much older
// than now has every move that ended before it in the stage's file.
constexpr uint64_t kStageCatchUpUs = 50000;
constexpr int kMaxSide = 8192;
constexpr int kSubsamples = 4; // per side of a pixel
constexpr double kOnceGray = 160;

// A well-mixed 64-bit value of its argument (splitmix64's finaliser).
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Table-driven CRC-32 as PNG chunks need it; the table is built on the first call.
uint32_t crc32(const uint8_t *data, std::size_t n, uint32_t crc = 0)
{
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
        made = true;
    }
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A PNG chunk: the big-endian length of the data alone, then type and data, then a CRC over type
// and data.
void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

} // namespace

bool writeGrayPng(const std::string &path, const std::vector<uint8_t> &gray, int width, int height,
                  const std::string &textKey, const std::string &text)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit gray, no interlace
    chunk(png, "IHDR", header);
    std::vector<uint8_t> note(textKey.begin(), textKey.end());
    note.push_back(0);
    note.insert(note.end(), text.begin(), text.end());
    chunk(png, "tEXt", note);
    // The rows, each behind filter 0, in stored deflate blocks: no compression
    // library for a picture read by tests and people.
    std::vector<uint8_t> raw;
    // Each row is a filter byte of 0 followed by width gray bytes.
    raw.reserve(std::size_t(width + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), gray.begin() + std::ptrdiff_t(y) * width,
                   gray.begin() + std::ptrdiff_t(y + 1) * width);
    }
    // A zlib header, then stored deflate blocks, each with its length and the length's one's
    // complement, least significant byte first.
    std::vector<uint8_t> z = {0x78, 0x01};
    // The `at == 0` test yields one empty final block when raw is empty. Example: 200000 bytes
    // make blocks of 65535, 65535, 65535 and 3395, the last one marked final.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
        if (last) {
            break;
        }
    }
    // Adler-32 of the uncompressed rows, appended big-endian after the blocks as zlib requires.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});

    // Written to a side file that is removed on a failed write, so path is replaced only by a
    // whole picture.
    const std::string temporary = path + ".new";
    std::FILE *f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    // Windows renames over no file: the old picture goes first there.
    std::remove(path.c_str());
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void SamplePicture::open(const std::string &picturePath, const std::string &stageView,
                         const FieldSettings &settings, uint32_t w, uint32_t h, uint32_t rb)
{
    // A width of 0 turns the picture off, as an empty path does. The large state buffer is
    // allocated once and kept across opens.
    path = w > 0 ? picturePath : std::string();
    stage = std::make_unique<published::Reader<published::StageState>>(stageView);
    if (!state) {
        state = std::make_unique<published::StageState>();
    }
    field = settings;
    width = w;
    height = h;
    rowBytes = rb;
    pending.clear();
    placed.clear();
    segmentsTaken = 0;
    movedXmm = movedYmm = 0;
    changed = false;
}

void SamplePicture::exposed(uint64_t us, std::shared_ptr<const std::vector<uint8_t>> rows)
{
    if (enabled()) {
        // The rows are shared, not copied, and stay alive for as long as the mask is kept.
        pending.push_back({us, 0, 0, std::move(rows)});
    }
}

void SamplePicture::place(bool all)
{
    if (pending.empty()) {
        return;
    }
    // With all, the call sleeps until the newest mask is kStageCatchUpUs old, so the stage's file
    // holds every move that ended before any pending mask.
    if (all) {
        const uint64_t last = pending.back().us;
        const uint64_t now = monotonicMicros();
        if (now < last + kStageCatchUpUs) {
            std::this_thread::sleep_for(std::chrono::microseconds(last + kStageCatchUpUs - now));
        }
    }
    // Without the stage's file every mask lies where the first one does.
    const bool haveStage = stage && stage->read(*state);
    const uint64_t now = monotonicMicros();
    std::size_t done = 0;
    for (Mask &mask : pending) {
        // Masks are pending in the order shown, so the first one that is too young ends the pass,
        // and the rest wait for a later call.
        if (!all && now < mask.us + kStageCatchUpUs) {
            break;
        }
        if (haveStage) {
            const uint64_t count = state->segmentCount;
            // Once the oldest unread segment has been overwritten, reading restarts at the oldest
            // one the stage still holds.
            if (count > published::SegmentSlots &&
                segmentsTaken < count - published::SegmentSlots) {
                segmentsTaken = count - published::SegmentSlots; // older ones are gone
            }
            while (segmentsTaken < count) {
                const published::StageSegment &s =
                    state->segments[segmentsTaken % published::SegmentSlots];
                // A segment that ended after the mask went up is left for later masks. The totals
                // carry over, so a mask's place is the sum of every move taken so far: one move
                // from x0 2 to x1 5 mm gives movedXmm 3 and xUm -3000.
                if (s.endUs > mask.us) {
                    break;
                }
                if (s.kind == published::SegmentMove) {
                    movedXmm += s.x1 - s.x0;
                    movedYmm += s.y1 - s.y0;
                }
                ++segmentsTaken;
            }
        }
        // The stage carries the sample: the field lands the other way.
        mask.xUm = -movedXmm * 1000;
        mask.yUm = -movedYmm * 1000;
        placed.push_back(std::move(mask));
        changed = true;
        ++done;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(done));
}

void SamplePicture::render(std::vector<uint8_t> &gray, int &w, int &h, double &left, double &top,
                           double &umPerPixel) const
{
    const double a = field.rotationMrad * 1e-3;
    const double c = std::cos(a), s = std::sin(a);
    const double fx = field.pitchXum * (1 + field.scaleXppm * 1e-6);
    const double fy = field.pitchYum * (1 + field.scaleYppm * 1e-6);
    // Where field point (u, v) lands from the mask's corner, and back.
    const auto land = [&](double u, double v, double &x, double &y) {
        x = u * fx * c + v * fy * s;
        y = u * fx * s - v * fy * c;
    };
    // The bounding box of every placed mask's four landed corners sets the picture's extent.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const Mask &m : placed) {
        for (const auto &corner : {std::pair<double, double>{0, 0}, {double(width), 0},
                                   {0, double(height)}, {double(width), double(height)}}) {
            double x, y;
            land(corner.first, corner.second, x, y);
            minX = std::min(minX, m.xUm + x);
            maxX = std::max(maxX, m.xUm + x);
            minY = std::min(minY, m.yUm + y);
            maxY = std::max(maxY, m.yUm + y);
        }
    }
    // A pixel is pitch X unless the box spans more than 8192 of them: a 100000 µm span at a 5 µm
    // pitch gives 100000 / 8192 ≈ 12.2 µm a pixel.
    umPerPixel = std::max({field.pitchXum, (maxX - minX) / kMaxSide, (maxY - minY) / kMaxSide});
    // Left is rounded down and top up to whole pixels, and rows count down from top, so north is
    // up.
    left = std::floor(minX / umPerPixel) * umPerPixel;
    top = std::ceil(maxY / umPerPixel) * umPerPixel;
    w = std::max(1, int(std::ceil((maxX - left) / umPerPixel)));
    h = std::max(1, int(std::ceil((top - minY) / umPerPixel)));
    std::vector<float> dose(std::size_t(w) * std::size_t(h), 0.0f);
    const double step = umPerPixel / kSubsamples;
    const float share = 1.0f / (kSubsamples * kSubsamples);
    for (const Mask &m : placed) {
        // The mask's pixels, from its corners.
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const auto &corner : {std::pair<double, double>{0, 0}, {double(width), 0},
                                   {0, double(height)}, {double(width), double(height)}}) {
            double x, y;
            land(corner.first, corner.second, x, y);
            x0 = std::min(x0, m.xUm + x);
            x1 = std::max(x1, m.xUm + x);
            y0 = std::min(y0, m.yUm + y);
            y1 = std::max(y1, m.yUm + y);
        }
        // Only the pixels under this mask's own box are sampled, clamped to the picture.
        const int i0 = std::max(0, int(std::floor((x0 - left) / umPerPixel)));
        const int i1 = std::min(w, int(std::ceil((x1 - left) / umPerPixel)));
        const int j0 = std::max(0, int(std::floor((top - y1) / umPerPixel)));
        const int j1 = std::min(h, int(std::ceil((top - y0) / umPerPixel)));
        const uint8_t *bits = m.rows->data();
        for (int j = j0; j < j1; ++j) {
            // b and k choose one of the 4 × 4 sub-cells of pixel (i, j), and each hit adds 1/16 of
            // a full dose.
            for (int b = 0; b < kSubsamples; ++b) {
                for (int i = i0; i < i1; ++i) {
                    int hits = 0;
                    for (int k = 0; k < kSubsamples; ++k) {
                        // A point at a place of its own in each sixteenth of
                        // the pixel, so that an edge's share is not rounded the
                        // same way in every pixel along it.
                        const uint64_t h = mix((uint64_t(uint32_t(i)) << 32) ^ uint32_t(j) ^
                                               (uint64_t(b * kSubsamples + k) << 56));
                        const double jx = double(h & 0xFFFF) / 65536.0;
                        const double jy = double((h >> 16) & 0xFFFF) / 65536.0;
                        // dy grows downward from top, so that row j lies to the south; both
                        // offsets are measured from the mask's corner before being turned back.
                        const double dy = top - (j * umPerPixel + (b + jy) * step) - m.yUm;
                        const double dx = left + i * umPerPixel + (k + jx) * step - m.xUm;
                        // Turned back into the field's axes.
                        const double u = (dx * c + dy * s) / fx;
                        const double v = -(-dx * s + dy * c) / fy;
                        // Points outside the mask's field add nothing; inside, bit ui of row vi is
                        // read most significant bit first, with rows rowBytes apart.
                        if (u < 0 || v < 0 || u >= width || v >= height) {
                            continue;
                        }
                        const uint32_t ui = uint32_t(u), vi = uint32_t(v);
                        hits += (bits[std::size_t(vi) * rowBytes + ui / 8] >> (7 - ui % 8)) & 1;
                    }
                    dose[std::size_t(j) * std::size_t(w) + std::size_t(i)] += hits * share;
                }
            }
        }
    }
    gray.resize(dose.size());
    for (std::size_t i = 0; i < dose.size(); ++i) {
        // One full cover gives 160 and overlaps add up: a half-covered pixel has 8 hits, 0.5 × 160
        // = 80, while two full covers give 320, held at 255.
        gray[i] = uint8_t(std::min(255.0, std::round(dose[i] * kOnceGray)));
    }
}

void SamplePicture::write()
{
    if (!enabled()) {
        return;
    }
    // Every pending mask is placed first, and nothing is written when no mask was placed since the
    // last picture.
    place(true);
    if (!changed || placed.empty()) {
        return;
    }
    changed = false;
    std::vector<uint8_t> gray;
    int w = 0, h = 0;
    double left = 0, top = 0, umPerPixel = 1;
    render(gray, w, h, left, top, umPerPixel);
    // %.17g prints each double with enough digits to read the same value back.
    char text[200];
    std::snprintf(text, sizeof text, "left_um=%.17g top_um=%.17g um_per_pixel=%.17g masks=%zu",
                  left, top, umPerPixel, placed.size());
    if (!writeGrayPng(path, gray, w, h, "veldra-sample", text)) {
        std::fprintf(stderr, "wlp_dll (virtual board): %s cannot be written\n", path.c_str());
    }
}

} // namespace wlpsim
