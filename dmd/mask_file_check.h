#pragma once

// Whether the board can take a mask file, read from the file's header alone (a
// few dozen bytes, never the pixels): the board shows 1-bit Windows bitmaps of
// exactly its own size, and a file that is not one converts to nothing when
// the frames are downloaded, long after the operator chose it.

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace maskcheck {

// What a bitmap file's header says.
struct BitmapHeader
{
    enum State
    {
        Read,
        Unreadable, // the file cannot be opened
        NotBitmap,  // shorter than a header, no "BM" signature or a header of no known size
    };
    State state = Unreadable;
    int width = 0;
    int height = 0; // rows, whether stored top-down or bottom-up
    int bitsPerPixel = 0;
};

BitmapHeader readBitmapHeader(const QString &path);

// The frame sizes a board of the given kind shows (0 none, 1 ".95", 2 ".7",
// 3 ".55"); with no board, or one of no known kind, every size a board shows.
QVector<QSize> frameSizes(int boardKind);

// Empty when the board can take the file; otherwise why not, naming the file by
// its name, e.g. "sample.bmp is 800 × 600; the board shows 1024 × 768".
QString problem(const QString &path, int boardKind);

// The one box of the files that were not taken: `heading` ("These files were
// not added:"), then one line for each.
QString boxText(const QString &heading, const QStringList &problems);

} // namespace maskcheck
