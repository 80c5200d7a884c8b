#pragma once

// The record of every run: a folder Runs/<yyyy-MM-dd_HH-mm-ss>/ in the working
// directory with
//   run.json       the program, the action, the settings read at the start, the
//                  start and end, and the outcome; written at the start with the
//                  outcome "running" and replaced whole at the end, so a crash
//                  leaves "running";
//   exposures.csv  a header row, then one row per exposure as the run goes
//                  (its last column the batch of frames it belongs to);
//   map.png        the plan's picture with the run's outcome (core/plan_picture.h),
//                  drawn at the end.
// Nothing here ever stops or holds up a run: files are written by the
// process's background writer and the map is drawn on a thread of the
// record's own; whatever cannot be written goes to the message log.

#include "run/exposure_plan.h"
#include "run/file_hashes.h"
#include "run/run_progress.h"
#include "run/timing_tolerance.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVector>

#include <chrono>
#include <vector>

struct RunSettings
{
    // The lamp's intensity as it last reported it, and when (local time).
    struct LampIntensity
    {
        bool reported = false; // never reported: run.json says null
        int percent = 0;
        QDateTime reportedAt;
    };

    enum Action
    {
        List,
        Single,
        Preview,
        Design,
        DoseSeries
    };
    struct Mask
    {
        QString file;       // as the operator chose it
        QString downloaded; // the file the board got (the mirrored copy when flipped)
        int timeMs = 0;
        QString downloadedSha256; // of the downloaded file's bytes; empty when unread
    };

    Action action = List;
    int rows = 1; // spots the walk visits, 1 or more
    int columns = 1;
    double stepXmm = 0;
    double stepYmm = 0;
    int waitMs = 0;
    bool nsFlip = false;
    bool weFlip = false;
    bool oneSpot = false; // "List on one spot"
    int shutterMs = 0;
    LampIntensity uvIntensity; // as last reported when the run started
    QVector<Mask> masks;
    QString uvPort;
    QString stagePort;
    bool boardOpen = false;
    int boardKind = 0; // 0 none, 1 ".95", 2 ".7", 3 ".55"
    quint64 boardMemoryBytes = 0;
    // A design run's design (file, size, hash, pitches, overlap, seam, field,
    // tiles); empty for other runs.
    QJsonObject design;
    // The job open in the window (its file and the hash of its bytes as
    // opened or saved), and whether its fields were changed since; no file
    // when no job is open.
    QString jobFile;
    QString jobSha256;
    bool jobModified = false;

    // A dosed run: the calibration it worked its times out with (its rows and
    // dates, and whether it was old), the intensity the lamp reported when the
    // run started and the irradiance there.
    struct Dose
    {
        bool dosed = false; // run.json says null when not
        QJsonObject calibration;
        bool calibrationOld = false;
        int lampPercent = 0;
        double irradianceMwCm2 = 0;
    };
    Dose dose;
    // How far a measured exposure may lie from its time asked (the "Setting"
    // tab's, or the job's).
    run::TimingTolerance timingTolerance;
    // A dose series' own settings (source mask, first dose, step, its kind,
    // the order, the label); empty for other runs.
    QJsonObject doseSeries;
};

class RunRecord : public QObject
{
    Q_OBJECT
public:
    enum Outcome
    {
        Running,
        Completed,
        StoppedByOperator,
        StoppedBySignal, // a stop signal (SIGTERM, SIGINT, a console's close)
        StoppedByFault,
        NotStarted, // refused at the start (the lamp did not acknowledge the opening)
    };

    // One exposure: the mask shown at a spot for the time asked.
    struct Exposure
    {
        int row = 1;    // spot, from 1
        int column = 1; // from 1; column 1 is where the run began
        int mask = 0;   // index into the settings' masks
        // The plan's exposure it was (its index over the plan, from 0); -1 when
        // not known: then the spot's first exposure of that mask still pending.
        int exposure = -1;
        int timeMs = 0; // asked
        std::int64_t timeUs = 0; // asked to the µs when not whole ms (a bit plane), else 0
        // The dose asked and the irradiance its time was worked out at; 0 when
        // the exposure was given as a time.
        double doseMjCm2 = 0;
        double irradianceMwCm2 = 0;
        // When the trigger that put the mask up returned and when the one that
        // took it down was called; no end when a stop took the mask down.
        std::chrono::steady_clock::time_point upAt;
        std::chrono::steady_clock::time_point downAt;
        // Done: taken down by its own black frame; Cut: by a stop's (its
        // `downAt` when the stop's black frame was called, none when nobody
        // timed it); Failed: its black frame failed, `downAt` when the
        // shutter closed.
        run::ExposureResult::State state = run::ExposureResult::Done;
    };

    // `runsFolder`: where the runs' folders go, relative to the working directory.
    explicit RunRecord(QObject *parent = nullptr,
                       const QString &runsFolder = QStringLiteral("Runs"));
    ~RunRecord() override; // waits for a map still being drawn

    // Starts the record of a run begun now. False, with a line in the message
    // log, when its folder cannot be made: the run goes on without a record.
    // The plan is made of the settings (the list's, the single mask's or the
    // preview's), or handed over as the run carries it out; its frames are the
    // settings' masks in the same order.
    bool begin(const RunSettings &settings);
    // Makes the next run's folder now, for what must be written into it before
    // the run starts (a design's tiles); begin() then records into it. Empty,
    // with a line in the message log, when it cannot be made.
    QString prepareFolder();
    // The prepared folder, and all in it, goes again: the run did not start.
    void discardPreparedFolder();
    // A mask of the first batch given without its hash is hashed on a thread
    // of the record's own from here on: an exposure's row waits for its mask's
    // hash only if it is not there yet, the record's end for all of them.
    bool begin(const RunSettings &settings, const run::ExposurePlan &plan);
    bool isRunning() const { return running; }

    // An exposure as the run timed it: a row of exposures.csv, and its result
    // on the map (done, or cut when the stop took the mask down untimed).
    void exposed(const Exposure &exposure);
    // A batch after the first is on the board (the first is there when the
    // run begins): when, and the masks of its frames as the board got them
    // (downloaded copy and hash), from the batch's first frame on.
    void batchDownloaded(int batch, const QDateTime &at, const QVector<RunSettings::Mask> &masks);
    // What became of an exposure as the run reports it; the map shows it (a
    // cut one labelled with the time it was up, a failed one red).
    void exposureResult(const run::ExposureResult &result);
    // The run stood at a spot without exposing it (a preview).
    void walked(int row, int column);
    // The lamp reported its intensity while the run went (it is asked at the
    // start of every run and every second while one goes): the record ends
    // with what it said last.
    void lampIntensityReported(const RunSettings::LampIntensity &intensity);
    // Ends the record: run.json with the outcome and the end, and the map.
    void finish(Outcome outcome);
    // A fault stop with the text of its box and its spot; it ends the record as
    // stopped by a fault, whether it comes before or after finish().
    // NotStarted: the same, for a run that began nothing.
    void faultStop(const QString &boxText, int row, int column, Outcome how = StoppedByFault);
    // The stage did not come back to the run's origin at the end: run.json's
    // "return_failed" holds the box's text (null while it did). Call before
    // finish(); the outcome stays what ended the run.
    void returnFailed(const QString &boxText);
    // What became of the shutter close at the end (run.json's "shutter_close":
    // "acknowledged", "not acknowledged", "lamp lost", "not awaited" or "not
    // sent"). Call before finish() or faultStop().
    void shutterClose(const QString &state) { closeState = state; }

    // Where the stage was asked to be at a spot, relative to the run's origin.
    double spotXmm(int column) const { return -(column - 1) * settings.stepXmm; }
    double spotYmm(int row) const { return -(row - 1) * settings.stepYmm; }
    const RunSettings &runSettings() const { return settings; }
    const run::ExposurePlan &runPlan() const { return plan; }

    // The folder of the run recorded last; empty when it has none.
    QString folder() const { return runFolder; }
    // For tests: waits until everything of the record is written.
    bool waitWritten(int timeoutMs = 10000);

    static QString outcomeText(Outcome outcome);

    // The run's exposures held against its timing tolerance so far (counted
    // from begin() on, whether or not the run has a folder).
    const run::TimingTally &timing() const { return tally; }
    // What the end of a run says of exposures outside the tolerance; empty
    // when none was.
    static QString timingText(const run::TimingTally &tally);

private:
    QString makeFolder(const QDateTime &start);
    void writeJson();
    void drawMap();
    QDateTime wallClock(std::chrono::steady_clock::time_point at) const;

    QString runsFolder;
    QString runFolder;
    QString preparedFolder;
    bool running = false;
    RunSettings settings;
    QDateTime started;
    QDateTime ended;
    std::chrono::steady_clock::time_point startedSteady;
    Outcome outcome = Running;
    QString faultText;
    int faultRow = 0;
    int faultColumn = 0;
    QString returnFaultText; // empty: the stage came back
    QString closeState;
    run::ExposurePlan plan;
    std::vector<run::ExposureResult> results; // one per exposure of the plan
    int spotsReached = 0;                     // along the walk
    int spotIndex(int row, int column) const; // -1 for a spot not in the plan
    void reached(int spot);
    int exposures = 0;
    bool counting = false; // between begin() and the end: exposures are tallied
    run::TimingTally tally;
    std::vector<QDateTime> batchTimes; // when each batch went on the board
    QThreadPool mapDrawer; // one thread: maps are drawn in the order asked
    run::FileHashes hashes;  // of the masks begin() was given no hash of
    QString maskHash(int mask); // the mask's hash, waited for if still being read
};
