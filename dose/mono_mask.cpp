/*
 * Thresholds a picture into a 1-bit mask and tests a rectangle of a mask for any exposed mirror.
 */
#include "dose/mono_mask.h"

namespace dose {

QImage toMonoMask(const QImage &picture)
{
    QImage mono(picture.size(), QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Every mirror starts unexposed; only light pixels are set below.
    mono.fill(0);
    // Converted so that each scan line reads as QRgb, whatever the picture's own format.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (qGray(line[x]) >= 128) {
                mono.setPixel(x, y, 1);
            }
        }
    }
    return mono;
}

bool anyExposed(const QImage &mono, const QRect &rect)
{
    // Clipping first keeps pixelIndex inside the image; a rectangle wholly off the mask is empty
    // and gives false.
    const QRect r = rect.intersected(mono.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (isExposed(mono, x, y)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace dose
