#pragma once

// A job: the whole set-up of the window as one value, saved as a ".veldra-job"
// file (job_file.h) and opened again, or run from the command line. Paths held
// here are absolute once a job has been read; the file stores those inside the
// job's own folder relative to it (job_paths.h).

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace job {

// What "Action" of which tab the job stands for.
enum class Action
{
    List,
    Single,
    Preview,
    Design,
    DoseSeries,
    StitchTest, // the stitch test of the "Design" tab, at its pitches, time and field
};

enum class Seam
{
    Straight,
    Interleaved,
};

// The design's field when no board is open (with a board, the board's).
enum class Field
{
    Field1920x1080,
    Field1024x768,
};

enum class StepKind
{
    Add,
    Multiply,
};

// Which way a dose series' dose changes from spot to spot.
enum class Along
{
    Columns,
    Rows,
    WalkingOrder,
};

// Corners as the mask reads on the sample.
enum class Corner
{
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// How long a mask stays up: typed in milliseconds, or asked as a dose and
// worked out from the lamp's irradiance when the run starts.
struct Exposure
{
    bool byDose = false;
    int timeMs = 100;
    double doseMjCm2 = 0;

    bool operator==(const Exposure &o) const;
    bool operator!=(const Exposure &o) const { return !(*this == o); }
};

// Every part below keeps the keys of its object that this program does not
// know (a later program of the same version wrote them), to write them back.
struct ListRow
{
    QString mask;
    Exposure exposure;
    QJsonObject unknownKeys;

    bool operator==(const ListRow &o) const;
};

struct Single
{
    QString mask;
    Exposure exposure{false, 500, 0};
    QJsonObject unknownKeys;

    bool operator==(const Single &o) const;
};

struct Grid
{
    int rows = 1;
    int columns = 1;
    double xStepMm = 1.5;
    double yStepMm = 1.5;
    double waitS = 1.0;
    QJsonObject unknownKeys;

    bool operator==(const Grid &o) const;
};

struct Flips
{
    bool ns = false;
    bool we = false;
    QJsonObject unknownKeys;

    bool operator==(const Flips &o) const;
};

struct Ports
{
    QString uv = QStringLiteral("COM3");
    QString stage = QStringLiteral("COM1");
    QJsonObject unknownKeys;

    bool operator==(const Ports &o) const;
};

// How far an exposure's measured time may lie from the time asked before the
// end of the run says so: the larger of a share of the time asked and a
// margin (run/timing_tolerance.h).
struct Timing
{
    double tolerancePercent = 1.0;
    double toleranceMs = 0.5;
    QJsonObject unknownKeys;

    bool operator==(const Timing &o) const;
};

struct Design
{
    QString file;
    double pitchXum = 1.0;
    std::optional<double> pitchYum; // none: as X
    int overlapMirrors = 0;
    Exposure exposure;
    Seam seam = Seam::Straight;
    Field field = Field::Field1920x1080;
    // For a GDSII layout: the top cell and the layers/datatypes ticked ("1/0");
    // empty: as the file opens (its first top cell, every drawing layer).
    QString topCell;
    QStringList layers;
    // For a DXF drawing whose header names no unit: the unit its numbers are
    // in, by its key ("mm"); empty: micrometres.
    QString drawingUnit;
    // 2 to 256: the levels a gray picture is exposed with (2: thresholded).
    int grayLevels = 2;
    QJsonObject unknownKeys;

    double effectivePitchYum() const { return pitchYum ? *pitchYum : pitchXum; }
    bool operator==(const Design &o) const;
};

struct DoseSeries
{
    QString mask;
    double firstDoseMjCm2 = 50;
    double step = 10;
    StepKind stepKind = StepKind::Add;
    Along along = Along::Columns;
    bool label = false;
    Corner corner = Corner::BottomLeft;
    int labelHeightMirrors = 40;
    QJsonObject unknownKeys;

    bool operator==(const DoseSeries &o) const;
};

struct Job
{
    Action action = Action::List;
    QVector<ListRow> list;
    bool listOnOneSpot = false;
    Single single;
    Grid grid;
    Flips flips;
    Ports ports;
    Design design;
    DoseSeries doseSeries;
    Timing timing;
    QJsonObject unknownKeys; // of the top level

    bool operator==(const Job &o) const;
    bool operator!=(const Job &o) const { return !(*this == o); }
};

// The file format's name and the newest version this program reads and writes.
inline constexpr char kFormat[] = "veldra-job";
inline constexpr int kVersion = 1;
// The conventional suffix of job files.
inline constexpr char kSuffix[] = ".veldra-job";

// The texts of the enumerations, as the file holds them (and as the window's
// combo boxes show them); parse functions give nothing for an unknown text.
QString actionText(Action a);
std::optional<Action> actionFromText(const QString &text);
QString seamText(Seam s);
std::optional<Seam> seamFromText(const QString &text);
QString fieldText(Field f);
std::optional<Field> fieldFromText(const QString &text);
QString stepKindText(StepKind k);
std::optional<StepKind> stepKindFromText(const QString &text);
QString alongText(Along a);
std::optional<Along> alongFromText(const QString &text);
QString cornerText(Corner c);
std::optional<Corner> cornerFromText(const QString &text);
// Every text of each enumeration, in declaration order (for messages and tests).
QStringList actionTexts();
QStringList seamTexts();
QStringList fieldTexts();
QStringList stepKindTexts();
QStringList alongTexts();
QStringList cornerTexts();

} // namespace job
