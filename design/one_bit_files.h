#pragma once

// The 1-bit formats read straight into the packed form, row band by row band:
// uncompressed 1-bit Windows bitmaps (the board's own format) and binary PBM.
// Qt's decoders refuse bitmaps above 16384 × 16384 pixels and PBM above 32767
// a side, and would hold a second copy of the design while it is packed.

#include "design/bit_picture.h"

#include <QString>

namespace design {

struct OneBitRead
{
    bool mine = false; // false: not one of these formats, left to Qt's decoders
    int width = 0;
    int height = 0;
    QString error; // the box's text when the file is one of these but cannot be taken
};

OneBitRead readOneBitFile(const QString &file, BitPicture &out);

} // namespace design
