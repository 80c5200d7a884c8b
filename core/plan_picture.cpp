#include "core/plan_picture.h"

#include "dose/dose_label.h"
#include "run/plan_text.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// Layout at full size, in pixels.
constexpr int Margin = 16;
constexpr int HeaderHeight = 68; // title, subtitle and the orientation note
constexpr int FieldLine = 18;    // a design's field calibration, under them
constexpr int FooterHeight = 40; // the masks no spot shows
constexpr int ColumnLabels = 20; // column numbers above the grid
constexpr int RowLabels = 36;    // row numbers left of it
constexpr int CellWidth = 132;
constexpr int CellHeight = 128;
constexpr int SpotInset = 5;   // half the gap between spots, where the path runs
constexpr int NumberBand = 16; // the spot's number and label above its pictures
constexpr int MinWidth = 640;  // room for the header of a narrow grid

struct Layout
{
    int rows = 1, columns = 1;
    double scale = 1; // of the grid; header and footer keep their size
    QSize grid;       // full-size grid, labels included
    QSize image;
    bool columnsLeftward = false; // column 1 on the right
    bool rowsUpward = false;      // row 1 at the bottom
    bool footer = false;
    int header = HeaderHeight; // above the grid
};

// A design's tile with nothing to expose.
constexpr QRgb kEmptyTile = 0xffb4b4b4;

Layout layoutOf(const run::ExposurePlan &plan, int extraHeader = 0)
{
    Layout l;
    l.header = HeaderHeight + extraHeader;
    l.rows = std::max(1, plan.grid.rows);
    l.columns = std::max(1, plan.grid.columns);
    // Column c was exposed with the stage at X = -(c - 1) * step, so on the
    // sample it lies at +(c - 1) * step: with a positive step, to the right of
    // column 1. Rows likewise along Y, +Y up. A step of 0 keeps the reading
    // order (column 1 left, row 1 on top).
    l.columnsLeftward = plan.grid.stepXmm < 0;
    // A design's rows go the other way: row r with the stage at
    // Y = +(r - 1) * step, so that the design's lower tiles lie lower on the sample.
    l.rowsUpward = plan.action == run::Action::Design ? plan.grid.stepYmm < 0
                                                      : plan.grid.stepYmm > 0;
    l.grid = QSize(RowLabels + l.columns * CellWidth, ColumnLabels + l.rows * CellHeight);
    const int full = planpicture::FullSizeSpots;
    if (l.columns > full) {
        l.scale = double(RowLabels + full * CellWidth) / l.grid.width();
    }
    if (l.rows > full) {
        l.scale = std::min(l.scale, double(ColumnLabels + full * CellHeight) / l.grid.height());
    }
    l.footer = !plan.unusedFrames().empty();
    l.image = QSize(std::max(MinWidth, int(std::ceil(l.grid.width() * l.scale)) + 2 * Margin),
                    l.header + int(std::ceil(l.grid.height() * l.scale)) + 2 * Margin +
                        (l.footer ? FooterHeight : 0));
    return l;
}

// A picture naming a field calibration has a line for it in its header.
Layout layoutOf(const PlanPicture &picture)
{
    return layoutOf(picture.plan, picture.fieldNote.isEmpty() ? 0 : FieldLine);
}

QPoint cellIndex(const Layout &l, int row, int column)
{
    return QPoint(l.columnsLeftward ? l.columns - column : column - 1,
                  l.rowsUpward ? l.rows - row : row - 1);
}

// A spot's cell in full-size grid coordinates.
QRect cellRect(const Layout &l, int row, int column)
{
    const QPoint at = cellIndex(l, row, column);
    return QRect(RowLabels + at.x() * CellWidth, ColumnLabels + at.y() * CellHeight, CellWidth,
                 CellHeight);
}

// Where a design's tile lies off the nominal grid, in full-size grid pixels: the
// place its field calibration gives it (design/field_calibration.h) against
// column c, row r at whole steps, a step being a cell. Other plans lie on
// their grid.
QPoint placeShift(const PlanPicture &picture, int row, int column)
{
    const run::ExposurePlan &plan = picture.plan;
    if (plan.action != run::Action::Design || picture.field.isZero()) {
        return QPoint();
    }
    const double nominalX = (column - 1) * plan.grid.stepXmm;
    const double nominalY = -(row - 1) * plan.grid.stepYmm;
    const design::SamplePointMm at = design::fieldToStage(picture.field, nominalX, nominalY);
    const double stepX = std::abs(plan.grid.stepXmm);
    const double stepY = std::abs(plan.grid.stepYmm);
    const double dx = stepX > 0 ? (at.xMm - nominalX) / stepX * CellWidth : 0;
    // +Y is up on the picture.
    const double dy = stepY > 0 ? -(at.yMm - nominalY) / stepY * CellHeight : 0;
    return QPoint(int(std::lround(dx)), int(std::lround(dy)));
}

// A tile's cell where its field calibration places it.
QRect placedCellRect(const Layout &l, const PlanPicture &picture, int row, int column)
{
    return cellRect(l, row, column).translated(placeShift(picture, row, column));
}
QRect placedCellRect(const Layout &l, const PlanPicture &picture, const run::PlanSpot &s)
{
    return placedCellRect(l, picture, s.row, s.column);
}

// The turn a design's tiles are drawn with, in degrees clockwise on the
// picture (the calibration's is counter-clockwise on the sample, +Y up).
double drawnTurnDegrees(const PlanPicture &picture)
{
    return picture.plan.action == run::Action::Design
               ? -qRadiansToDegrees(picture.field.rotationMrad * 1e-3)
               : 0;
}

// How far a cell's drawing reaches out of it when turned.
int turnReach(const PlanPicture &picture)
{
    const double turn = qDegreesToRadians(std::abs(drawnTurnDegrees(picture)));
    return turn > 0 ? int(std::ceil(std::sin(turn) * std::max(CellWidth, CellHeight))) + 1 : 0;
}

QRect spotRect(const QRect &cell)
{
    return cell.adjusted(SpotInset, SpotInset, -SpotInset, -SpotInset);
}

// Where the spot's thumbnails and times go, below its number.
QRect blockRect(const QRect &cell)
{
    const QRect spot = spotRect(cell);
    return QRect(spot.left() + 4, spot.top() + NumberBand + 2, spot.width() - 8,
                 spot.height() - NumberBand - 6);
}

struct Tiling
{
    int across = 1, down = 1, labelHeight = 14;
    int fontPixels = 11; // of the label's text
};

Tiling tilingOf(int n, bool twoLines = false)
{
    Tiling t;
    t.across = std::max(1, int(std::ceil(std::sqrt(double(n)))));
    t.down = std::max(1, (n + t.across - 1) / t.across);
    const int tileHeight = blockRect(QRect(0, 0, CellWidth, CellHeight)).height() / t.down;
    t.labelHeight = n <= 1 ? 14 : std::max(8, std::min(12, tileHeight / 3));
    t.fontPixels = t.labelHeight - 3;
    if (twoLines) {
        // A dose and its time, one under the other: the font stays, the
        // thumbnail gives up the room.
        t.labelHeight = 2 * t.labelHeight - 2;
    }
    return t;
}

// Dosed exposures are labelled on two lines (planExposureText()).
bool twoLineLabels(const run::PlanSpot &spot)
{
    return std::any_of(spot.exposures.begin(), spot.exposures.end(),
                       [](const run::PlanExposure &e) { return e.isDosed(); });
}

QRect tileRect(const QRect &block, const Tiling &t, int k)
{
    const int w = block.width() / t.across;
    const int h = block.height() / t.down;
    return QRect(block.left() + (k % t.across) * w, block.top() + (k / t.across) * h, w, h);
}

QPointF gridOffset(const Layout &l)
{
    return QPointF(Margin, Margin + l.header);
}

QPoint toPicture(const Layout &l, const QPointF &gridPoint)
{
    const QPointF at = gridOffset(l) + gridPoint * l.scale;
    return QPoint(int(at.x()), int(at.y()));
}

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const run::PlanSpot *spotAt(const run::ExposurePlan &plan, int spot)
{
    return spot >= 0 && std::size_t(spot) < plan.spots.size() ? &plan.spots[std::size_t(spot)]
                                                               : nullptr;
}

// The first exposure index (over the whole plan) of every spot.
std::vector<int> firstExposures(const run::ExposurePlan &plan)
{
    std::vector<int> first;
    first.reserve(plan.spots.size());
    int n = 0;
    for (const run::PlanSpot &s : plan.spots) {
        first.push_back(n);
        n += int(s.exposures.size());
    }
    return first;
}

enum class SpotLook
{
    Planned,
    Done,
    UnderWay,
    Left,
    NotReached,
};

SpotLook lookOf(const PlanRunState &state, int spot)
{
    switch (state.phase) {
    case PlanRunState::Planned:
        return SpotLook::Planned;
    case PlanRunState::Running: {
        const run::RunProgress &p = state.progress;
        if (spot == p.spot && spot >= p.spotsDone) {
            return SpotLook::UnderWay;
        }
        return spot < std::max(p.spotsDone, p.spot) ? SpotLook::Done : SpotLook::Left;
    }
    case PlanRunState::Ended:
        return spot < state.spotsReached ? SpotLook::Done : SpotLook::NotReached;
    }
    return SpotLook::Planned;
}

QRgb fillOf(SpotLook look)
{
    switch (look) {
    case SpotLook::Planned:
    case SpotLook::Done:
        return planpicture::Planned;
    case SpotLook::UnderWay:
        return planpicture::UnderWay;
    case SpotLook::Left:
        return planpicture::Left;
    case SpotLook::NotReached:
        return planpicture::NotReached;
    }
    return planpicture::Planned;
}

// The thumbnail's part of a tile: all but the time under it.
QRect pictureBox(const QRect &tile, const Tiling &t)
{
    return tile.adjusted(1, 1, -1, -t.labelHeight);
}

// The thumbnail fitted into its box, centred; the whole box without one.
QRectF thumbnailRect(const QRect &box, const QImage &thumb)
{
    if (thumb.isNull()) {
        return box;
    }
    QRectF fitted(QPointF(), QSizeF(thumb.size().scaled(box.size(), Qt::KeepAspectRatio)));
    fitted.moveCenter(QRectF(box).center());
    return fitted;
}

// `share`: a bit plane of a gray tile, its mirrors drawn as gray as its share
// of the tile's time (over black), so that the tile's frames read as its grays.
void drawThumbnail(QPainter &p, const QRect &box, const QImage &thumb, double share = 1.0)
{
    if (thumb.isNull() || box.width() < 2 || box.height() < 2) {
        return;
    }
    if (share < 1.0) {
        p.fillRect(thumbnailRect(box, thumb), Qt::black);
        p.setOpacity(share);
    }
    p.drawImage(thumbnailRect(box, thumb), thumb);
    p.setOpacity(1.0);
}

// The share of its tile's time a frame is up for: below 1 for a gray tile's bit plane.
double frameShare(const run::ExposurePlan &plan, int frame)
{
    if (frame < 0 || std::size_t(frame) >= plan.frames.size()) {
        return 1.0;
    }
    const run::PlanFrame &f = plan.frames[std::size_t(frame)];
    return f.levelWeight > 0 && f.levels > 2 ? double(f.levelWeight) / (f.levels - 1) : 1.0;
}

struct SpotInputs
{
    const PlanPicture &picture;
    const std::vector<const run::ExposureResult *> &results; // by exposure index
    int firstExposure = 0;
    double device = 1; // device pixels per grid pixel
};

// Texts smaller than this on the device are left out: a spot too small for
// its number shows as a cell of its colour.
constexpr double ReadablePixels = 6.5;
// Thumbnails smaller than this on the device are left out too.
constexpr double VisiblePixels = 3;

bool readable(int fontPixels, double device)
{
    return fontPixels * device >= ReadablePixels;
}

void drawSpot(QPainter &p, const QRect &cell, int index, const SpotInputs &in)
{
    const run::PlanSpot &spot = in.picture.plan.spots[std::size_t(index)];
    const PlanRunState &state = in.picture.state;
    const SpotLook look = lookOf(state, index);
    const int n = int(spot.exposures.size());

    bool anyFailed = false;
    bool anyExposed = false;
    for (int k = 0; k < n; ++k) {
        const run::ExposureResult *r = in.results[std::size_t(in.firstExposure + k)];
        anyFailed = anyFailed || (r != nullptr && r->state == run::ExposureResult::Failed);
        anyExposed = anyExposed || (r != nullptr && (r->state == run::ExposureResult::Done ||
                                                     r->state == run::ExposureResult::Cut));
    }
    const bool faultSpot = state.faultSpot == index;
    const bool redSpot = (faultSpot && !anyExposed) || (anyFailed && !anyExposed);

    const QRect area = spotRect(cell);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(QColor::fromRgb(redSpot ? planpicture::Fault : fillOf(look)));
    p.drawRect(area);

    // The spot's number in walking order, and what went wrong there.
    const bool numbers = readable(11, in.device);
    p.setFont(pixelFont(11, true));
    p.setPen(redSpot ? QColor(Qt::white) : QColor::fromRgb(planpicture::Path));
    const QRect band(area.left() + 4, area.top() + 2, area.width() - 8, NumberBand);
    if (numbers) {
        p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, QString::number(index + 1));
    }
    QString label;
    if (faultSpot) {
        label = state.faultLabel;
    } else if (anyFailed) {
        label = QStringLiteral("failed");
    }
    if (numbers && !label.isEmpty()) {
        p.setPen(redSpot ? QColor(Qt::white) : QColor::fromRgb(planpicture::Fault));
        p.drawText(band, Qt::AlignRight | Qt::AlignVCenter, label);
    }

    const QRect block = blockRect(cell);
    const Tiling tiling = tilingOf(n, twoLineLabels(spot));
    const bool texts = readable(tiling.fontPixels, in.device);
    const auto drawLabel = [&](const QRect &r, const QString &text) {
        if (texts) {
            p.drawText(r, Qt::AlignCenter, text);
        }
    };
    for (int k = 0; k < n; ++k) {
        const int exposure = in.firstExposure + k;
        const run::PlanExposure &e = spot.exposures[std::size_t(k)];
        const run::ExposureResult *r = in.results[std::size_t(exposure)];
        const run::ExposureResult::State result = r != nullptr ? r->state
                                                               : run::ExposureResult::Pending;
        const QRect tile = tileRect(block, tiling, k);
        const QRect picture = pictureBox(tile, tiling);
        const QRect labelRect(tile.left(), tile.bottom() - tiling.labelHeight + 1, tile.width(),
                              tiling.labelHeight);
        p.setFont(pixelFont(tiling.fontPixels, result == run::ExposureResult::Cut));
        if (look == SpotLook::NotReached) {
            // Nothing happened here: the plan's time (or dose) alone, faint.
            p.setPen(QColor(110, 110, 110));
            drawLabel(labelRect, planExposureText(e));
            continue;
        }
        if (result == run::ExposureResult::Failed) {
            p.fillRect(picture, QColor::fromRgb(planpicture::Fault));
            p.setPen(QColor::fromRgb(planpicture::Fault));
            drawLabel(labelRect, QStringLiteral("failed"));
            continue;
        }
        if (std::min(picture.width(), picture.height()) * in.device >= VisiblePixels) {
            drawThumbnail(p, picture, in.picture.thumbnails.value(e.frame),
                          frameShare(in.picture.plan, e.frame));
        }
        if (result == run::ExposureResult::Cut) {
            // Hatched: part of the dose only.
            p.fillRect(picture, QBrush(QColor::fromRgb(planpicture::Fault), Qt::BDiagPattern));
            p.setPen(QColor::fromRgb(planpicture::Fault));
            drawLabel(labelRect, planCutText(r->upMs));
        } else {
            if (state.phase == PlanRunState::Ended && result == run::ExposureResult::Pending) {
                // Reached but not shown (a run stopped in the middle of a spot).
                QColor veil = QColor::fromRgb(planpicture::NotReached);
                veil.setAlpha(200);
                p.fillRect(picture, veil);
            }
            p.setPen(Qt::black);
            drawLabel(labelRect, planExposureText(e));
        }
        if (state.phase == PlanRunState::Running && state.progress.exposing &&
            state.progress.exposure == exposure) {
            p.setPen(QPen(QColor::fromRgb(planpicture::Highlight), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRect(tile.adjusted(0, 0, -1, -1));
        }
    }

    if (look == SpotLook::UnderWay) {
        p.setPen(QPen(QColor::fromRgb(planpicture::Highlight), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(area.adjusted(1, 1, -1, -1));
    }
    if (faultSpot && !redSpot) {
        p.setPen(QPen(QColor::fromRgb(planpicture::Fault), 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(area.adjusted(2, 2, -2, -2));
    }
}

// An arrowhead half-way between two spots, pointing along the walk.
void drawArrow(QPainter &p, const QPointF &from, const QPointF &to)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1) {
        return;
    }
    const QPointF u = d / length;
    const QPointF normal(-u.y(), u.x());
    const QPointF tip = (from + to) / 2 + u * 5;
    const QPointF back = tip - u * 10;
    const QPointF corners[] = {tip, back + normal * 5, back - normal * 5};
    p.drawPolygon(corners, 3);
}

} // namespace

QImage planThumbnail(const QImage &mask, bool nsFlip, bool weFlip)
{
    if (mask.isNull()) {
        return QImage();
    }
    // As the board gets the mask: WE mirrors left and right, NS top and bottom.
    QImage shown = mask.convertToFormat(QImage::Format_RGB32).mirrored(weFlip, nsFlip);
    const QSize box = planpicture::ThumbnailSize;
    if (shown.width() > box.width() || shown.height() > box.height()) {
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return shown;
}

QPoint planGridCell(const run::ExposurePlan &plan, int spot)
{
    const run::PlanSpot *s = spotAt(plan, spot);
    return s != nullptr ? cellIndex(layoutOf(plan), s->row, s->column) : QPoint(-1, -1);
}

QSize planPictureSize(const PlanPicture &picture)
{
    return layoutOf(picture).image;
}

QPoint planSpotCentre(const PlanPicture &picture, int spot)
{
    const run::PlanSpot *s = spotAt(picture.plan, spot);
    if (s == nullptr) {
        return QPoint(-1, -1);
    }
    const Layout l = layoutOf(picture);
    return toPicture(l, QRectF(blockRect(placedCellRect(l, picture, *s))).center());
}

QPoint planSpotCentre(const run::GridInputs &grid, int row, int column)
{
    const Layout l = layoutOf(run::previewPlan(grid));
    return toPicture(l, QRectF(blockRect(cellRect(l, row, column))).center());
}

QRect planThumbnailRect(const PlanPicture &picture, int spot, int k)
{
    const run::PlanSpot *s = spotAt(picture.plan, spot);
    if (s == nullptr || k < 0 || std::size_t(k) >= s->exposures.size()) {
        return QRect();
    }
    const Layout l = layoutOf(picture);
    const Tiling tiling = tilingOf(int(s->exposures.size()), twoLineLabels(*s));
    const QRect box = pictureBox(
        tileRect(blockRect(placedCellRect(l, picture, *s)), tiling, k), tiling);
    const QRectF drawn = thumbnailRect(box, picture.thumbnails.value(
                                                s->exposures[std::size_t(k)].frame));
    const QPointF topLeft = gridOffset(l) + drawn.topLeft() * l.scale;
    return QRectF(topLeft, drawn.size() * l.scale).toAlignedRect();
}

QImage drawPlanPicturePart(const PlanPicture &picture, const QRect &cells)
{
    const Layout l = layoutOf(picture);
    const QRect part = cells & QRect(0, 0, l.columns, l.rows);
    if (part.isEmpty()) {
        return QImage();
    }
    // The part's place on the picture, and drawn larger by as much as the
    // picture's grid was made smaller.
    const QRectF grid(RowLabels + part.x() * CellWidth, ColumnLabels + part.y() * CellHeight,
                      part.width() * CellWidth, part.height() * CellHeight);
    const QRectF onPicture(gridOffset(l) + grid.topLeft() * l.scale, grid.size() * l.scale);
    QImage image(int(grid.width()), int(grid.height()), QImage::Format_RGB32);
    image.fill(planpicture::Background);
    QPainter p(&image);
    p.scale(1 / l.scale, 1 / l.scale);
    p.translate(-onPicture.topLeft());
    drawPlanPicture(p, picture, onPicture.toAlignedRect());
    p.end();
    return image;
}

std::vector<bool> planFramesDrawn(const PlanPicture &picture, double device)
{
    const run::ExposurePlan &plan = picture.plan;
    std::vector<bool> drawn(plan.frames.size(), false);
    const double gridDevice = device * layoutOf(plan).scale;
    const QRect block = blockRect(QRect(0, 0, CellWidth, CellHeight));
    for (const run::PlanSpot &spot : plan.spots) {
        const int n = int(spot.exposures.size());
        if (n == 0) {
            continue;
        }
        const Tiling tiling = tilingOf(n, twoLineLabels(spot));
        const QRect box = pictureBox(tileRect(block, tiling, 0), tiling);
        if (std::min(box.width(), box.height()) * gridDevice < VisiblePixels) {
            continue;
        }
        for (const run::PlanExposure &e : spot.exposures) {
            if (e.frame >= 0 && std::size_t(e.frame) < drawn.size()) {
                drawn[std::size_t(e.frame)] = true;
            }
        }
    }
    return drawn;
}

QRect planSpotArea(const PlanPicture &picture, int spot)
{
    const run::PlanSpot *s = spotAt(picture.plan, spot);
    if (s == nullptr) {
        return QRect();
    }
    const Layout l = layoutOf(picture);
    const int reach = turnReach(picture);
    const QRectF cell =
        placedCellRect(l, picture, *s).adjusted(-reach, -reach, reach, reach);
    const QPointF topLeft = gridOffset(l) + cell.topLeft() * l.scale;
    return QRectF(topLeft, cell.size() * l.scale).toAlignedRect().adjusted(-1, -1, 1, 1);
}

QStringList unusedMaskNames(const run::ExposurePlan &plan)
{
    QStringList names;
    for (int frame : plan.unusedFrames()) {
        names << QFileInfo(plan.frames[std::size_t(frame)].file).fileName();
    }
    return names;
}

QString planTimeText(int ms)
{
    return ms >= 10000 && ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000)
                                         : QStringLiteral("%1 ms").arg(ms);
}

QString planExposureText(const run::PlanExposure &exposure)
{
    // A series is read by dose: the same figure its label writes into the mask;
    // under it the time that dose gets (or got).
    return exposure.isDosed()
               ? QStringLiteral("%1 mJ/cm²\n%2")
                     .arg(dose::doseLabelText(exposure.doseMjCm2, dose::kDefaultLabelDecimals),
                          exposure.timeUs > 0 ? run::msText(exposure.timeUs) + QStringLiteral(" ms")
                                              : run::dosedTimeText(exposure.timeMs))
           : exposure.timeUs > 0 ? run::msText(exposure.timeUs) + QStringLiteral(" ms")
                                 : planTimeText(exposure.timeMs);
}

QString planCutText(double upMs)
{
    return upMs < 0 ? QStringLiteral("cut")
                    : QStringLiteral("cut at %1 ms").arg(qRound64(upMs));
}

void setPlanFieldCalibration(PlanPicture &picture, const design::FieldCalibration &field)
{
    if (picture.plan.action != run::Action::Design) {
        return;
    }
    picture.field = field;
    picture.fieldNote =
        QStringLiteral("Field calibration %1").arg(design::fieldCalibrationText(field));
}

design::FieldCalibration fieldCalibrationOfRecord(const QJsonObject &designRecord)
{
    // The record keeps the file's content without its format and version.
    QJsonObject file = designRecord.value(QStringLiteral("field_calibration")).toObject();
    if (file.isEmpty()) {
        return design::FieldCalibration();
    }
    const QJsonObject blank = design::fieldCalibrationToJson(design::FieldCalibration());
    for (const QString &key : {QStringLiteral("format"), QStringLiteral("version")}) {
        file.insert(key, blank.value(key));
    }
    return design::fieldCalibrationFromJson(file).field;
}

int spotsReachedBy(const run::RunProgress &progress,
                   const std::vector<run::ExposureResult> &results)
{
    int reached = std::max(progress.spotsDone, progress.moving ? progress.spot : progress.spot + 1);
    for (const run::ExposureResult &r : results) {
        if (r.state != run::ExposureResult::Pending) {
            reached = std::max(reached, r.spot + 1);
        }
    }
    return std::max(reached, 0);
}

QImage drawPlanPicture(const PlanPicture &picture)
{
    QImage image(planPictureSize(picture), QImage::Format_RGB32);
    QPainter p(&image);
    drawPlanPicture(p, picture);
    p.end();
    return image;
}

void drawPlanPicture(QPainter &p, const PlanPicture &picture)
{
    drawPlanPicture(p, picture, QRect());
}

void drawPlanPicture(QPainter &p, const PlanPicture &picture, const QRect &only)
{
    const run::ExposurePlan &plan = picture.plan;
    const Layout l = layoutOf(picture);
    const QRect whole(QPoint(), l.image);
    const QRect area = only.isNull() ? whole : only & whole;
    if (area.isEmpty()) {
        return;
    }
    // Device pixels per picture pixel: what is readable depends on it.
    const QTransform &t = p.worldTransform();
    const double device = std::max(std::hypot(t.m11(), t.m12()), 1e-6);
    p.save();
    if (!only.isNull()) {
        p.setClipRect(area, Qt::IntersectClip);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(area, QColor::fromRgb(planpicture::Background));

    // Header, always at full size.
    const int textWidth = l.image.width() - 2 * Margin;
    if (area.top() < Margin + l.header) {
        p.setPen(Qt::black);
        p.setFont(pixelFont(16, true));
        p.drawText(QRect(Margin, Margin, textWidth, 22), Qt::AlignLeft, picture.title);
        p.setFont(pixelFont(12));
        p.drawText(QRect(Margin, Margin + 24, textWidth, 18), Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(picture.subtitle, Qt::ElideRight, textWidth));
        p.setPen(QColor::fromRgb(planpicture::Path));
        p.setFont(pixelFont(12, true));
        p.drawText(QRect(Margin, Margin + 42, textWidth, 18), Qt::AlignLeft,
                   QString::fromUtf8(planpicture::OrientationNote));
        if (!picture.fieldNote.isEmpty()) {
            p.setPen(Qt::black);
            p.setFont(pixelFont(12));
            p.drawText(QRect(Margin, Margin + 60, textWidth, FieldLine), Qt::AlignLeft,
                       QFontMetrics(p.font()).elidedText(picture.fieldNote, Qt::ElideRight,
                                                         textWidth));
        }
    }

    // The masks of the list that no spot shows, under the plan.
    if (l.footer) {
        const QRect footer(Margin, l.image.height() - Margin - FooterHeight + 6, textWidth,
                           FooterHeight - 4);
        if (footer.intersects(area)) {
            p.setPen(QColor::fromRgb(planpicture::Unused));
            p.setFont(pixelFont(13, true));
            const QString text = QStringLiteral("Not shown at any spot: %1")
                                     .arg(unusedMaskNames(plan).join(QStringLiteral(", ")));
            p.drawText(footer, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
    }

    p.translate(gridOffset(l));
    p.scale(l.scale, l.scale);
    const double gridDevice = device * l.scale;
    // The part to draw in grid pixels, with room for the arrows that reach
    // into a spot from the gap beside it.
    const QRectF gridArea =
        QRectF(QPointF(area.topLeft()) - gridOffset(l), QSizeF(area.size())).adjusted(-1, -1, 1, 1);
    const QRectF drawn(gridArea.topLeft() / l.scale, gridArea.size() / l.scale);
    const QRectF reach = drawn.adjusted(-12, -12, 12, 12);

    // Row and column numbers, where they can be read.
    if (readable(12, gridDevice)) {
        p.setFont(pixelFont(12, true));
        p.setPen(QColor(60, 60, 60));
        for (int c = 1; c <= l.columns; ++c) {
            const QRect cell = cellRect(l, 1, c);
            const QRect label(cell.x(), 0, CellWidth, ColumnLabels);
            if (drawn.intersects(label)) {
                p.drawText(label, Qt::AlignCenter, QStringLiteral("col %1").arg(c));
            }
        }
        for (int r = 1; r <= l.rows; ++r) {
            const QRect cell = cellRect(l, r, 1);
            const QRect label(0, cell.y(), RowLabels - 4, CellHeight);
            if (drawn.intersects(label)) {
                p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(r));
            }
        }
    }

    // The walk under the spots: it shows in the gaps between them.
    QVector<QPointF> centres;
    centres.reserve(int(plan.spots.size()));
    for (const run::PlanSpot &s : plan.spots) {
        centres << QRectF(spotRect(placedCellRect(l, picture, s))).center();
    }
    const auto touches = [&](const QPointF &a, const QPointF &b) {
        return reach.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1));
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgb(planpicture::Path), 2));
    for (int i = 1; i < centres.size(); ++i) {
        if (touches(centres[i - 1], centres[i])) {
            p.drawLine(centres[i - 1], centres[i]);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    // Results by exposure index.
    const int exposures = plan.exposureCount();
    std::vector<const run::ExposureResult *> results(std::size_t(exposures), nullptr);
    for (const run::ExposureResult &r : picture.state.results) {
        if (r.exposure >= 0 && r.exposure < exposures) {
            results[std::size_t(r.exposure)] = &r;
        }
    }
    const std::vector<int> first = firstExposures(plan);
    const double turn = drawnTurnDegrees(picture);
    const int turnedOut = turnReach(picture);
    for (std::size_t i = 0; i < plan.spots.size(); ++i) {
        const run::PlanSpot &s = plan.spots[i];
        const QRect cell = placedCellRect(l, picture, s);
        const int out = 2 + turnedOut;
        if (!drawn.intersects(spotRect(cell).adjusted(-out, -out, out, out))) {
            continue;
        }
        if (turn != 0) {
            // Turned about its centre, as the field lies on the sample.
            p.save();
            const QPointF centre = QRectF(spotRect(cell)).center();
            p.translate(centre);
            p.rotate(turn);
            p.translate(-centre);
            drawSpot(p, cell, int(i), SpotInputs{picture, results, first[i], gridDevice});
            p.restore();
        } else {
            drawSpot(p, cell, int(i), SpotInputs{picture, results, first[i], gridDevice});
        }
    }

    // A design's tiles with nothing to expose are no spot of the walk: grey,
    // so the design's grid shows whole.
    if (plan.action == run::Action::Design) {
        std::vector<bool> hasTile(std::size_t(l.rows) * std::size_t(l.columns), false);
        for (const run::PlanFrame &f : plan.frames) {
            if (f.tileRow >= 1 && f.tileRow <= l.rows && f.tileColumn >= 1 &&
                f.tileColumn <= l.columns) {
                hasTile[std::size_t(f.tileRow - 1) * std::size_t(l.columns) +
                        std::size_t(f.tileColumn - 1)] = true;
            }
        }
        p.setFont(pixelFont(11, false));
        for (int r = 1; r <= l.rows; ++r) {
            for (int c = 1; c <= l.columns; ++c) {
                if (hasTile[std::size_t(r - 1) * std::size_t(l.columns) + std::size_t(c - 1)]) {
                    continue;
                }
                const QRect cell = spotRect(placedCellRect(l, picture, r, c));
                if (!drawn.intersects(cell.adjusted(-turnedOut, -turnedOut, turnedOut, turnedOut))) {
                    continue;
                }
                p.save();
                if (turn != 0) {
                    const QPointF centre = QRectF(cell).center();
                    p.translate(centre);
                    p.rotate(turn);
                    p.translate(-centre);
                }
                p.fillRect(cell, QColor::fromRgb(kEmptyTile));
                if (readable(11, gridDevice)) {
                    p.setPen(QColor(90, 90, 90));
                    p.drawText(cell, Qt::AlignCenter, QStringLiteral("empty"));
                }
                p.restore();
            }
        }
    }

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(planpicture::Path));
    for (int i = 1; i < centres.size(); ++i) {
        if (touches(centres[i - 1], centres[i])) {
            drawArrow(p, centres[i - 1], centres[i]);
        }
    }
    p.restore();
}
