#pragma once

// The dose label: a spot's dose written into its mask as exposed digits, so
// that the developed sample says which dose each cell got.
//
// The corner is the corner as the mask reads on the sample, which is the
// picture the board shows: with "NS Flip" or "WE Flip" ticked the board gets
// the mirrored copy of the mask file, so the label goes into the file mirrored
// the same way and reads the right way round on the board.
//
// The label sits `margin` mirrors in from both edges of its corner, and the
// margin around it must hold no exposed mirror of the pattern: a label that
// touches the pattern would change what the pattern develops into.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace dose {

enum class Corner
{
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

struct CornerName
{
    Corner corner;
    const char *text;
};
constexpr CornerName kCornerNames[] = {
    {Corner::TopLeft, "top left"},
    {Corner::TopRight, "top right"},
    {Corner::BottomLeft, "bottom left"},
    {Corner::BottomRight, "bottom right"},
};
QString cornerText(Corner corner);

constexpr int kDefaultLabelDecimals = 1;
constexpr int kMaxLabelDecimals = 3;

struct LabelStyle
{
    Corner corner = Corner::BottomRight;
    int heightMirrors = 20;
    int decimals = kDefaultLabelDecimals; // at most; trailing zeros are left out
};

// The dose as the label prints it: at most `decimals` decimals, without
// trailing zeros or a trailing point (72 -> "72", 86.4 -> "86.4", 103.68 -> "103.7").
QString doseLabelText(double doseMjCm2, int decimals);

// The clear margin around a label, and its distance from the field's edges.
int labelMarginMirrors(int heightMirrors);

// The label's mirrors on the board's frame for a text of that size.
QRect labelBox(const QSize &field, const QSize &textSize, Corner corner, int marginMirrors);

// Writes the text into a 1-bit mask as the board shows it (toMonoMask of the
// board's picture), or says why it may not: a height too low for strokes of 2
// mirrors, a label that does not fit in the field with its margin, or exposed
// mirrors of the pattern under the label or in its margin. The mask is left
// unchanged when refused.
QString labelBoardFrame(QImage &boardMono, const QString &text, const LabelStyle &style);

struct LabelledMask
{
    QImage mask; // 1 bit, in the orientation of the mask file
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// The mask file's picture with the label written in, mirrored as the flips
// mirror it so that the board's copy reads right.
LabelledMask labelMask(const QImage &maskFile, const QString &text, const LabelStyle &style, bool nsFlip,
                       bool weFlip);

} // namespace dose
