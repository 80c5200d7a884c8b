// The texts of a run's faults: what failed, where (row and column as the
// operator counts them, from 1), the instrument's status, and what to check.
#include "run/exposure_run.h"

#include <QFileInfo>

namespace run {

// Names a spot as the operator counts it, by the row and column stored in the plan.
QString ExposureRun::spotText(int index) const
{
    const PlanSpot &s = spotAt(index);
    return QStringLiteral("row %1, column %2").arg(s.row).arg(s.column);
}

// Returns an empty name when the exposure or frame index is out of range, rather than reading
// outside the lists. Only the file name is kept; the directory is dropped.
QString ExposureRun::maskName() const
{
    const std::vector<PlanExposure> &here = spotAt(spot).exposures;
    if (exposureAtSpot < 0 || std::size_t(exposureAtSpot) >= here.size()) {
        return QString();
    }
    const int frame = here[std::size_t(exposureAtSpot)].frame;
    if (frame < 0 || std::size_t(frame) >= current.frames.size()) {
        return QString();
    }
    return QFileInfo(current.frames[std::size_t(frame)].file).fileName();
}

// The status picks the text. An earlier call still running means the board is stuck. A hung call
// past its deadline is split by whether the mask was going up or coming down. Any other status is
// printed as a code. timeMs appears only in the hung take-down text.
ExposureRun::Fault ExposureRun::boardFault(std::uint32_t status, bool maskDown, int timeMs) const
{
    Fault f;
    f.spot = spot;
    f.check = QStringLiteral("the DMD board's power and cable; the console and the running log "
                             "say more");
    if (status == BoardPort::kStatusBoardStuck) {
        f.what = QStringLiteral("The DMD board did not show the mask \"%1\" at %2: a call of the "
                                "board library made before it has not returned.")
                     .arg(maskName(), spotText(spot));
        return f;
    }
    // The overdue time is read from the board when the text is built, and is said as how long
    // after the deadline the close was sent.
    if (status == BoardPort::kStatusCallHung) {
        const QString late = QString::number(board.hungOverdueMs());
        if (maskDown) {
            f.what = QStringLiteral("The DMD board did not take the mask \"%1\" down at %2: the "
                                    "trigger of the black frame had not returned %3 ms after the "
                                    "mask's %4 ms were over. The shutter close was sent at once, "
                                    "%5 ms after that deadline; the board may still show the mask.")
                         .arg(maskName(), spotText(spot))
                         .arg(QString::number(BoardPort::kClearMarginMs), QString::number(timeMs), late);
        } else {
            f.what = QStringLiteral("The DMD board did not put the mask \"%1\" up at %2: its "
                                    "trigger had not returned after %3 ms. The shutter close was "
                                    "sent at once, %4 ms after that deadline.")
                         .arg(maskName(), spotText(spot))
                         .arg(QString::number(BoardPort::kMaskUpLimitMs), late);
        }
        f.check = QStringLiteral("the DMD board's power and cable; the program does not use the "
                                 "board again until that call has returned");
        return f;
    }
    // Zero-padded to eight uppercase hex digits: status 0x1F prints "0x0000001F".
    const QString code =
        QStringLiteral("0x%1").arg(QString::number(status, 16).toUpper(), 8, QLatin1Char('0'));
    if (maskDown) {
        f.what = QStringLiteral("The DMD board did not take the mask \"%1\" down at %2: the "
                                "trigger of the black frame returned status %3. The mask stayed "
                                "up longer than asked, until the shutter closed.")
                     .arg(maskName(), spotText(spot), code);
    } else {
        f.what = QStringLiteral("The DMD board did not show the mask \"%1\" at %2: its trigger "
                                "returned status %3.")
                     .arg(maskName(), spotText(spot), code);
    }
    return f;
}

// spot already holds the target when the move fails, so the text names where the stage was going.
ExposureRun::Fault ExposureRun::moveFault(int result) const
{
    Fault f;
    f.spot = spot; // the spot the stage was going to
    f.what = QStringLiteral("The stage did not move to %1: MoveRel returned %2.")
                 .arg(spotText(spot))
                 .arg(result);
    f.check = QStringLiteral("the stage controller, its cable on %1 and the travel limits")
                  .arg(stage.portName());
    return f;
}

ExposureRun::Fault ExposureRun::jamFault(int waitedMs, int limitMs) const
{
    Fault f;
    f.spot = spot;
    // Seconds with one decimal: 12345 ms waited prints "12.3".
    f.what = QStringLiteral("The stage on %1 did not reach %2: its move had not returned after "
                            "%3 s (%4 s at most were expected). The stage was told to stop.")
                 .arg(stage.portName(), spotText(spot))
                 .arg(waitedMs / 1000.0, 0, 'f', 1)
                 .arg(limitMs / 1000.0, 0, 'f', 1);
    f.check = QStringLiteral("the stage controller, its cable on %1 and whether an axis is "
                             "blocked; the program waits for the stage before it moves it again")
                  .arg(stage.portName());
    return f;
}

// The fault is placed at the batch's first spot, not the current one, and the batch is numbered
// from 1. Its masks run from firstFrame to firstFrame + frameCount - 1. Example: firstFrame 4 and
// frameCount 3 name frames 4 to 6.
ExposureRun::Fault ExposureRun::batchFault(const QString &problem) const
{
    Fault f;
    const PlanBatch &b = current.batches[std::size_t(batch)];
    f.spot = b.firstSpot;
    const QString first = QFileInfo(current.frames[std::size_t(b.firstFrame)].file).fileName();
    const QString last =
        QFileInfo(current.frames[std::size_t(b.firstFrame + b.frameCount - 1)].file).fileName();
    const QString masks = b.frameCount == 1
                              ? QStringLiteral("the mask \"%1\"").arg(first)
                              : QStringLiteral("%1 masks, \"%2\" to \"%3\"")
                                    .arg(b.frameCount)
                                    .arg(first, last);
    f.what = QStringLiteral("Batch %1 of %2 (%3) could not be put on the DMD board for %4: %5")
                 .arg(batch + 1)
                 .arg(current.batches.size())
                 .arg(masks, spotText(b.firstSpot), problem);
    f.check = QStringLiteral("the DMD board's power and cable; the console and the running log "
                             "say more");
    return f;
}

// Sets no spot: the run had not reached one when its first masks failed to load.
ExposureRun::Fault ExposureRun::firstDownloadFault(const QString &problem) const
{
    Fault f;
    f.what = QStringLiteral("The masks could not be put on the DMD board: %1\nThe exposure does "
                            "not start.")
                 .arg(problem);
    f.check = QStringLiteral("the DMD board's power and cable");
    return f;
}

ExposureRun::Fault ExposureRun::downloadLimitFault() const
{
    const QString waited = QString::number(downloadLimit / 1000.0, 'f', 1);
    // While loading, the first download was too slow, so the text says the exposure does not
    // start. Later, the limit ran out on a batch, and batchFault names that batch.
    if (phase == Phase::Loading) {
        Fault f;
        f.what = QStringLiteral("The masks could not be put on the DMD board: its download had "
                                "not returned after %1 s. The exposure does not start; the "
                                "board is not used again until that call has returned.")
                     .arg(waited);
        f.check = QStringLiteral("the DMD board's power and cable");
        return f;
    }
    return batchFault(QStringLiteral("its download had not returned after %1 s. The board is "
                                     "not used again until that call has returned.")
                          .arg(waited));
}

ExposureRun::Fault ExposureRun::batchCloseFault() const
{
    Fault f;
    f.spot = spot;
    // The timeout is said in whole seconds by integer division, so 2500 ms would print "2".
    f.what = QStringLiteral("The UV source on %1 did not acknowledge the shutter close before "
                            "batch %2 of %3 was to be downloaded: \"S0OK\" did not come within "
                            "%4 s. The shutter may still be open: close it at the lamp.")
                 .arg(lamp.portName())
                 .arg(batch + 1)
                 .arg(current.batches.size())
                 .arg(kShutterAckTimeoutMs / 1000);
    f.check = QStringLiteral("the lamp's power and its cable");
    return f;
}

ExposureRun::Fault ExposureRun::reopenFault() const
{
    Fault f;
    f.spot = spot;
    f.what = QStringLiteral("The UV source on %1 did not acknowledge the shutter opening for "
                            "batch %2 of %3 at %4: \"S1OK\" did not come within %5 s. The "
                            "shutter close was sent.")
                 .arg(lamp.portName())
                 .arg(batch + 1)
                 .arg(current.batches.size())
                 .arg(spotText(spot))
                 .arg(kShutterAckTimeoutMs / 1000);
    f.check = QStringLiteral("the lamp's power and its cable");
    return f;
}

ExposureRun::Fault ExposureRun::lampFault(LampLoss why) const
{
    Fault f;
    f.spot = spot;
    // The cause text follows the kind of loss: no reply in time, or an error or end of file on the
    // port.
    const QString cause = why == LampLoss::NoReply
                              ? QStringLiteral("no reply within 2 s")
                              : QStringLiteral("its port reported an error or end of file");
    f.what = QStringLiteral("The UV source on %1 stopped answering at %2 (%3). The shutter may "
                            "still be open: close it at the lamp.")
                 .arg(lamp.portName(), spotText(spot), cause);
    f.check = QStringLiteral("the lamp's power and its cable, then choose its port on the "
                             "\"Setting\" tab and press \"Set\"");
    return f;
}

} // namespace run
