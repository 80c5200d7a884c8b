/*
 * Drives the board's display once frames are on it: it sets the output trigger pulse, starts and
 * stops playback, steps frames with trigger commands and reads the PWM duty cycle.
 * setTriggerExtension, startDisplay, triggerSingle, stopDisplay and readPwmDutyCycle take the
 * adapter mutex, while singleTrigger, triggerPair and stepFailed take none and run under the lock
 * that triggerSingle holds. triggerSingle reads the list of downloaded segments to choose between
 * one trigger and a timed pair, and marks the last segment once its display has been started. A
 * step that fails runs the caller's failure action at most once, before its failure text is
 * printed. stopDisplay empties the segment list, so the next download starts that choice afresh.
 */
#include "dmd/wlp_adapter_internal.h"

#include "platform/sleep.h"

#include <cinttypes>

using namespace wlp_adapter_detail;

// ---------------------------------------------------------------------------------------
// Display control
// ---------------------------------------------------------------------------------------

bool WlpAdapter::setTriggerExtension(int32_t delayUs, uint8_t flag, uint32_t widthUs,
                                     int32_t frameCount)
{
    // activeInEffectUs is the active time last given to setFrequency, and the sum must stay
    // strictly below it: with 10000 µs active, a delay of 9000 and a width of 1000 sum to 10000
    // and are refused.
    Lock lock(mutex);
    // The output pulse must end before the active time of a frame is over.
    if (static_cast<uint32_t>(delayUs) + widthUs >= activeInEffectUs) {
        SAY("\n\t Improper trigger setting !\t \n");
        RECORD << "\n\n   Improper trigger setting !  \n";
        return false;
    }
    // The board counts in ticks of 1/48 µs, the delay from 7 µs before the frame.
    const int64_t delayTicks = delayUs == -7 ? 12 : (int64_t{delayUs} + 7) * 48;
    // Example: a delay of 10 µs gives (10 + 7) × 48 = 816 ticks and a width of 5 µs gives 240
    // ticks; a delay of −7 is sent as 12 ticks, where the formula would give 0.
    const uint32_t widthTicks = widthUs * 48u;
    // Only a zero return from the library counts as success; any other status becomes false and
    // its value is not passed on.
    if (lib.triggerExtension(handle, static_cast<int32_t>(delayTicks), flag, widthTicks,
                             frameCount) == 0) {
        SAY("\n\t Set Trigger Extension\t ----- success.\n");
        RECORD << "\n\n  Set Trigger Extension ----- success. \n\n";
        return true;
    }
    SAY("\n\t Set Trigger Extension\t ----- fail.\n");
    RECORD << "\n\n  Set Trigger Extension ----- fail . \n\n";
    return false;
}

void WlpAdapter::startDisplay()
{
    // Sends the start-address, length and start commands in that order and only reports each
    // failure; the method returns nothing, so a failed length command still lets the start command
    // go out.
    Lock lock(mutex);
    // One parameter word for the three commands: the start takes whatever the length
    // command left in it.
    uint32_t param = 0;
    SAY("\n   Set DMD display start Addr at: ");
    // The value printed in megabytes is whatever the command leaves in param.
    if (lib.command(handle, wlp::CmdDisplayStartMb, &param) == 0) {
        SAYF("\n\t                          %d MB \n", static_cast<int>(param));
        RECORD << "\n\n   Set DMD display start Addr at:" << param << "\n\n ";
    } else {
        SAY_AND_LOG("\n                          Set FAIL! ");
    }

    SAY("\n   Set DMD display length: ");
    SAY("\n\n               -------  include the black image prelude ! ");
    // One slot more than the downloaded images, for the black prelude at address 0: 10 images with
    // 1 MB slots give 11 MB. The product is taken in 64 bits, then cut to 32.
    const uint32_t length =
        static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(images)} + 1) * slotSize());
    param = length;
    if (lib.command(handle, wlp::CmdDisplayLength, &param) == 0) {
        SAYF("\n\t                    %10" PRIu32 " B = %6f MB \n", length, length / kMb);
        RECORD << "\n\n   Set DMD display length: " << length << "\n\n ";
    } else {
        SAY("\n                          Set FAIL! ");
        RECORD << "\n                          Set FAIL!  ";
    }

    SAY("\n   Start dmd \n\n");
    if (lib.command(handle, wlp::CmdStartDisplay, &param) == 0) {
        SAY("               ------- Start dmd success.\n\n\n");
        RECORD << "\n\n               ------- Start dmd success.\n\n\n";
        platform::sleepMs(100);
        SAY(" Please 'trigger' to roll the picturs....\n\n\n\n\n");
    } else {
        SAY("               ------- Start dmd fail.\n\n\n");
        RECORD << "\n\n               ------- Start dmd fail.\n\n\n";
    }
}

void WlpAdapter::stepFailed()
{
    // The action is cleared before it runs, so it runs at most once per armed call, and a failing
    // step reached from inside the action finds nothing left to run.
    if (const FailureAction action = failureAction) {
        failureAction = nullptr;
        action();
    }
}

// Sends one trigger and returns the library status unchanged; it takes no lock of its own.
uint32_t WlpAdapter::singleTrigger()
{
    uint32_t param = 1;
    // The two timestamps bracket the library call, so their difference is the time the trigger
    // command took.
    lastTriggerCall = std::chrono::steady_clock::now();
    const uint32_t status = lib.command(handle, wlp::CmdSingleTrigger, &param);
    lastTrigger = std::chrono::steady_clock::now();
    if (status == 0) {
        SAY("  TriSingle ; \n");
        RECORD << "TriSingle ; \n";
    } else {
        stepFailed();
        SAY(" \nTriger Single fail.\n ");
        RECORD << "\nTriger Single fail.\n ";
    }
    return status;
}

// Sends two triggers a frame time apart; oneSegment changes only the log text of the second.
uint32_t WlpAdapter::triggerPair(bool oneSegment)
{
    uint32_t param = 1;
    const uint32_t first = lib.command(handle, wlp::CmdSingleTrigger, &param);
    if (first == 0) {
        SAY("  TriSingle 1 ; ");
        RECORD << "TriSingle  1  ; ";
    } else {
        stepFailed();
        SAY(" \nTriger Single 1 fail.\n ");
        RECORD << "\nTriger Single 1 fail.\n ";
    }

    // The second trigger waits until the first slot has been shown a whole frame.
    const uint64_t sleptMs = (uint64_t{segment.activeUs} + segment.blankUs) / 1000 + 1;
    // Example: 10000 µs active and 2000 µs blank give 12000 / 1000 + 1 = 13 ms; the +1 keeps the
    // wait above the frame time after integer division drops the remainder, and the 64-bit sum
    // cannot wrap.
    platform::sleepMs(static_cast<unsigned>(sleptMs));
    SAYF(" Slept for %d ms .", static_cast<int>(sleptMs));

    param = 1;
    // Only the second trigger sets the timestamps, so they describe it alone.
    lastTriggerCall = std::chrono::steady_clock::now();
    const uint32_t status = lib.command(handle, wlp::CmdSingleTrigger, &param);
    lastTrigger = std::chrono::steady_clock::now();
    if (status == 0) {
        SAY("  TriSingle 2 ; \n");
        if (oneSegment) {
            RECORD << "TriSingle 2 ;\n ";
        } else {
            RECORD << "TriSingle 2 ; \n";
        }
    } else {
        stepFailed();
        SAY(" \nTriger Single 2 fail.\n ");
        RECORD << "\nTriger Single 2 fail.\n ";
    }
    // A first trigger that failed leaves the board a slot behind: the second
    // one showed the frame before the mask. The pair failed either way.
    return first != 0 ? first : status;
}

uint32_t WlpAdapter::triggerSingle(FailureAction onFailure)
{
    Lock lock(mutex);
    // Cleared first, so after a refused call both hold the default time point rather than an
    // earlier trigger's.
    lastTrigger = {};
    lastTriggerCall = {};
    // This refusal comes before onFailure is armed, so the action does not run.
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return wlp::StatusRefused;
    }
    // Held for this call only; a step that fails runs it before its text.
    struct Armed
    {
        FailureAction &slot;
        ~Armed() { slot = nullptr; }
    } armed{failureAction};
    // Armed after the guard exists, so every return below, the early ones included, clears it
    // again.
    failureAction = onFailure;
    if (!downloaded) {
        stepFailed();
        SAY(" \n\n\n Please download images firstly ! \n\n\n ");
        return wlp::StatusRefused;
    }

    // A list emptied by stopDisplay, with downloaded still set, reaches here; nothing is
    // triggered, the call returns 0 and the action does not run.
    if (segmentList.empty()) {
        return 0;
    }
    Segment &last = segmentList.back();
    if (segmentList.size() == 1) {
        // A nonzero inputTrigger is either a trigger mode other than 0 or the started marker;
        // either way one trigger is sent.
        if (last.inputTrigger != 0) {
            return singleTrigger();
        }
        // Mode 0 on the only segment and not yet started: a pair is sent, and the segment is
        // marked even when the pair failed.
        const uint32_t status = triggerPair(true);
        last.inputTrigger = kSegmentStarted;
        return status;
    }

    if (last.inputTrigger != 0) {
        return singleTrigger();
    }
    // A display not yet started: a single trigger suffices only when an earlier
    // display was started by a pair and the board keeps stepping from there.
    uint32_t earlierMarker = 0;
    // Walks back from the segment before the last to the nearest one with a nonzero inputTrigger;
    // for a started segment followed by the mode-0 last one it finds the marker and sends one
    // trigger, while an earlier segment whose nonzero mode differs from the marker's value leads
    // to a pair.
    for (auto it = segmentList.rbegin() + 1; it != segmentList.rend(); ++it) {
        if (it->inputTrigger != 0) {
            earlierMarker = it->inputTrigger;
            break;
        }
    }
    const uint32_t status = earlierMarker == kSegmentStarted ? singleTrigger() : triggerPair(false);
    // Marked whichever way was chosen and whatever the status, so the next call for this segment
    // sends a single trigger.
    last.inputTrigger = kSegmentStarted;
    return status;
}

void WlpAdapter::stopDisplay()
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return;
    }
    uint32_t param = 0;
    // downloaded is cleared only when the stop succeeds, but the segment list is emptied either
    // way.
    if (lib.command(handle, wlp::CmdStopDisplay, &param) == 0) {
        downloaded = false;
        SAY_AND_LOG("\n\n Stop DMD success.\n\n\n");
    } else {
        SAY_AND_LOG("\n\n Stop DMD fail.\n\n\n");
    }
    segmentList.clear();
}

uint32_t WlpAdapter::readPwmDutyCycle(uint32_t &value)
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return wlp::StatusRefused;
    }
    // The caller's value is the command's parameter word; what the command leaves there is printed
    // and stays with the caller, and on a refusal it is left untouched.
    const uint32_t status = lib.command(handle, wlp::CmdPwmDutyCycle, &value);
    if (status == 0) {
        SAYF("  Get PWM Duty Cycle  %d.\n", static_cast<int>(value));
    } else {
        SAY("  Get fail.\n");
    }
    return status;
}
