#pragma once

// What the unit switches do to the values already typed when the operator
// switches between a time and a dose: each value is converted at the
// irradiance the panel's intensity gives (dose = time × irradiance), so that
// the exposure stays what it was. A dose's time is the one a run would give it
// (dose/dose_time.h: whole milliseconds, at least 1); a time's dose is written
// with the fewest digits that give that time back.

#include "ui/dose_unit_box.h"

#include <QString>

#include <optional>

namespace unitconv {

// `text` in unit `from` as text in unit `to` (one of them a dose, the other
// Milliseconds or Seconds) at `irradianceMwCm2`; none when the text is not a
// value of `from` that has a value in `to` (not a number, not above 0, a dose
// whose time is over an hour).
std::optional<QString> convert(const QString &text, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                               double irradianceMwCm2);

// What a switch did, after what was converted ("The list's times"), in the
// status bar and the message log: "The list's times converted from ms to
// mJ/cm² at 20 mW/cm² (the panel's 50 %)", with "; 1 value that does not
// convert left as it was" when some did not. Without `what` it begins
// "Converted from", as it stands under the list.
QString convertedText(const QString &what, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                      double irradianceMwCm2, int percent, int leftAsItWas);

// The unit's own name as its switch shows it ("ms", "s", "mJ/cm²").
QString unitName(DoseUnitBox::Unit unit);

} // namespace unitconv
