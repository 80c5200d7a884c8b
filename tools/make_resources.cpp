// Writes the embedded pictures of the station: the black preview frame, three
// sample masks an operator can use as test targets, and four small icons.
// Usage: make_resources <output folder>. The output is committed under
// resources/images; run this again only to change the pictures.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QVector>

#include <cmath>
#include <cstdio>
#include <functional>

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
