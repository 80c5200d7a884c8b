/*
 * Places a dose label on a mask. The dose becomes trimmed text, and the text is sized and boxed in
 * a corner with a clear margin. It is drawn only after every check has passed. labelMask wraps
 * labelBoardFrame, mirroring the file's picture into the board's view and back, so the label reads
 * the right way round on the board.
 */
#include "dose/dose_label.h"

#include "dose/mono_mask.h"
#include "dose/stroke_font.h"

#include <algorithm>

namespace dose {

// Linear search of kCornerNames; a corner that is not listed there gives an empty string.
QString cornerText(Corner corner)
{
    for (const CornerName &n : kCornerNames) {
        if (n.corner == corner) {
            return QString::fromUtf8(n.text);
        }
    }
    return {};
}

QString doseLabelText(double doseMjCm2, int decimals)
{
    // Decimals are clamped to 0..kMaxLabelDecimals first. For example, 72 with 1 decimal gives
    // "72.0", which the trimming below turns into "72".
    QString text = QString::number(doseMjCm2, 'f', std::clamp(decimals, 0, kMaxLabelDecimals));
    // Zeros are trimmed only after a decimal point, so a whole number such as 100 keeps its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

int labelMarginMirrors(int heightMirrors)
{
    // Half the height, but never below kMinStrokeMirrors; a height of 20 gives a margin of 10.
    return std::max(heightMirrors / 2, kMinStrokeMirrors);
}

QRect labelBox(const QSize &field, const QSize &textSize, Corner corner, int marginMirrors)
{
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    // For a right corner, with a field 1920 wide, text 60 wide and margin 10, x = 1920 - 10 - 60 =
    // 1850.
    const int x = left ? marginMirrors : field.width() - marginMirrors - textSize.width();
    const int y = top ? marginMirrors : field.height() - marginMirrors - textSize.height();
    return QRect(QPoint(x, y), textSize);
}

QString labelBoardFrame(QImage &boardMono, const QString &text, const LabelStyle &style)
{
    if (style.heightMirrors < kMinLabelHeightMirrors) {
        return QStringLiteral("A dose label must be at least %1 mirrors high, for strokes of %2 mirrors; %3 "
                              "mirrors is too low.")
            .arg(kMinLabelHeightMirrors)
            .arg(kMinStrokeMirrors)
            .arg(style.heightMirrors);
    }
    if (text.isEmpty() || !canWrite(text)) {
        return QStringLiteral("The dose label \"%1\" cannot be written with the label's digits.").arg(text);
    }
    const QSize size = textSizeMirrors(text, style.heightMirrors);
    const int margin = labelMarginMirrors(style.heightMirrors);
    const QSize field = boardMono.size();
    // The text plus its margin on both sides must fit; otherwise labelBox would place it partly
    // outside the field.
    if (size.width() + 2 * margin > field.width() || size.height() + 2 * margin > field.height()) {
        return QStringLiteral("The dose label \"%1\" (%2 × %3 mirrors, with %4 mirrors clear around it) does "
                              "not fit in the field of %5 × %6 mirrors.")
            .arg(text)
            .arg(size.width())
            .arg(size.height())
            .arg(margin)
            .arg(field.width())
            .arg(field.height());
    }
    const QRect box = labelBox(field, size, style.corner, margin);
    // The box is grown by the margin on every side, so no exposed mirror may lie under the digits
    // or within margin mirrors of them.
    if (anyExposed(boardMono, box.adjusted(-margin, -margin, margin, margin))) {
        return QStringLiteral("The dose label \"%1\" in the %2 corner would cover the pattern: the mask has "
                              "exposed mirrors within %3 mirrors of the label.")
            .arg(text, cornerText(style.corner))
            .arg(margin);
    }
    // Drawing happens only after every refusal above, so a refused mask is left untouched; the
    // empty string signals success.
    drawText(boardMono, box.topLeft(), text, style.heightMirrors);
    return {};
}

LabelledMask labelMask(const QImage &maskFile, const QString &text, const LabelStyle &style, bool nsFlip,
                       bool weFlip)
{
    LabelledMask out;
    if (maskFile.isNull()) {
        out.error = QStringLiteral("The mask cannot be read.");
        return out;
    }
    // The flips are their own inverse: mirror into the board's view, label,
    // and mirror back into the file's.
    QImage board = toMonoMask(maskFile).mirrored(weFlip, nsFlip);
    out.error = labelBoardFrame(board, text, style);
    if (out.ok()) {
        out.mask = board.mirrored(weFlip, nsFlip);
    }
    return out;
}

} // namespace dose
