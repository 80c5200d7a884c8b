#pragma once

// Reading a design: any picture QImageReader decodes (BMP, PNG, PBM; TIFF with
// Qt's TIFF plugin). A 1-bit picture is taken as it is, through its palette;
// gray and colour are thresholded at half brightness (qGray ≥ 128 exposes) with
// one line in the message log. White exposes.

#include "design/bit_picture.h"

#include <QByteArray>
#include <QString>

namespace design {

struct LoadedDesign
{
    QString file;
    BitPicture picture;
    QByteArray sha256Hex; // of the file's bytes, for the run's record
    bool thresholded = false;
    QString error; // the box's text when it could not be taken; empty when loaded

    bool ok() const { return error.isEmpty(); }
};

LoadedDesign loadDesign(const QString &file);

} // namespace design
