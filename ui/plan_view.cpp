/*
 * Draws the exposure plan in the main window and keeps it current during a run without redrawing
 * the whole picture for each report. planTitle and planSummary give the heading lines. PlanView
 * keeps the picture at the widget's scale in a pixmap, which paintEvent rebuilds whole whenever
 * changed() has dropped it. Run reports only queue the spots whose look changes; a single-shot
 * timer paced to the screen's frame rate then has drawChangedSpots redraw just those spots'
 * rectangles into the pixmap. Mask thumbnails are looked up lazily, frame by frame, from the
 * shared picture cache, and setPlan resets all of this state.
 */
#include "ui/plan_view.h"

#include "run/plan_text.h"
#include "ui/mask_pictures.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Beyond this many spots changed at once the whole picture is drawn again.
constexpr int SpotsDrawnApart = 64;

// Totals under 10 s are shown in milliseconds and longer ones in seconds with one decimal: 9500
// gives "9500 ms" and 12345 gives "12.3 s".
QString secondsText(std::int64_t ms)
{
    return ms < 10000 ? QStringLiteral("%1 ms").arg(ms)
                      : QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

} // namespace

QString planTitle(const run::ExposurePlan &plan)
{
    switch (plan.action) {
    case run::Action::List:
        return plan.oneSpot ? QStringLiteral("Plan of the list, every mask on every spot")
                            : QStringLiteral("Plan of the list, one mask to a spot");
    case run::Action::Single:
        return QStringLiteral("Plan of the single mask");
    case run::Action::Preview:
        return QStringLiteral("Plan of the preview walk");
    case run::Action::DoseSeries:
        return QStringLiteral("Plan of the dose series");
    case run::Action::Design:
        return QStringLiteral("Plan of the design's tiles");
    }
    // Reached only for an action value outside the cases above, which gets an empty title.
    return QString();
}

QString planSummary(const run::ExposurePlan &plan, const QString &doseNote)
{
    // Every exposure is scanned. dosed ends on the last dosed exposure, and a single dosed
    // exposure without a time (timeMs <= 0) marks all times as unknown.
    const run::PlanExposure *dosed = nullptr;
    bool timesUnknown = false;
    for (const run::PlanSpot &spot : plan.spots) {
        for (const run::PlanExposure &e : spot.exposures) {
            if (e.isDosed()) {
                dosed = &e;
                timesUnknown = timesUnknown || e.timeMs <= 0;
            }
        }
    }
    // With unknown times no total is given, because the sum would count zeros for those exposures.
    QString amount = timesUnknown ? run::dosedTimeText(0)
                                  : QStringLiteral("%1 in all").arg(secondsText(plan.exposureMs()));
    if (dosed != nullptr) {
        // The basis is doseNote when one is given or the times are unknown; if that is empty,
        // nothing is added. Otherwise the basis is the irradiance of the last dosed exposure.
        const QString basis =
            !doseNote.isEmpty() || timesUnknown
                ? doseNote
                : QStringLiteral("at %1").arg(run::irradianceText(dosed->irradianceMwCm2));
        if (!basis.isEmpty()) {
            amount += QLatin1Char(' ') + basis;
        }
    }
    // With exposureCount() 6 and a total of 600 ms this reads, for example, "2 × 3 spots, steps X
    // 1.5 mm, Y 2 mm; 6 exposures, 600 ms in all".
    return QStringLiteral("%1 \u00d7 %2 spots, steps X %3 mm, Y %4 mm; %5 %6, %7")
        .arg(plan.grid.rows)
        .arg(plan.grid.columns)
        .arg(plan.grid.stepXmm)
        .arg(plan.grid.stepYmm)
        .arg(plan.exposureCount())
        .arg(plan.exposureCount() == 1 ? QStringLiteral("exposure") : QStringLiteral("exposures"))
        .arg(amount);
}

PlanView::PlanView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("planView"));
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Opaque painting is declared because paintEvent fills every pixel of the asked rectangle,
    // either with the background or from the kept picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // spotsChanged starts the timer only when it is not already running, so all reports that
    // arrive within one frame share a single drawChangedSpots.
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &PlanView::drawChangedSpots);
}

QSize PlanView::sizeHint() const
{
    return QSize(800, 600);
}

void PlanView::lookUpThumbnails(const std::vector<bool> *only) const
{
    // Each frame is looked up at most once per plan. A null only means every frame; otherwise only
    // frames flagged true are looked up, and frames beyond a shorter vector are left for later.
    MaskPictures &masks = MaskPictures::shared();
    const int readBefore = masks.reads();
    const std::vector<run::PlanFrame> &frames = shown.plan.frames;
    for (std::size_t i = 0; i < frames.size() && i < lookedUp.size(); ++i) {
        if (!lookedUp[i] && (only == nullptr || (i < only->size() && (*only)[i]))) {
            shown.thumbnails[int(i)] = masks.thumbnail(frames[i].file, nsFlipped, weFlipped);
            lookedUp[i] = true;
        }
    }
    // reads grows by the shared cache's read count across this call, so thumbnails the cache
    // already holds add nothing.
    reads += masks.reads() - readBefore;
}

const PlanPicture &PlanView::picture() const
{
    // Every thumbnail is filled in before the picture is handed out, so fullPicture() draws every
    // frame's mask.
    lookUpThumbnails(nullptr);
    return shown;
}

int PlanView::fileReads() const
{
    // picture() is called first so that the count includes the reads that every thumbnail costs.
    picture();
    return reads;
}

void PlanView::setPlan(const run::ExposurePlan &plan, bool nsFlip, bool weFlip,
                       const QString &doseNote)
{
    shown.plan = plan;
    // Thumbnails and their looked-up flags restart empty, one per frame, and are filled at the
    // next paint.
    shown.thumbnails = QVector<QImage>(int(plan.frames.size()));
    lookedUp.assign(plan.frames.size(), false);
    nsFlipped = nsFlip;
    weFlipped = weFlip;
    shown.title = planTitle(plan);
    shown.subtitle = planSummary(plan, doseNote);
    // The field starts blank and then takes the calibration stored by setFieldCalibration.
    shown.field = design::FieldCalibration();
    shown.fieldNote.clear();
    setPlanFieldCalibration(shown, fieldCalibration);
    shown.state = PlanRunState();
    // A new plan clears any note, so paintEvent draws the picture again instead of the text.
    noteText.clear();
    changed();
}

void PlanView::setNote(const QString &note)
{
    noteText = note;
    changed();
}

void PlanView::setProgress(const run::RunProgress &progress)
{
    PlanRunState &state = shown.state;
    const run::RunProgress before = state.progress;
    const bool wasRunning = state.phase == PlanRunState::Running;
    state.phase = PlanRunState::Running;
    state.progress = progress;
    // The first report of a run changes every spot's look, so the whole picture is redrawn rather
    // than queued spot by spot.
    if (!wasRunning) {
        changed(); // every spot goes from planned to left
        return;
    }
    // The spot under way, before and now, and those between the spots done
    // before and now (PlanPicture's looks: done below max(spotsDone, spot)).
    spotChanged(before.spot);
    spotChanged(progress.spot);
    // Example: before, spot 3 with 3 done; now, spot 5 with 5 done. Spots 3 and 5 are queued, and
    // so is the range from 3 up to 5, so spots 3, 4 and 5 are drawn again.
    const int doneBefore = std::max(before.spotsDone, before.spot);
    const int doneNow = std::max(progress.spotsDone, progress.spot);
    spotsChanged(std::min(doneBefore, doneNow), std::max(doneBefore, doneNow));
}

void PlanView::setResult(const run::ExposureResult &result)
{
    std::vector<run::ExposureResult> &results = shown.state.results;
    // Results come in walking order: the one to replace is nearly always the last.
    auto same = !results.empty() && results.back().exposure == result.exposure
                    ? results.end() - 1
                    : std::find_if(results.begin(), results.end(), [&](const auto &r) {
                          return r.exposure == result.exposure;
                      });
    // A later result for the same exposure replaces the earlier one, so each exposure keeps a
    // single entry.
    if (same != results.end()) {
        *same = result;
    } else {
        results.push_back(result);
    }
    spotChanged(result.spot);
}

void PlanView::setRunEnded()
{
    shown.state.phase = PlanRunState::Ended;
    // The spots reached are worked out once, from the last progress and all results, for the
    // outcome picture.
    shown.state.spotsReached = spotsReachedBy(shown.state.progress, shown.state.results);
    changed();
}

void PlanView::clearRunState()
{
    shown.state = PlanRunState();
    changed();
}

void PlanView::changed()
{
    // Dropping the pixmap makes the next paint draw everything, so the queued spots and any
    // pending frame are dropped along with it.
    rendered = QPixmap();
    changedSpots.clear();
    allChanged = false;
    frameTimer.stop();
    update();
}

void PlanView::spotChanged(int spot)
{
    spotsChanged(spot, spot + 1);
}

void PlanView::spotsChanged(int from, int to)
{
    // The range is half-open and clamped to the plan's spots; a range that ends up empty queues
    // nothing.
    from = std::max(from, 0);
    to = std::min(to, int(shown.plan.spots.size()));
    if (from >= to || rendered.isNull()) {
        return; // nothing there, or all of it is drawn at the next paint anyway
    }
    // More than SpotsDrawnApart spots at once, or a queue already past that count, switches to one
    // whole redraw at the next frame. After that no further spots are queued until the redraw is
    // done.
    if (to - from > SpotsDrawnApart || int(changedSpots.size()) > SpotsDrawnApart) {
        allChanged = true;
    } else if (!allChanged) {
        for (int spot = from; spot < to; ++spot) {
            changedSpots.push_back(spot);
        }
    }
    if (!frameTimer.isActive()) {
        // At most at the screen's rate: what changes meanwhile is drawn with it.
        const QScreen *on = screen();
        // With no screen, or a rate under 1 Hz, 60 Hz is assumed. 60 Hz gives ceil(16.7) = 17 ms
        // and 144 Hz gives 7 ms; the interval is never below 1 ms.
        const double hz = on != nullptr && on->refreshRate() >= 1 ? on->refreshRate() : 60.0;
        frameTimer.start(std::max(1, int(std::ceil(1000.0 / hz))));
    }
}

void PlanView::drawChangedSpots()
{
    std::vector<int> spots;
    // The queue is taken and cleared first, so reports that arrive during this drawing start a new
    // queue.
    spots.swap(changedSpots);
    const bool all = allChanged;
    allChanged = false;
    if (rendered.isNull()) {
        return; // the next paint draws it whole
    }
    // changed() asks for a repaint, so the whole picture is then rebuilt in paintEvent rather than
    // here.
    if (all) {
        changed();
        return;
    }
    // A spot reported several times within one frame is drawn only once.
    std::sort(spots.begin(), spots.end());
    spots.erase(std::unique(spots.begin(), spots.end()), spots.end());
    if (spots.empty()) {
        return;
    }
    // The spots' parts of the kept picture in its pixels, whole pixels round them
    // (its thumbnails were looked up when it was drawn whole).
    const PlanPicture &whole = shown;
    QRegion parts;
    for (int spot : spots) {
        const QRect area = planSpotArea(whole, spot);
        if (!area.isEmpty()) {
            // Each area is scaled into pixmap pixels, rounded outward, grown by one pixel on each
            // side to cover antialiased edges, and clipped to the pixmap.
            parts += QRectF(QPointF(area.topLeft()) * renderedScale,
                            QSizeF(area.size()) * renderedScale)
                         .toAlignedRect()
                         .adjusted(-1, -1, 1, 1) &
                     rendered.rect();
        }
    }
    // Spots next to one another (most of a run's) are drawn in one go; spots
    // far apart one by one.
    const QRect bounds = parts.boundingRect();
    std::int64_t covered = 0;
    for (const QRect &part : parts) {
        covered += std::int64_t(part.width()) * part.height();
    }
    // The parts are drawn as one rectangle when their bounding box is at most four times the area
    // they cover. Two touching 10×10 parts give 20×10 = 200 ≤ 800, so one draw. Two 10×10 parts in
    // opposite corners of a 500×500 pixmap give 250000, so they are drawn apart. The floor of 1
    // keeps the test defined when nothing is covered.
    const bool together =
        std::int64_t(bounds.width()) * bounds.height() <= 4 * std::max<std::int64_t>(covered, 1);
    QVector<QRect> draws;
    if (together) {
        draws << bounds;
    } else {
        for (const QRect &part : parts) {
            draws << part;
        }
    }
    QPainter r(&rendered);
    r.setRenderHint(QPainter::Antialiasing);
    for (const QRect &device : draws) {
        if (device.isEmpty()) {
            continue;
        }
        // Each device rectangle is turned back into picture coordinates and rounded outward, so
        // drawPlanPicture draws at least the whole clipped part.
        const QRect part = QRectF(QPointF(device.topLeft()) / renderedScale,
                                  QSizeF(device.size()) / renderedScale)
                               .toAlignedRect();
        r.save();
        r.setClipRect(device);
        r.scale(renderedScale, renderedScale);
        drawPlanPicture(r, whole, part);
        r.restore();
        ++partsDrawn;
    }
    r.end();
    // The pixmap is centred horizontally and aligned to the top, as in paintEvent, so the updated
    // parts are shifted by the same offset.
    const QPoint at((width() - rendered.width()) / 2, 0);
    update(parts.translated(at));
}

void PlanView::resizeEvent(QResizeEvent *event)
{
    // The kept picture goes at the next paint if it no longer fits (a resize
    // to the same size, as a hidden widget's rendering sends, keeps it).
    update();
    QWidget::resizeEvent(event);
}

void PlanView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (!noteText.isEmpty()) {
        // While a note is shown, the kept picture is neither drawn nor rebuilt.
        p.fillRect(rect(), QColor::fromRgb(planpicture::Background));
        p.setPen(QColor(90, 90, 90));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   noteText);
        return;
    }
    // Never larger than full size; smaller when the window is.
    const QSize full = planPictureSize(shown);
    // Example: a 1000×800 picture in a 500×600 widget gives min(1, 0.5, 0.75) = 0.5; in any widget
    // large enough it stays 1.
    const double scale =
        std::min({1.0, double(width()) / full.width(), double(height()) / full.height()});
    if (!rendered.isNull() && scale != renderedScale) {
        rendered = QPixmap();
    }
    if (rendered.isNull()) {
        renderedScale = scale;
        // Only the thumbnails of frames that planFramesDrawn marks at this scale are looked up, so
        // frames too small to see cost no file reads.
        const std::vector<bool> drawn = planFramesDrawn(shown, renderedScale);
        lookUpThumbnails(&drawn);
        const PlanPicture &whole = shown;
        // The pixmap is at least 1×1, so a very small scale still gives a valid pixmap.
        rendered = QPixmap(std::max(1, int(full.width() * renderedScale)),
                           std::max(1, int(full.height() * renderedScale)));
        QPainter r(&rendered);
        r.setRenderHint(QPainter::Antialiasing);
        r.scale(renderedScale, renderedScale);
        drawPlanPicture(r, whole);
        ++wholeDrawn;
        // Whatever changed meanwhile is in it.
        changedSpots.clear();
        allChanged = false;
        frameTimer.stop();
    }
    const QPoint at((width() - rendered.width()) / 2, 0);
    // Round the kept picture, the background; on it, the part asked for.
    const QRegion around = QRegion(event->rect()) - QRegion(QRect(at, rendered.size()));
    for (const QRect &r : around) {
        p.fillRect(r, QColor::fromRgb(planpicture::Background));
    }
    const QRect asked = event->rect() & QRect(at, rendered.size());
    if (!asked.isEmpty()) {
        p.drawPixmap(asked, rendered, asked.translated(-at));
    }
}
