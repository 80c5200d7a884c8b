/*
 * Draws dose labels into 1-bit masks from a fixed table of glyphs, each glyph a list of
 * axis-parallel bars on a cell grid. canWrite and textSizeMirrors let a caller check and place a
 * label before drawText exposes it. All three look characters up through glyphOf.
 */
#include "dose/stroke_font.h"

#include "dose/mono_mask.h"

#include <vector>

namespace dose {

namespace {

// A bar from cell (x0, y0) to cell (x1, y1), both included; x0 <= x1, y0 <= y1.
struct Stroke
{
    // Cell coordinates with both ends included, so {0, 0, 2, 0} is a bar three cells wide and one
    // row high.
    int x0, y0, x1, y1;
};

struct Glyph
{
    char c;
    // The cells the glyph takes across; the next glyph starts one empty cell after it.
    int widthCells;
    std::vector<Stroke> strokes;
};

// The font, drawn on the 3 x 5 cell grid (x to the right, y down).
const Glyph kGlyphs[] = {
    {'0', 3, {{0, 0, 2, 0}, {0, 4, 2, 4}, {0, 0, 0, 4}, {2, 0, 2, 4}}},
    {'1', 3, {{1, 0, 1, 4}, {0, 1, 0, 1}, {0, 4, 2, 4}}},
    {'2', 3, {{0, 0, 2, 0}, {2, 0, 2, 2}, {0, 2, 2, 2}, {0, 2, 0, 4}, {0, 4, 2, 4}}},
    {'3', 3, {{0, 0, 2, 0}, {1, 2, 2, 2}, {0, 4, 2, 4}, {2, 0, 2, 4}}},
    {'4', 3, {{0, 0, 0, 2}, {0, 2, 2, 2}, {2, 0, 2, 4}}},
    {'5', 3, {{0, 0, 2, 0}, {0, 0, 0, 2}, {0, 2, 2, 2}, {2, 2, 2, 4}, {0, 4, 2, 4}}},
    {'6', 3, {{0, 0, 2, 0}, {0, 0, 0, 4}, {0, 2, 2, 2}, {2, 2, 2, 4}, {0, 4, 2, 4}}},
    {'7', 3, {{0, 0, 2, 0}, {2, 0, 2, 4}}},
    {'8', 3, {{0, 0, 2, 0}, {0, 2, 2, 2}, {0, 4, 2, 4}, {0, 0, 0, 4}, {2, 0, 2, 4}}},
    {'9', 3, {{0, 0, 2, 0}, {0, 0, 0, 2}, {0, 2, 2, 2}, {2, 0, 2, 4}, {0, 4, 2, 4}}},
    {'.', 1, {{0, 4, 0, 4}}},
};

const Glyph *glyphOf(QChar c)
{
    for (const Glyph &g : kGlyphs) {
        if (c == QLatin1Char(g.c)) {
            return &g;
        }
    }
    return nullptr;
}

// The top of cell row r (0..5) in a label heightMirrors high.
int rowTop(int r, int heightMirrors)
{
    // Integer division spreads the rounding: at 12 mirrors the row tops are 0, 2, 4, 7, 9 and 12,
    // so rows are 2 or 3 mirrors high.
    return r * heightMirrors / kGlyphRows;
}

} // namespace

bool canWrite(const QString &text)
{
    for (QChar c : text) {
        if (!glyphOf(c)) {
            return false;
        }
    }
    return true;
}

QSize textSizeMirrors(const QString &text, int heightMirrors)
{
    const int cell = strokeMirrors(heightMirrors);
    int cells = 0;
    for (QChar c : text) {
        const Glyph *g = glyphOf(c);
        // One gap cell goes before every glyph but the first: "1.5" is 3 + 1 + 1 + 1 + 3 = 9
        // cells, which is 18 × 10 mirrors at height 10.
        cells += (cells ? 1 : 0) + (g ? g->widthCells : 0);
    }
    if (cells == 0) {
        return {0, 0};
    }
    return {cells * cell, heightMirrors};
}

void drawText(QImage &mono, const QPoint &topLeft, const QString &text, int heightMirrors)
{
    const int cell = strokeMirrors(heightMirrors);
    int leftCell = 0;
    for (QChar c : text) {
        const Glyph *g = glyphOf(c);
        if (!g) {
            continue;
        }
        for (const Stroke &s : g->strokes) {
            const int x0 = topLeft.x() + (leftCell + s.x0) * cell;
            // The far edge is exclusive, one cell past the stroke's last cell, so a one-cell
            // stroke is exactly one cell of mirrors wide.
            const int x1 = topLeft.x() + (leftCell + s.x1 + 1) * cell;
            const int y0 = topLeft.y() + rowTop(s.y0, heightMirrors);
            const int y1 = topLeft.y() + rowTop(s.y1 + 1, heightMirrors);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    if (mono.valid(x, y)) {
                        expose(mono, x, y);
                    }
                }
            }
        }
        leftCell += g->widthCells + 1;
    }
}

} // namespace dose
