#pragma once

// The board's mask format: an uncompressed 1-bit Windows bitmap (40-byte
// header, rows bottom-up, each padded to 4 bytes, a palette of black (index 0)
// and white (index 1)).

#include "design/bit_picture.h"

#include <QByteArray>
#include <QString>

namespace design {

QByteArray bitmapBytes(const BitPicture &picture);

// Writes the bitmap to `path` (replacing a file there); false with the reason
// in `error` when it could not be written whole.
bool writeBitmap(const BitPicture &picture, const QString &path, QString *error);

} // namespace design
