// Writes the embedded pictures of the station: the black preview frame, three
// sample masks an operator can use as test targets, four small icons, and a
// sample design larger than one field (for the "Design" tab; not embedded).
// Usage: make_resources <output folder>. The output is committed under
// resources/images; run this again only to change the pictures.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QVector>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// 1 bit per pixel, colour table black (index 0) then white (index 1).
QImage monoMask(const std::function<bool(int x, int y)> &white)
{
    QImage image(kWidth, kHeight, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.setPixel(x, y, white(x, y) ? 1 : 0);
        }
    }
    return image;
}

// Four bands of vertical line/space gratings (pitches 64, 32, 16 and 8 pixels,
// equal lines and spaces) with one band of horizontal lines of 4 pixels below.
bool gratings(int x, int y)
{
    const int band = y / 160;
    if (y % 160 < 16 || x < 32 || x >= kWidth - 32) {
        return false; // margins between bands show where one pitch ends
    }
    if (band < 4) {
        const int pitch = 64 >> band;
        return (x % pitch) < pitch / 2;
    }
    return (y % 8) < 4;
}

// A 7 x 5 grid of squares, 96 pixels wide with 48-pixel gaps, centred.
bool squares(int x, int y)
{
    const int pitch = 144, side = 96;
    const int left = (kWidth - (7 * pitch - (pitch - side))) / 2;
    const int top = (kHeight - (5 * pitch - (pitch - side))) / 2;
    const int cx = x - left, cy = y - top;
    if (cx < 0 || cy < 0 || cx >= 7 * pitch || cy >= 5 * pitch) {
        return false;
    }
    return cx % pitch < side && cy % pitch < side;
}

// Concentric rings 24 pixels wide around the centre, with a cross hair.
bool rings(int x, int y)
{
    const int dx = x - kWidth / 2, dy = y - kHeight / 2;
    if (std::abs(dx) < 2 || std::abs(dy) < 2) {
        return true;
    }
    const int r = static_cast<int>(std::sqrt(double(dx * dx + dy * dy)));
    return r < 360 && (r / 24) % 2 == 0;
}

// A 5 x 7 font for the sample design's texts: each row a string, '#' lit.
const std::map<char, std::array<const char *, 7>> kGlyphs = {
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
};

// Whether pixel (x, y) lies in `text` written at (left, top) with each font
// pixel `scale` mirrors square and one column between letters.
bool inText(const std::string &text, int left, int top, int scale, int x, int y)
{
    const int cx = x - left, cy = y - top;
    if (cx < 0 || cy < 0 || cy >= 7 * scale) {
        return false;
    }
    const int letter = cx / (6 * scale);
    const int col = cx % (6 * scale) / scale;
    if (letter >= int(text.size()) || col >= 5) {
        return false;
    }
    const auto glyph = kGlyphs.find(text[std::size_t(letter)]);
    return glyph != kGlyphs.end() && glyph->second[std::size_t(cy / scale)][col] == '#';
}

// The sample design: 2600 x 1400 mirrors, more than one field of either board
// (2 x 2 fields of 1920 x 1080, 3 x 2 of 1024 x 768). A frame, the station's
// name in large letters, each 200-mirror square labelled with its place (x,y
// in hundreds), gratings of 1 to 4 mirrors, and a diagonal across the whole:
// a tile out of place breaks the diagonal, the labels and the gratings.
constexpr int kDesignWidth = 2600;
constexpr int kDesignHeight = 1400;

bool sampleDesign(int x, int y)
{
    if (x < 6 || y < 6 || x >= kDesignWidth - 6 || y >= kDesignHeight - 6) {
        return true; // the frame
    }
    const int diagonal = x * kDesignHeight / kDesignWidth;
    if (std::abs(y - diagonal) < 3) {
        return true;
    }
    if (inText("VELDRA", 500, 560, 48, x, y)) {
        return true;
    }
    const int cellX = x / 200, cellY = y / 200;
    if (inText(std::to_string(cellX * 2) + "," + std::to_string(cellY * 2), cellX * 200 + 20,
               cellY * 200 + 20, 4, x, y)) {
        return true;
    }
    // Gratings along the top and bottom: lines of 1, 2, 3 and 4 mirrors with
    // equal spaces, each in a band of its own.
    if ((y >= 100 && y < 160) || (y >= kDesignHeight - 140 && y < kDesignHeight - 80)) {
        const int width = 1 + (x / 650) % 4;
        return x % (2 * width) < width;
    }
    // A horizontal grating down the right-hand side, between the labels.
    if (x >= kDesignWidth - 160 && x < kDesignWidth - 80 && y >= 200 && y < kDesignHeight - 200 &&
        y % 200 >= 60) {
        return y % 4 < 2;
    }
    return false;
}

QImage designImage()
{
    QImage image(kDesignWidth, kDesignHeight, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kDesignHeight; ++y) {
        for (int x = 0; x < kDesignWidth; ++x) {
            image.setPixel(x, y, sampleDesign(x, y) ? 1 : 0);
        }
    }
    return image;
}

// A 32 x 32 icon: a filled triangle (up or down), a hand-like square or a loop.
QImage icon(const std::function<bool(int x, int y)> &inside, QRgb colour)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (inside(x, y)) {
                image.setPixel(x, y, colour);
            }
        }
    }
    return image;
}

bool save(const QImage &image, const QString &path)
{
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QRgb blue = qRgb(40, 90, 200), green = qRgb(40, 160, 60);
    bool ok = true;
    ok &= save(monoMask([](int, int) { return false; }), out.filePath("black.bmp"));
    ok &= save(monoMask(gratings), out.filePath("1.bmp"));
    ok &= save(monoMask(squares), out.filePath("2.bmp"));
    ok &= save(monoMask(rings), out.filePath("3.bmp"));
    ok &= save(designImage(), out.filePath("design.png"));
    ok &= save(
        icon([](int x, int y) { return y >= 6 && y < 26 && std::abs(x - 16) <= (y - 6) * 3 / 4; },
             blue),
        out.filePath("up.png"));
    ok &= save(
        icon([](int x, int y) { return y >= 6 && y < 26 && std::abs(x - 16) <= (25 - y) * 3 / 4; },
             blue),
        out.filePath("down.png"));
    ok &=
        save(icon([](int x,
                     int y) { return x >= 8 && x < 24 && y >= 6 && y < 26 && (x < 12 || y > 14); },
                  green),
             out.filePath("manual.png"));
    ok &= save(icon(
                   [](int x, int y) {
                       const int dx = x - 16, dy = y - 16, r2 = dx * dx + dy * dy;
                       return r2 <= 144 && r2 >= 64;
                   },
                   green),
               out.filePath("auto.png"));
    return ok ? 0 : 1;
}
