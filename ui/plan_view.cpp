#include "ui/plan_view.h"

#include "run/plan_text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Thumbnails kept beyond those of the plan shown, so that flipping back and
// forth or editing a list reads nothing again.
constexpr int KeptThumbnails = 64;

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
    return QString();
}

QString planSummary(const run::ExposurePlan &plan, const QString &doseNote)
{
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
    QString amount = timesUnknown ? run::dosedTimeText(0)
                                  : QStringLiteral("%1 in all").arg(secondsText(plan.exposureMs()));
    if (dosed != nullptr) {
        const QString basis =
            !doseNote.isEmpty() || timesUnknown
                ? doseNote
                : QStringLiteral("at %1").arg(run::irradianceText(dosed->irradianceMwCm2));
        if (!basis.isEmpty()) {
            amount += QLatin1Char(' ') + basis;
        }
    }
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
}

QSize PlanView::sizeHint() const
{
    return QSize(800, 600);
}

QImage PlanView::thumbnailOf(const QString &file, bool nsFlip, bool weFlip)
{
    if (file.isEmpty()) {
        return QImage();
    }
    const QFileInfo info(file);
    const QString key = QStringLiteral("%1|%2|%3|%4%5")
                            .arg(info.absoluteFilePath())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size())
                            .arg(nsFlip ? 'N' : '-')
                            .arg(weFlip ? 'W' : '-');
    const auto found = thumbnails.constFind(key);
    if (found != thumbnails.constEnd()) {
        return *found;
    }
    ++reads;
    const QImage thumb = planThumbnail(QImage(file), nsFlip, weFlip);
    if (thumbnails.size() >= KeptThumbnails) {
        thumbnails.clear(); // the plan's own come back from the next setPlan
    }
    thumbnails.insert(key, thumb);
    return thumb;
}

void PlanView::setPlan(const run::ExposurePlan &plan, bool nsFlip, bool weFlip,
                       const QString &doseNote)
{
    QVector<QImage> pictures;
    pictures.reserve(int(plan.frames.size()));
    for (const run::PlanFrame &frame : plan.frames) {
        pictures << thumbnailOf(frame.file, nsFlip, weFlip);
    }
    shown.plan = plan;
    shown.thumbnails = pictures;
    shown.title = planTitle(plan);
    shown.subtitle = planSummary(plan, doseNote);
    shown.state = PlanRunState();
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
    shown.state.phase = PlanRunState::Running;
    shown.state.progress = progress;
    changed();
}

void PlanView::setResult(const run::ExposureResult &result)
{
    std::vector<run::ExposureResult> &results = shown.state.results;
    const auto same = std::find_if(results.begin(), results.end(), [&](const auto &r) {
        return r.exposure == result.exposure;
    });
    if (same != results.end()) {
        *same = result;
    } else {
        results.push_back(result);
    }
    changed();
}

void PlanView::setRunEnded()
{
    shown.state.phase = PlanRunState::Ended;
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
    rendered = QPixmap();
    update();
}

void PlanView::resizeEvent(QResizeEvent *event)
{
    rendered = QPixmap();
    QWidget::resizeEvent(event);
}

void PlanView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(planpicture::Background));
    if (!noteText.isEmpty()) {
        p.setPen(QColor(90, 90, 90));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   noteText);
        return;
    }
    if (rendered.isNull()) {
        // Never larger than full size; smaller when the window is.
        const QSize full = planPictureSize(shown);
        const double scale = std::min({1.0, double(width()) / full.width(),
                                       double(height()) / full.height()});
        rendered = QPixmap(std::max(1, int(full.width() * scale)),
                           std::max(1, int(full.height() * scale)));
        QPainter r(&rendered);
        r.setRenderHint(QPainter::Antialiasing);
        r.scale(scale, scale);
        drawPlanPicture(r, shown);
    }
    p.drawPixmap((width() - rendered.width()) / 2, 0, rendered);
}
