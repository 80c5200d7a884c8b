// The virtual board's image conversion (export 15): bitmap files of every layout
// it takes into bit planes, and null for everything else.

#include "tests/sim/bitmap_files.h"
#include "tests/sim/board_library.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace simtest;

namespace {

// A row of 21 pixels fills (21 + 7) / 8 = 3 plane bytes, whose last 3 bits lie past the image.
constexpr int32_t W = 21; // not a multiple of 8: the last byte of a row has pad bits
constexpr int32_t H = 5;
// One plane, two planes and all eight; for W by H the buffers are 15, 30 and 120 bytes.
const uint8_t Masks[] = {0x80, 0xC0, 0xFF};

using Header = BitmapSpec::Header;

// Grey i is ((i * stride) % n) * 255 / (n - 1) in red, green and blue; e.g. n 16, stride 7, i 1
// gives 7 * 255 / 15 = 119, so 0x777777. n must be at least 2, and a stride sharing no factor with
// n makes every grey appear once.
std::vector<uint32_t> greys(int n, int stride)
{
    // n greys in a scrambled order, so that an index is not its own brightness.
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = uint32_t((i * stride) % n * 255 / (n - 1));
        p.push_back(v << 16 | v << 8 | v);
    }
    return p;
}

// Colour i packs three byte-wrapped sequences as 0xRRGGBB; e.g. i 1 gives red 97, green 72, blue
// 252, so 0x6148FC.
std::vector<uint32_t> colours(int n)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(uint32_t((i * 97) & 0xFF) << 16 | uint32_t((i * 59 + 13) & 0xFF) << 8 |
                    uint32_t((255 - i * 3) & 0xFF));
    return p;
}

// Direct colour of pixel (x, y) as 0xRRGGBB, used both to write the file and to predict its
// luminance; e.g. (1, 0) gives 0x250D08.
uint32_t colourAt(int32_t x, int32_t y)
{
    return uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t((x * 13 + y * 71) & 0xFF) << 8 |
           uint32_t((x * 5 + y * 29 + 3) & 0xFF);
}

// One valid layout, copied field by field into a BitmapSpec; a positive indices means indexed
// pixels, zero means direct colour from colourAt.
struct Case
{
    const char *name;
    int bpp;
    Header header;
    bool topDown;
    bool bitFields;
    std::vector<uint32_t> palette;
    // Non-zero only where the palette is shorter than 2^bpp, and then equal to the palette's
    // length.
    uint32_t coloursUsed;
    // E.g. "8 bpp short table" has 20 entries and indices up to 23, so four indices fall past the
    // table and must come out black.
    int indices; // pixel indices run over 0 .. indices - 1 (may pass the table's end)
};

// Covers 1, 4, 8, 24 and 32 bpp, bottom-up and top-down rows, Core, Info, V4 and V5 headers, and
// bit fields on 32 bpp; the 24 and 32 bpp cases have no palette and indices 0.
std::vector<Case> validCases()
{
    return {
        {"1 bpp black, white", 1, Header::Info, false, false, {0x000000, 0xFFFFFF}, 0, 2},
        {"1 bpp white, black", 1, Header::Info, false, false, {0xFFFFFF, 0x000000}, 0, 2},
        {"1 bpp top-down", 1, Header::Info, true, false, {0x000000, 0xFFFFFF}, 0, 2},
        {"1 bpp two greys", 1, Header::Info, false, false, {0xC0C0C0, 0x404040}, 0, 2},
        {"1 bpp same colour twice", 1, Header::Info, false, false, {0xFFFFFF, 0xFFFFFF}, 0, 2},
        {"1 bpp core header", 1, Header::Core, false, false, {0xFFFFFF, 0x000000}, 0, 2},
        {"1 bpp one table entry", 1, Header::Info, false, false, {0xFFFFFF}, 1, 2},
        {"4 bpp scrambled greys", 4, Header::Info, false, false, greys(16, 7), 0, 16},
        {"4 bpp top-down", 4, Header::Info, true, false, greys(16, 5), 0, 16},
        {"4 bpp colours, short table", 4, Header::Info, false, false, colours(6), 6, 16},
        {"8 bpp scrambled greys", 8, Header::Info, false, false, greys(256, 77), 0, 256},
        {"8 bpp colours top-down", 8, Header::Info, true, false, colours(256), 0, 256},
        {"8 bpp short table", 8, Header::Info, false, false, colours(20), 20, 24},
        {"8 bpp core header", 8, Header::Core, false, false, colours(256), 0, 256},
        {"8 bpp V5 header", 8, Header::V5, false, false, greys(256, 31), 0, 256},
        {"24 bpp", 24, Header::Info, false, false, {}, 0, 0},
        {"24 bpp top-down", 24, Header::Info, true, false, {}, 0, 0},
        {"24 bpp V4 header", 24, Header::V4, false, false, {}, 0, 0},
        {"32 bpp", 32, Header::Info, false, false, {}, 0, 0},
        {"32 bpp top-down", 32, Header::Info, true, false, {}, 0, 0},
        {"32 bpp bit fields", 32, Header::Info, false, true, {}, 0, 0},
        {"32 bpp bit fields V5 top-down", 32, Header::V5, true, true, {}, 0, 0},
    };
}

// Each test writes into its own temporary folder, removed with the fixture; SetUp stops the test
// when the board library did not load, printing why.
class Bitmaps : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().error; }

    // Returns the path even when writing failed, with the failure recorded against the test.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Converts into a buffer of exactly the planes' size (an overrun is a
    // sanitizer error); returns the planes, or nothing for null.
    std::vector<uint8_t> convert(const std::string &path, int32_t width, int32_t height,
                                 uint8_t mask, bool *untouched = nullptr)
    {
        // One plane per set bit of mask, each of height rows of (width + 7) / 8 bytes; e.g. 21 by
        // 5 with 0xC0 gives 3 * 5 * 2 = 30. A non-positive size expects no planes.
        const std::size_t bytes = width > 0 && height > 0
                                      ? std::size_t((width + 7) / 8) * std::size_t(height) *
                                            std::size_t(__builtin_popcount(mask))
                                      : 0;
        // Filled with 0xA5 so that any write by the call shows; never empty, so data() is a real
        // pointer even when no bytes are expected.
        std::vector<uint8_t> out(bytes == 0 ? 1 : bytes, 0xA5);
        uint8_t *r = library().wlp.convertImage(path.c_str(), width, height, mask, out.data());
        // True only while every byte still holds 0xA5, that is, the call wrote nowhere in the
        // buffer.
        if (untouched != nullptr) {
            *untouched = true;
            for (uint8_t b : out)
                *untouched = *untouched && b == 0xA5;
        }
        // An empty vector is how the tests see null; a non-null result must be the buffer that was
        // passed in.
        if (r == nullptr)
            return {};
        EXPECT_EQ(r, out.data());
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(Bitmaps, EveryLayoutConvertsIntoThePlanesOfItsLuminance)
{
    for (const Case &c : validCases()) {
        SCOPED_TRACE(c.name);
        BitmapSpec spec;
        spec.width = W;
        spec.height = H;
        spec.bitsPerPixel = c.bpp;
        spec.header = c.header;
        spec.topDown = c.topDown;
        spec.bitFields = c.bitFields;
        spec.palette = c.palette;
        spec.coloursUsed = c.coloursUsed;
        // E.g. (2, 1) with 16 indices gives 17 % 16 = 1; called only when indices is positive, so
        // the modulo never divides by zero.
        auto index = [&](int32_t x, int32_t y) { return uint32_t((x * 7 + y * 3) % c.indices); };
        const PixelFn pixel = [&](int32_t x, int32_t y) {
            return c.indices > 0 ? index(x, y) : colourAt(x, y);
        };
        const auto lum = [&](int32_t x, int32_t y) -> uint8_t {
            if (c.indices == 0)
                return luminance(colourAt(x, y));
            const uint32_t i = index(x, y);
            return i < c.palette.size() ? luminance(c.palette[i]) : 0; // past the table: black
        };
        const std::string path = write("case.bmp", makeBitmap(spec, pixel));
        for (uint8_t mask : Masks) {
            SCOPED_TRACE(mask);
            const std::vector<uint8_t> planes = convert(path, W, H, mask);
            // A null here returns from the whole test, so the remaining cases do not run.
            ASSERT_FALSE(planes.empty());
            EXPECT_EQ(planes, expectedPlanes(W, H, mask, lum));
        }
    }
}

// Four known greys in one row check the bit order inside a plane byte and which bits each mask
// selects.
TEST_F(Bitmaps, GreysKeepTheirValueAndPlanesComeFromTheTopBits)
{
    // One row of the greys 0x00, 0x80, 0xC3, 0xFF: plane p holds bit 7 - p.
    BitmapSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.bitsPerPixel = 24;
    const uint32_t values[] = {0x00, 0x80, 0xC3, 0xFF};
    // values[x] * 0x010101 repeats the byte in red, green and blue, giving a pure grey.
    const std::string path = write(
        "greys.bmp", makeBitmap(spec, [&](int32_t x, int32_t) { return values[x] * 0x010101u; }));
    // Bits 7..0 of 0x00, 0x80, 0xC3, 0xFF, leftmost pixel in the top bit of each plane byte.
    const std::vector<uint8_t> all = {0x70, 0x30, 0x10, 0x10, 0x10, 0x10, 0x30, 0x30};
    // E.g. the first byte, bit 7: the pixels give 0, 1, 1, 1, packed from the byte's top as 0111
    // 0000 = 0x70, with the four unused low bits 0.
    EXPECT_EQ(convert(path, 4, 1, 0xFF), all);
    EXPECT_EQ(convert(path, 4, 1, 0x80), std::vector<uint8_t>(all.begin(), all.begin() + 1));
    // Fewer set bits give fewer planes in the same order: 0x80 keeps bit 7, 0xC0 bits 7 and 6, and
    // 0x41 bits 6 and 0, i.e. all[1] and all[7].
    EXPECT_EQ(convert(path, 4, 1, 0xC0), std::vector<uint8_t>(all.begin(), all.begin() + 2));
    // A mask with gaps takes its set bits from the top down.
    EXPECT_EQ(convert(path, 4, 1, 0x41), (std::vector<uint8_t>{all[1], all[7]}));
}

// Board resolutions as single planes: 1920 / 8 * 1080 = 259200 and 1024 / 8 * 768 = 98304 bytes,
// with no pad bits.
TEST_F(Bitmaps, BoardSizedMasksFillExactlyOnePlane)
{
    struct Size
    {
        int32_t width, height;
        std::size_t planeBytes;
    };
    for (const Size s : {Size{1920, 1080, 259200}, Size{1024, 768, 98304}}) {
        SCOPED_TRACE(s.width);
        BitmapSpec spec;
        spec.width = s.width;
        spec.height = s.height;
        spec.palette = {0x000000, 0xFFFFFF};
        // Checkerboard of 3 by 5 pixel cells giving table index 0 or 1, i.e. black or white.
        auto on = [](int32_t x, int32_t y) { return uint32_t(((x / 3) ^ (y / 5)) & 1); };
        const std::string path = write("board.bmp", makeBitmap(spec, on));
        const std::vector<uint8_t> planes = convert(path, s.width, s.height, 0x80);
        // The size is checked first, so a wrong size stops before comparing the contents.
        ASSERT_EQ(planes.size(), s.planeBytes);
        EXPECT_EQ(planes, expectedPlanes(s.width, s.height, 0x80, [&](int32_t x, int32_t y) {
                      return uint8_t(on(x, y) ? 255 : 0);
                  }));
    }
}

// BMPs saved by Qt, checked against the luminance of QImage's own pixels.
TEST_F(Bitmaps, FilesWrittenByQtConvert)
{
    QImage mono(W, H, QImage::Format_Mono);
    // Index 0 is white and 1 black, the reverse of brightness order.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    QImage grey(W, H, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(qRgb(255 - i, 255 - i, 255 - i));
    grey.setColorTable(table);
    QImage rgb(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            mono.setPixel(x, y, uint(x + y) % 3 == 0 ? 1 : 0);
            grey.setPixel(x, y, uint(x * 11 + y * 40) & 0xFF);
            // Opaque alpha in the top byte; luminance is given only the low 24 bits.
            rgb.setPixel(x, y, 0xFF000000u | colourAt(x, y));
        }
    }
    for (const QImage &image : {mono, grey, rgb}) {
        SCOPED_TRACE(image.format());
        // Each image overwrites qt.bmp before its own conversions.
        const QString path = dir.filePath("qt.bmp");
        ASSERT_TRUE(image.save(path, "BMP"));
        const auto lum = [&](int32_t x, int32_t y) {
            return luminance(image.pixel(x, y) & 0xFFFFFF);
        };
        for (uint8_t mask : Masks)
            EXPECT_EQ(convert(path.toStdString(), W, H, mask), expectedPlanes(W, H, mask, lum));
    }
}

// Each case breaks one thing in a valid 8 bpp file, or asks for a size it lacks, and must give
// null without writing a byte.
TEST_F(Bitmaps, AnythingElseGivesNullAndLeavesTheBufferAlone)
{
    BitmapSpec spec;
    spec.width = W;
    spec.height = H;
    spec.bitsPerPixel = 8;
    spec.palette = greys(256, 1);
    // greys(256, 1) makes index i grey i; pixel x holds index x.
    const std::vector<uint8_t> good = makeBitmap(spec, [](int32_t x, int32_t) { return x; });

    struct Bad
    {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> change;
        int32_t width = W;
        int32_t height = H;
    };
    // Width and height default to the file's W and H, so cases that set them ask for another size.
    // 0x80000000 as a signed height is INT_MIN, whose negation does not fit an int32. The
    // colour-table cut keeps 100 bytes past the standard 14-byte file header and 40-byte info
    // header, short of 256 four-byte entries.
    const std::vector<Bad> cases = {
        {"wider than asked", [](auto &) {}, W - 1, H},
        {"narrower than asked", [](auto &) {}, W + 1, H},
        {"higher than asked", [](auto &) {}, W, H - 1},
        {"top-down and lower than asked", [](auto &f) { putLe32(f, FieldHeight, uint32_t(-H)); }, W,
         H + 1},
        {"run-length 8", [](auto &f) { putLe32(f, FieldCompression, 1); }},
        {"run-length 4",
         [](auto &f) { putLe16(f, FieldBitsPerPixel, 4), putLe32(f, FieldCompression, 2); }},
        {"JPEG inside", [](auto &f) { putLe32(f, FieldCompression, 4); }},
        {"bit fields on 8 bpp", [](auto &f) { putLe32(f, FieldCompression, 3); }},
        {"16 bpp", [](auto &f) { putLe16(f, FieldBitsPerPixel, 16); }},
        {"2 bpp", [](auto &f) { putLe16(f, FieldBitsPerPixel, 2); }},
        {"two planes", [](auto &f) { putLe16(f, FieldPlanes, 2); }},
        {"OS/2 2.x header", [](auto &f) { putLe32(f, FieldHeaderSize, 64); }},
        {"unknown header size", [](auto &f) { putLe32(f, FieldHeaderSize, 0x7FFFFFFF); }},
        {"negative width", [](auto &f) { putLe32(f, FieldWidth, uint32_t(-W)); }},
        {"height INT_MIN", [](auto &f) { putLe32(f, FieldHeight, 0x80000000u); }, W, H},
        {"pixels cut short", [](auto &f) { f.pop_back(); }},
        {"pixel offset past the end",
         [](auto &f) { putLe32(f, FieldPixelOffset, uint32_t(f.size())); }},
        {"pixel offset inside the header", [](auto &f) { putLe32(f, FieldPixelOffset, 20); }},
        {"pixel offset near 4 GB", [](auto &f) { putLe32(f, FieldPixelOffset, 0xFFFFFFF0u); }},
        {"colour table cut", [](auto &f) { f.resize(14 + 40 + 100); }},
        {"header cut", [](auto &f) { f.resize(30); }},
        {"file header only", [](auto &f) { f.resize(14); }},
        {"two bytes", [](auto &f) { f.resize(2); }},
        {"empty", [](auto &f) { f.clear(); }},
        {"not a bitmap", [](auto &f) { std::memcpy(f.data(), "GIF89a", 6); }},
        {"asked for no pixels", [](auto &) {}, 0, 0},
        {"asked for a negative size", [](auto &) {}, -W, -H},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so one case's change does not carry into the next.
        std::vector<uint8_t> f = good;
        c.change(f);
        const std::string path = write("bad.bmp", f);
        bool untouched = false;
        // All eight planes, so the whole 120-byte buffer must still hold 0xA5.
        EXPECT_TRUE(convert(path, c.width, c.height, 0xFF, &untouched).empty());
        EXPECT_TRUE(untouched);
    }

    // The untouched file converts, so the cases above fail for their own reason.
    EXPECT_FALSE(convert(write("good.bmp", good), W, H, 0xFF).empty());

    // Failures that come from the arguments rather than the file's content.
    bool untouched = false;
    const std::string goodPath = dir.filePath("good.bmp").toStdString();
    // untouched is not checked after this call; the next call sets it again.
    EXPECT_TRUE(convert(goodPath, W, H, 0x00, &untouched).empty()) << "no planes asked for";
    EXPECT_TRUE(convert(dir.filePath("missing.bmp").toStdString(), W, H, 0x80, &untouched).empty());
    EXPECT_TRUE(untouched);
    EXPECT_TRUE(convert(dir.path().toStdString(), W, H, 0x80, &untouched).empty()) << "a folder";
    EXPECT_TRUE(untouched);
    // 64 bytes is more than the 15 of one W by H plane.
    std::vector<uint8_t> out(64);
    EXPECT_EQ(library().wlp.convertImage(nullptr, W, H, 0x80, out.data()), nullptr);
    EXPECT_EQ(library().wlp.convertImage(goodPath.c_str(), W, H, 0x80, nullptr), nullptr);
}

} // namespace
