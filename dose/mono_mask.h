#pragma once

// Masks as the board takes them: 1 bit per mirror, a mirror exposed where the
// picture is light. The board keeps the top bit of each pixel's grey level, so
// a pixel is exposed from grey level 128 up, whatever the file's colour table.

#include <QImage>

namespace dose {

// A 1-bit copy with the colour table black (index 0), white (index 1): index
// 1 is an exposed mirror, and the copy saves as a 1-bit BMP.
QImage toMonoMask(const QImage &picture);

// On a mask made by toMonoMask.
inline bool isExposed(const QImage &mono, int x, int y)
{
    return mono.pixelIndex(x, y) == 1;
}
inline void expose(QImage &mono, int x, int y)
{
    mono.setPixel(x, y, 1);
}

// True when any mirror of the rectangle (clipped to the mask) is exposed.
bool anyExposed(const QImage &mono, const QRect &rect);

} // namespace dose
