/*
 * Gives the enumerations their file texts and back, and gives the job's parts their equality. Each
 * enumeration's texts sit in one array where position i is the text of the value whose underlying
 * number is i, so the three templates work by casting alone: textOf indexes the array, valueOf
 * searches it and allOf copies it whole. The equality operators compare every field of a part, the
 * kept unknown keys included. Job's operator compares each part through them, so two jobs whose
 * files differ only in an unknown key are unequal.
 */
#include "job/job.h"

#include <QStringList>

#include <iterator>

namespace job {

namespace {

// Each enumeration's texts, once, in declaration order.
const char *const kActionTexts[] = {"list", "single", "preview", "design", "dose series",
                                     "stitch test"};
const char *const kSeamTexts[] = {"straight", "interleaved"};
const char *const kFieldTexts[] = {"1920x1080", "1024x768"};
const char *const kStepKindTexts[] = {"add", "multiply"};
const char *const kAlongTexts[] = {"columns", "rows", "walking order"};
const char *const kCornerTexts[] = {"top left", "top right", "bottom left", "bottom right"};

// The value's underlying number is the array index: Corner::BottomLeft is 2, which gives "bottom
// left". A number past the array's end, such as an enumerator given no text, gives an empty string
// instead of reading outside the array.
template <typename E, std::size_t N> QString textOf(const char *const (&texts)[N], E value)
{
    const auto i = static_cast<std::size_t>(value);
    return i < N ? QString::fromLatin1(texts[i]) : QString();
}

template <typename E, std::size_t N>
std::optional<E> valueOf(const char *const (&texts)[N], const QString &text)
{
    // Each text is compared exactly, case included, and the first match's position becomes the
    // value. So "rows" gives Along::Rows (index 1), while "Rows" or " rows" gives nothing.
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(texts[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// The list follows array order, which is declaration order, so index i of the list is the text of
// value i.
template <std::size_t N> QStringList allOf(const char *const (&texts)[N])
{
    QStringList all;
    for (const char *t : texts) {
        all << QString::fromLatin1(t);
    }
    return all;
}

} // namespace

// Each pair below wraps one array, and since every array's texts are distinct, parsing a value's
// text gives that value back.
QString actionText(Action a)
{
    return textOf(kActionTexts, a);
}
std::optional<Action> actionFromText(const QString &t)
{
    return valueOf<Action>(kActionTexts, t);
}
QString seamText(Seam s)
{
    return textOf(kSeamTexts, s);
}
std::optional<Seam> seamFromText(const QString &t)
{
    return valueOf<Seam>(kSeamTexts, t);
}
QString fieldText(Field f)
{
    return textOf(kFieldTexts, f);
}
std::optional<Field> fieldFromText(const QString &t)
{
    return valueOf<Field>(kFieldTexts, t);
}
QString stepKindText(StepKind k)
{
    return textOf(kStepKindTexts, k);
}
std::optional<StepKind> stepKindFromText(const QString &t)
{
    return valueOf<StepKind>(kStepKindTexts, t);
}
QString alongText(Along a)
{
    return textOf(kAlongTexts, a);
}
std::optional<Along> alongFromText(const QString &t)
{
    return valueOf<Along>(kAlongTexts, t);
}
QString cornerText(Corner c)
{
    return textOf(kCornerTexts, c);
}
std::optional<Corner> cornerFromText(const QString &t)
{
    return valueOf<Corner>(kCornerTexts, t);
}

// Built fresh on each call from the same arrays the parse functions search, so a message listing
// them names exactly the texts that are accepted.
QStringList actionTexts()
{
    return allOf(kActionTexts);
}
QStringList seamTexts()
{
    return allOf(kSeamTexts);
}
QStringList fieldTexts()
{
    return allOf(kFieldTexts);
}
QStringList stepKindTexts()
{
    return allOf(kStepKindTexts);
}
QStringList alongTexts()
{
    return allOf(kAlongTexts);
}
QStringList cornerTexts()
{
    return allOf(kCornerTexts);
}

// A time typed in milliseconds and a dose are different settings even when
// the unused number differs: only the one in use counts.
bool Exposure::operator==(const Exposure &o) const
{
    if (byDose != o.byDose) {
        return false;
    }
    // For example, {byDose true, 100 ms, 20} equals {byDose true, 500 ms, 20}, because only
    // doseMjCm2 is compared once byDose is set.
    return byDose ? doseMjCm2 == o.doseMjCm2 : timeMs == o.timeMs;
}

// Exposure compares through its own operator, so rows that differ only in an unused time or dose
// are equal.
bool ListRow::operator==(const ListRow &o) const
{
    return mask == o.mask && exposure == o.exposure && unknownKeys == o.unknownKeys;
}

bool Single::operator==(const Single &o) const
{
    return mask == o.mask && exposure == o.exposure && unknownKeys == o.unknownKeys;
}

// Steps and wait compare as exact doubles, so 1.5 and 1.5000001 differ.
bool Grid::operator==(const Grid &o) const
{
    return rows == o.rows && columns == o.columns && xStepMm == o.xStepMm && yStepMm == o.yStepMm &&
           waitS == o.waitS && unknownKeys == o.unknownKeys;
}

bool Flips::operator==(const Flips &o) const
{
    return ns == o.ns && we == o.we && unknownKeys == o.unknownKeys;
}

bool Ports::operator==(const Ports &o) const
{
    return uv == o.uv && stage == o.stage && unknownKeys == o.unknownKeys;
}

bool Timing::operator==(const Timing &o) const
{
    return tolerancePercent == o.tolerancePercent && toleranceMs == o.toleranceMs &&
           unknownKeys == o.unknownKeys;
}

// pitchYum compares as an optional: none differs from a value equal to pitchXum, even though
// effectivePitchYum gives the same pitch for both.
bool Design::operator==(const Design &o) const
{
    return file == o.file && pitchXum == o.pitchXum && pitchYum == o.pitchYum &&
           overlapMirrors == o.overlapMirrors && exposure == o.exposure && seam == o.seam &&
           field == o.field && topCell == o.topCell && layers == o.layers &&
           drawingUnit == o.drawingUnit && grayLevels == o.grayLevels &&
           unknownKeys == o.unknownKeys;
}

bool DoseSeries::operator==(const DoseSeries &o) const
{
    return mask == o.mask && firstDoseMjCm2 == o.firstDoseMjCm2 && step == o.step &&
           stepKind == o.stepKind && along == o.along && label == o.label && corner == o.corner &&
           labelHeightMirrors == o.labelHeightMirrors && unknownKeys == o.unknownKeys;
}

// Every part is compared even when the action does not use it, so a changed dose series makes two
// list jobs unequal.
bool Job::operator==(const Job &o) const
{
    return action == o.action && list == o.list && listOnOneSpot == o.listOnOneSpot &&
           single == o.single && grid == o.grid && flips == o.flips && ports == o.ports &&
           design == o.design && doseSeries == o.doseSeries && timing == o.timing &&
           unknownKeys == o.unknownKeys;
}

} // namespace job
