/*
 * Test helpers that turn a one-bit mirror image into text pictures and read digit labels back from
 * it. Pixels that dose::isExposed reports render as '#', and all others render as '.', including
 * any outside the image. exposedBounds grows a rectangle over every exposed pixel, so it stays
 * null when none is exposed. readLabel splits a label box into cells one fifth of its height wide
 * and treats runs of lit columns as glyphs. It samples the middle of each cell and matches the
 * result against kPictures, reduced to one character per 2 x 2 cell.
 */
#include "label_pictures.h"

#include "dose/mono_mask.h"

#include <map>

namespace dosetest {

namespace {

// 6 x 10 each: cells of 2 x 2 mirrors.
const std::map<char, QStringList> kPictures = {
    {'0', {"######", "######", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "######", "######"}},
    {'1', {"..##..", "..##..", "####..", "####..", "..##..", "..##..", "..##..", "..##..", "######", "######"}},
    {'2', {"######", "######", "....##", "....##", "######", "######", "##....", "##....", "######", "######"}},
    {'3', {"######", "######", "....##", "....##", "..####", "..####", "....##", "....##", "######", "######"}},
    {'4', {"##..##", "##..##", "##..##", "##..##", "######", "######", "....##", "....##", "....##", "....##"}},
    {'5', {"######", "######", "##....", "##....", "######", "######", "....##", "....##", "######", "######"}},
    {'6', {"######", "######", "##....", "##....", "######", "######", "##..##", "##..##", "######", "######"}},
    {'7', {"######", "######", "....##", "....##", "....##", "....##", "....##", "....##", "....##", "....##"}},
    {'8', {"######", "######", "##..##", "##..##", "######", "######", "##..##", "##..##", "######", "######"}},
    {'9', {"######", "######", "##..##", "##..##", "######", "######", "....##", "....##", "######", "######"}},
    {'.', {"..", "..", "..", "..", "..", "..", "..", "..", "##", "##"}},
};

// Side of one cell in the pictures: a glyph is 5 cells high, so its 10 rows reduce to 5.
constexpr int kCell = 2;

} // namespace

QStringList glyphPicture(char c)
{
    const auto it = kPictures.find(c);
    // A character with no picture gives an empty list.
    return it == kPictures.end() ? QStringList() : it->second;
}

QStringList pictureOf(const QImage &mono, const QRect &region)
{
    QStringList rows;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        QString line;
        for (int x = region.left(); x <= region.right(); ++x) {
            line += mono.valid(x, y) && dose::isExposed(mono, x, y) ? QLatin1Char('#') : QLatin1Char('.');
        }
        rows << line;
    }
    return rows;
}

QRect exposedBounds(const QImage &mono)
{
    QRect bounds;
    for (int y = 0; y < mono.height(); ++y) {
        for (int x = 0; x < mono.width(); ++x) {
            if (dose::isExposed(mono, x, y)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

QString readLabel(const QImage &mono, const QRect &labelBox, int heightMirrors)
{
    // Glyphs are five cells high, so a box shorter than 5 mirrors cannot be read and yields an
    // empty string.
    const int cell = heightMirrors / 5;
    if (cell < 1) {
        return {};
    }
    const auto lit = [&](int x, int y) { return mono.valid(x, y) && dose::isExposed(mono, x, y); };
    const auto middleX = [&](int cellColumn) { return labelBox.left() + cellColumn * cell + cell / 2; };
    // Row bands come from integer division so they cover the height exactly; with 12 mirrors, row
    // 0 spans 0 to 2 and its middle is 1.
    const auto middleY = [&](int cellRow) {
        return labelBox.top() + (cellRow * heightMirrors / 5 + (cellRow + 1) * heightMirrors / 5) / 2;
    };
    const auto columnLit = [&](int cellColumn) {
        for (int y = labelBox.top(); y <= labelBox.bottom(); ++y) {
            if (lit(middleX(cellColumn), y)) {
                return true;
            }
        }
        return false;
    };
    const int cells = labelBox.width() / cell;
    QString text;
    int c = 0;
    // Unlit columns separate glyphs, and each run of lit columns is read as one glyph.
    while (c < cells) {
        if (!columnLit(c)) {
            ++c;
            continue;
        }
        int width = 0;
        while (c + width < cells && columnLit(c + width)) {
            ++width;
        }
        QStringList seen;
        for (int cy = 0; cy < 5; ++cy) {
            QString line;
            for (int cx = 0; cx < width; ++cx) {
                line += lit(middleX(c + cx), middleY(cy)) ? QLatin1Char('#') : QLatin1Char('.');
            }
            seen << line;
        }
        char found = '?';
        for (const auto &p : kPictures) {
            QStringList cellsOfPicture;
            for (int cy = 0; cy < 5; ++cy) {
                QString line;
                // Takes the top-left character of each 2 x 2 cell, so the 6-wide digits become 3
                // cells wide and the dot becomes 1.
                for (int cx = 0; cx * kCell < p.second[0].size(); ++cx) {
                    line += p.second[cy * kCell][cx * kCell];
                }
                cellsOfPicture << line;
            }
            // A glyph that matches no picture stays '?'; when several match, the last one in key
            // order wins.
            if (cellsOfPicture == seen) {
                found = p.first;
            }
        }
        text += QLatin1Char(found);
        c += width;
    }
    return text;
}

} // namespace dosetest
