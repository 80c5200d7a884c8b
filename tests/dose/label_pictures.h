#pragma once

// What the dose labels look like, drawn by hand, and a reader that takes a
// label's digits back off a mask: the tests compare masks with pictures, not
// with the font's own table.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace dosetest {

// Each glyph at a label height of 10 mirrors ('#' exposed).
QStringList glyphPicture(char c);

// The exposed mirrors of a region as picture rows.
QStringList pictureOf(const QImage &mono, const QRect &region);

// The bounding box of the exposed mirrors (empty for none).
QRect exposedBounds(const QImage &mono);

// Reads a label of any height lying in labelBox, the way an operator reads
// the developed sample: glyphs are the runs of lit cell columns, and each
// glyph's 3 x 5 cells (sampled at their middles) are matched against the
// pictures' cells; '?' for a glyph that matches none.
QString readLabel(const QImage &mono, const QRect &labelBox, int heightMirrors);

} // namespace dosetest
