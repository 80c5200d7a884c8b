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

constexpr int kCell = 2;

} // namespace

QStringList glyphPicture(char c)
{
    const auto it = kPictures.find(c);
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

QString readLabel(const QImage &mono, const QRect &labelBox)
{
    const auto columnLit = [&](int cellColumn) {
        const int x = labelBox.left() + cellColumn * kCell;
        for (int y = labelBox.top(); y <= labelBox.bottom(); ++y) {
            if (dose::isExposed(mono, x, y)) {
                return true;
            }
        }
        return false;
    };
    const int cells = labelBox.width() / kCell;
    QString text;
    int c = 0;
    while (c < cells) {
        if (!columnLit(c)) {
            ++c;
            continue;
        }
        int width = 0;
        while (c + width < cells && columnLit(c + width)) {
            ++width;
        }
        const QStringList seen = pictureOf(mono, QRect(labelBox.left() + c * kCell, labelBox.top(), width * kCell,
                                                       labelBox.height()));
        char found = '?';
        for (const auto &p : kPictures) {
            if (p.second == seen) {
                found = p.first;
            }
        }
        text += QLatin1Char(found);
        c += width;
    }
    return text;
}

} // namespace dosetest
