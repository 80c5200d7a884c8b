/*
 * StagePlan keeps the last StagePath handed to setPath and repaints from it. Each paint frames
 * planBounds into the widget and maps millimetres to pixels with one scale for both axes and Y
 * flipped. It then draws a grid spaced by gridStep, then the path, the mask spots and a crosshair
 * at the position.
 */
#include "sim/view/stage_plan.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A grid spacing of 1, 2 or 5 times a power of ten giving a few lines over `span`.
double gridStep(double span)
{
    // The step is the smallest of 1, 2 and 5 times the power of ten of raw that is not below raw.
    // Span 12 gives raw 2 and step 2. Span 40 gives raw 6.67, which 5 does not reach, so the step
    // falls through to 10.
    const double raw = span / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

} // namespace

StagePlan::StagePlan(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(300, 300);
}

void StagePlan::setPath(const StagePath &p)
{
    path = p;
    // Only schedules a repaint; drawing happens in paintEvent.
    update();
}

void StagePlan::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(250, 250, 250));

    const QRectF box = planBounds(path);
    // The margins leave room for the Y labels on the left and the X labels along the bottom.
    const QRectF area = QRectF(rect()).adjusted(40, 10, -10, -30);
    // The smaller of the two scales fits the square box, so a millimetre is as long on X as on Y.
    const double scale = std::min(area.width() / box.width(), area.height() / box.height());
    auto toScreen = [&](const QPointF &mm) {
        // The minus sign flips Y so that +Y points up on screen.
        return QPointF(area.center().x() + (mm.x() - box.center().x()) * scale,
                       area.center().y() - (mm.y() - box.center().y()) * scale);
    };

    // Grid lines with their millimetres.
    const double step = gridStep(box.width());
    painter.setFont(QFont(painter.font().family(), 8));
    // The first line sits at the first multiple of step inside the box, so labels are round
    // numbers.
    for (double x = std::ceil(box.left() / step) * step; x <= box.right(); x += step) {
        const QPointF top = toScreen(QPointF(x, box.bottom()));
        const QPointF bottom = toScreen(QPointF(x, box.top()));
        // The line through zero, taken as within half a step to absorb rounding from repeated
        // addition, is drawn darker.
        painter.setPen(std::abs(x) < step / 2 ? QColor(150, 150, 150) : QColor(220, 220, 220));
        painter.drawLine(top, bottom);
        painter.setPen(Qt::darkGray);
        painter.drawText(QPointF(bottom.x() - 12, height() - 12), QString::number(x, 'g', 4));
    }
    for (double y = std::ceil(box.top() / step) * step; y <= box.bottom(); y += step) {
        const QPointF left = toScreen(QPointF(box.left(), y));
        const QPointF right = toScreen(QPointF(box.right(), y));
        painter.setPen(std::abs(y) < step / 2 ? QColor(150, 150, 150) : QColor(220, 220, 220));
        painter.drawLine(left, right);
        painter.setPen(Qt::darkGray);
        painter.drawText(QPointF(2, left.y() + 4), QString::number(y, 'g', 4));
    }
    painter.drawText(QPointF(width() - 60, height() - 2), QStringLiteral("X (mm) →"));
    painter.drawText(QPointF(2, 10), QStringLiteral("↑ Y (mm)"));

    // The path, the spots where masks went up, and the stage.
    if (path.path.size() > 1) {
        // A path of a single point draws no line; the crosshair alone shows it.
        QPainterPath line(toScreen(path.path.first()));
        for (const QPointF &p : path.path.mid(1)) {
            line.lineTo(toScreen(p));
        }
        painter.setPen(QPen(QColor(60, 110, 200), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
    painter.setPen(QPen(QColor(90, 20, 140), 1));
    painter.setBrush(QColor(140, 60, 220));
    for (const QPointF &p : path.maskSpots) {
        painter.drawEllipse(toScreen(p), 5, 5);
    }
    const QPointF at = toScreen(path.position);
    painter.setPen(QPen(Qt::red, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, 8, 8);
    painter.drawLine(at - QPointF(12, 0), at + QPointF(12, 0));
    painter.drawLine(at - QPointF(0, 12), at + QPointF(0, 12));
}
