/*
 * StationView polls three published files on a timer and refreshes one panel per instrument.
 * refresh reads the board, then the lamp, then the stage. The board comes first because stagePath
 * places masks from the board's times. When the board file cannot be read, showBoard zeroes
 * board->header.bytes, and refresh then hands stagePath no board. The DMD pictures are decoded
 * only when their key, a step or a no-picture value, differs from the one on screen.
 */
#include "sim/view/station_view.h"

#include "sim/journal/journal_clock.h"
#include "sim/view/frame_picture.h"
#include "sim/view/stage_plan.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Both pictures at one size: a 1024 x 768 DMD at half its size, mirror for
// mirror in 2 x 2 blocks.
constexpr int PictureWidth = 512;

// The clock the instruments stamp what they publish with.
uint64_t monotonicUs()
{
    return uint64_t(simjournal::journalMicros());
}

QString ago(uint64_t us, uint64_t now)
{
    // A stamp later than now gives empty text, so the unsigned subtraction never wraps into a huge
    // age.
    return now >= us ? QStringLiteral("%1 s ago").arg(double(now - us) / 1e6, 0, 'f', 1)
                     : QString();
}

// A picture's identity: its step, or none.
uint64_t keyOf(const published::BoardFrame &f)
{
    // The no-picture key is ~1, not the ~0 that shownKey and maskKey start from. The first refresh
    // without a picture therefore still differs, and it sets an empty picture once.
    return f.slot < 0 ? ~uint64_t(1) : f.step;
}

QLabel *makeText(const char *name)
{
    // The label has no parent here; the layout it is added to takes it over.
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

StationView::StationView(const Files &files, QWidget *parent)
    : QWidget(parent), boardFile(files.board.toStdString()), stageFile(files.stage.toStdString()),
      lampFile(files.lamp.toStdString()), board(std::make_unique<published::BoardState>()),
      stage(std::make_unique<published::StageState>())
{
    setWindowTitle(QStringLiteral("veldra station view"));

    // The DMD: what it shows now, and the last mask beside it.
    auto *dmdBox = new QGroupBox(QStringLiteral("DMD"));
    auto *dmdGrid = new QGridLayout(dmdBox);
    // Half the DMD width keeps its aspect ratio: 512 × 768 / 1024 = 384 pixels high.
    const QSize pictureSize(PictureWidth, PictureWidth * 768 / 1024);
    dmdPicture = new FramePicture(pictureSize);
    dmdPicture->setObjectName(QStringLiteral("dmdPicture"));
    lastMaskPicture = new FramePicture(pictureSize);
    lastMaskPicture->setObjectName(QStringLiteral("lastMaskPicture"));
    dmdText = makeText("dmdText");
    lastMaskText = makeText("lastMaskText");
    dmdGrid->addWidget(new QLabel(QStringLiteral("Shown now")), 0, 0);
    dmdGrid->addWidget(new QLabel(QStringLiteral("Last mask")), 0, 1);
    dmdGrid->addWidget(dmdPicture, 1, 0);
    dmdGrid->addWidget(lastMaskPicture, 1, 1);
    dmdGrid->addWidget(dmdText, 2, 0);
    dmdGrid->addWidget(lastMaskText, 2, 1);

    // The UV source.
    auto *lampBox = new QGroupBox(QStringLiteral("UV source"));
    auto *lampLayout = new QVBoxLayout(lampBox);
    shutterText = makeText("shutterText");
    shutterText->setAlignment(Qt::AlignCenter);
    shutterText->setMinimumSize(160, 48);
    QFont big = shutterText->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    shutterText->setFont(big);
    intensityBar = new QProgressBar;
    intensityBar->setObjectName(QStringLiteral("intensityBar"));
    intensityBar->setRange(0, 100);
    intensityBar->setFormat(QStringLiteral("Intensity %p %"));
    lampText = makeText("lampText");
    lampLayout->addWidget(shutterText);
    lampLayout->addWidget(intensityBar);
    lampLayout->addWidget(lampText);
    lampLayout->addStretch();

    // The stage.
    auto *stageBox = new QGroupBox(QStringLiteral("Stage"));
    auto *stageLayout = new QVBoxLayout(stageBox);
    plan = new StagePlan;
    plan->setObjectName(QStringLiteral("stagePlan"));
    stageText = makeText("stageText");
    stageLayout->addWidget(plan, 1);
    stageLayout->addWidget(stageText);

    auto *lower = new QHBoxLayout;
    lower->addWidget(lampBox);
    lower->addWidget(stageBox, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(dmdBox);
    layout->addLayout(lower, 1);

    // One refresh before the timer starts, so the window opens with content rather than after the
    // first tick.
    refresh();
    timer.setInterval(RefreshMs);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { refresh(); });
    timer.start();
}

StationView::~StationView() = default;

void StationView::refresh()
{
    // The board is read before the stage, because the stage path below uses this read's mask
    // times.
    showBoard(boardFile.read(*board));
    showLamp(lampFile.read(lamp));

    const bool staged = stageFile.read(*stage);
    // With no stage file, only the text changes; the plan keeps showing the last path it was
    // given.
    if (!staged) {
        stageText->setText(QStringLiteral("No stage published (TANGO_SIM_VIEW)."));
        return;
    }
    const StagePath path =
        stagePath(*stage, board->header.bytes != 0 ? board.get() : nullptr, monotonicUs());
    plan->setPath(path);
    // The coordinates come from the path, so while moving they show the interpolated point rather
    // than the last published one.
    stageText->setText(QStringLiteral("%1  X %2 mm  Y %3 mm  %4 masks since the origin")
                           .arg(!stage->connected ? QStringLiteral("not connected")
                                : stage->moving   ? QStringLiteral("moving")
                                                  : QStringLiteral("standing"))
                           .arg(path.position.x(), 0, 'f', 3)
                           .arg(path.position.y(), 0, 'f', 3)
                           .arg(path.maskSpots.size()));
}

void StationView::showBoard(bool published)
{
    if (!published || !board->open) {
        if (!published) {
            board->header.bytes = 0; // nothing to place masks with
        }
        dmdText->setText(published ? QStringLiteral("No board open.")
                                   : QStringLiteral("No board published (WLP_SIM_VIEW)."));
        // The picture is cleared only on the first refresh without a board, not on every tick.
        // Resetting shownKey forces a redraw when the board returns.
        if (shownKey != ~uint64_t(0)) {
            dmdPicture->setPicture(QImage());
            shownKey = ~uint64_t(0);
        }
        return;
    }
    const int w = int(board->width);
    const int h = int(board->height);
    const int rowBytes = int(board->rowBytes);
    const uint64_t now = monotonicUs();
    // The rows are decoded only when the shown step changes, not on every refresh.
    if (keyOf(board->shown) != shownKey) {
        shownKey = keyOf(board->shown);
        dmdPicture->setPicture(board->shown.slot < 0
                                   ? QImage()
                                   : pictureFromRows(board->shownPicture, w, h, rowBytes));
    }
    if (keyOf(board->lastMask) != maskKey) {
        maskKey = keyOf(board->lastMask);
        lastMaskPicture->setPicture(board->lastMask.slot < 0
                                        ? QImage()
                                        : pictureFromRows(board->lastMaskPicture, w, h, rowBytes));
    }
    // The status text has a fixed precedence: a stopped display first, then a started one with
    // nothing shown, then the slot and trigger on screen.
    if (!board->running) {
        dmdText->setText(QStringLiteral("Display stopped; %1 triggers").arg(board->steps));
    } else if (board->shown.slot < 0) {
        dmdText->setText(QStringLiteral("Display started, nothing shown yet"));
    } else {
        dmdText->setText(
            QStringLiteral("Slot %1, trigger %2").arg(board->shown.slot).arg(board->shown.step));
    }
    lastMaskText->setText(board->lastMask.slot < 0
                              ? QStringLiteral("No mask yet")
                              : QStringLiteral("Slot %1, trigger %2, %3; %4 masks")
                                    .arg(board->lastMask.slot)
                                    .arg(board->lastMask.step)
                                    .arg(ago(board->lastMask.us, now))
                                    .arg(board->maskCount));
}

void StationView::showLamp(bool published)
{
    // An unpublished or ended source greys the panel, zeroes the bar and clears the details.
    if (!published || !lamp.running) {
        shutterText->setText(published ? QStringLiteral("UV source ended")
                                       : QStringLiteral("No UV source published"));
        shutterText->setStyleSheet(QStringLiteral("background: #ddd; color: #555;"));
        intensityBar->setValue(0);
        lampText->clear();
        return;
    }
    // Any shutter value other than open or closing shows as closed.
    switch (lamp.shutter) {
    case published::ShutterOpen:
        shutterText->setText(QStringLiteral("Shutter OPEN"));
        shutterText->setStyleSheet(QStringLiteral("background: #8c3cdc; color: white;"));
        break;
    case published::ShutterClosing:
        shutterText->setText(QStringLiteral("Shutter closing"));
        shutterText->setStyleSheet(QStringLiteral("background: #c9a6ee; color: black;"));
        break;
    default:
        shutterText->setText(QStringLiteral("Shutter closed"));
        shutterText->setStyleSheet(QStringLiteral("background: #333; color: white;"));
        break;
    }
    intensityBar->setValue(lamp.intensity);
    lampText->setText(
        QStringLiteral("Lamp %1, %2 control, %3 commands")
            .arg(lamp.lampOn ? QStringLiteral("on") : QStringLiteral("off"))
            .arg(lamp.commandControl ? QStringLiteral("command") : QStringLiteral("front-panel"))
            .arg(lamp.commands));
}
