#pragma once

// Reading a design: any picture QImageReader decodes (BMP, PNG, PBM; TIFF with
// Qt's TIFF plugin). A 1-bit picture is taken as it is, through its palette;
// gray and colour are thresholded at half brightness (qGray ≥ 128 exposes) with
// one line in the message log. White exposes. A gray or colour picture also
// keeps each pixel's 8-bit gray (16-bit pictures scaled), for a design exposed
// with more than 2 gray levels (design/gray_levels.h).

#include "design/bit_picture.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace design {

struct LoadedDesign
{
    QString file;
    BitPicture picture;
    bool thresholded = false;
    // Gray and colour: every pixel's gray 0 … 255, rows from the top; empty
    // for a 1-bit picture.
    std::vector<std::uint8_t> gray;
    QString error; // the box's text when it could not be taken; empty when loaded

    bool ok() const { return error.isEmpty(); }
};

LoadedDesign loadDesign(const QString &file);

// The SHA-256 of the file's bytes in hex, for the run's record; empty when the
// file cannot be read. Qt computes it at about 40 MB/s: a large design takes a
// second or more, so it is worked out once, when the design is opened.
QByteArray fileSha256Hex(const QString &file);

} // namespace design
