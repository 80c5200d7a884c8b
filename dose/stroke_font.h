#pragma once

// A small stroke font for dose labels exposed into masks: the digits 0-9 and
// the decimal point, each glyph a few straight strokes on a grid 3 cells wide
// and 5 cells high. Strokes are axis-parallel bars of whole mirrors, so every
// stroke develops as a clean bar whatever the label's size.
//
// For a label H mirrors high the cells are H / 5 mirrors wide (the stroke
// width, at least kMinStrokeMirrors) and the five rows share the height (row r
// spans r * H / 5 up to (r + 1) * H / 5). Glyphs are one cell apart.

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace dose {

// Thinner strokes do not resolve reliably in resist.
constexpr int kMinStrokeMirrors = 2;
constexpr int kGlyphRows = 5;
constexpr int kMinLabelHeightMirrors = kMinStrokeMirrors * kGlyphRows;

inline int strokeMirrors(int heightMirrors)
{
    return heightMirrors / kGlyphRows;
}

// True when the font has every character of the text.
bool canWrite(const QString &text);

// The mirrors the text covers at a height (0 × 0 for an empty text).
QSize textSizeMirrors(const QString &text, int heightMirrors);

// Exposes the text's mirrors on a mask made by toMonoMask (mono_mask.h), its
// top left corner at topLeft; mirrors outside the mask are left out. The text
// must pass canWrite and the height must be at least kMinLabelHeightMirrors.
void drawText(QImage &mono, const QPoint &topLeft, const QString &text, int heightMirrors);

} // namespace dose
