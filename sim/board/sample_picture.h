#pragma once

// What the sample received: every mask the board showed, placed where the
// virtual stage stood when it went up and seen through the virtual station's
// field (turned and scaled against the stage by the board's settings), drawn
// into `sample.png` beside the board's journal.
//
// The stage's position comes from the file the virtual stage publishes for the
// live view (TANGO_SIM_VIEW): the moves it has made, each with the time it
// ended. A mask's place is the sum of the moves that ended before it went up
// (SetPos only renames the position; the sample does not move). The stage moves
// the sample, so a mask shown with the stage at (x, y) lands at (−x, −y) on the
// sample, in the stage's axes, seen from above. Mirror (u, v) of the field
// (u right, v down, from its top-left corner) lands at
//   (−x, −y) + R(rotation)·(u·px·(1 + sx·10⁻⁶), −v·py·(1 + sy·10⁻⁶))
// (µm; R turns counter-clockwise seen from above).
//
// The picture is 8-bit gray, one pixel a mirror (pitch X) up to 8192 pixels a
// side (coarser beyond), north up; each pixel is the share of it each mask
// covered (sixteen points a pixel, one in each sixteenth at a place of its
// own, so that edges between pixels keep their fraction), 160 for once, brighter where masks
// overlap (255 from twice). Its tEXt chunk "veldra-sample" says where it lies:
// "left_um=<x> top_um=<y> um_per_pixel=<p> masks=<n>" (the sample point of the
// top-left pixel's corner). It is written (replacing the old file whole) when
// the display stops and when the board closes, after new masks.
//
// Everything here runs on the view publisher's writer thread, never in a
// trigger: a trigger only notes which slot it showed.

#include "sim/published/mapped_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wlpsim {

struct FieldSettings
{
    double rotationMrad = 0;
    double scaleXppm = 0;
    double scaleYppm = 0;
    double pitchXum = 1;
    double pitchYum = 1;
};

class SamplePicture
{
public:
    // `path` empty: nothing is kept or written. `stageView` names the stage's
    // published file.
    void open(const std::string &path, const std::string &stageView, const FieldSettings &field,
              uint32_t width, uint32_t height, uint32_t rowBytes);
    bool enabled() const { return !path.empty(); }

    // A mask went up at `us` (the board's clock, the stage's too).
    void exposed(uint64_t us, std::shared_ptr<const std::vector<uint8_t>> rows);
    // Places the masks the stage has published the moves for (those shown more
    // than a moment ago), or all of them with `all`, waiting for the stage's
    // file to have caught up with the last one.
    void place(bool all);
    // Places every mask and writes the picture when there are new ones.
    void write();

private:
    struct Mask
    {
        uint64_t us;
        double xUm = 0, yUm = 0; // where the field's top-left corner landed
        std::shared_ptr<const std::vector<uint8_t>> rows;
    };
    void render(std::vector<uint8_t> &gray, int &w, int &h, double &left, double &top,
                double &umPerPixel) const;

    std::string path;
    FieldSettings field;
    uint32_t width = 0, height = 0, rowBytes = 0;
    std::unique_ptr<published::Reader<published::StageState>> stage;
    std::unique_ptr<published::StageState> state; // large: kept off the stack
    uint64_t segmentsTaken = 0;
    double movedXmm = 0, movedYmm = 0; // the sum of the moves taken
    std::vector<Mask> pending; // shown, not yet placed
    std::vector<Mask> placed;
    bool changed = false;
};

// An 8-bit gray PNG (stored, uncompressed) with one tEXt chunk; false when the
// file cannot be written. Written beside and renamed over `path`.
bool writeGrayPng(const std::string &path, const std::vector<uint8_t> &gray, int width, int height,
                  const std::string &textKey, const std::string &text);

} // namespace wlpsim
