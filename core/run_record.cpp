/*
 * Keeps the record of one run in its own time-stamped folder: run.json holds the settings,
 * outcome, timing tally and batches, exposures.csv holds one row per exposure, and map.png is
 * drawn when the run ends. begin() must come first. It makes a pending result for each planned
 * exposure, takes or makes the folder and writes the CSV header. After that, exposed(), walked(),
 * batchDownloaded() and exposureResult() fill in the state, and finish() or faultStop() close it.
 * All writes go through the background writer: CSV rows are appended, while run.json is rewritten
 * whole through a sink that replaces the file in one step.
 */
#include "core/run_record.h"

#include "run/plan_batches.h"

#include "platform/background_writer.h"
#include "core/plan_picture.h"
#include "platform/thread_guard.h"
#include "core/record_files.h"
#include "dose/dose_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#ifndef VELDRA_VERSION
#define VELDRA_VERSION "unknown"
#endif

namespace {

// The column order here must match the order of the fields exposed() builds for each row.
const char *const CsvHeader =
    "number,row,column,x_mm,y_mm,mask,time_ms,up_ms,started,tile,frame_sha256,dose_mj_cm2,"
    "irradiance_mw_cm2,delivered_mj_cm2,batch,timing\n";

// Whole files for the background writer: each text is "<path>\0<contents>",
// written to <path>.new and renamed over <path>, so a reader (or a crash)
// finds the old file or the new one, never half of one. No fsync: a record is
// worth a run's time, not a disk's.
class ReplacedFiles final : public platform::BackgroundWriter::Sink
{
public:
    // Returns the whole text's size in every case, so a failed write is only logged, and a text
    // without the separator is dropped.
    std::size_t write(const std::string &text, const char *, int) override
    {
        // The path is everything before the first NUL; the rest, which may hold NULs of its own,
        // is written as the contents.
        const std::size_t split = text.find('\0');
        if (split == std::string::npos) {
            return text.size();
        }
        const std::string path = text.substr(0, split);
        std::string why;
        if (!runrecord::replaceFile(path, text.data() + split + 1, text.size() - split - 1, why)) {
            qWarning("The run record could not write %s: %s", path.c_str(), why.c_str());
        }
        return text.size();
    }
    bool joinsTexts() const override { return false; }
};

platform::BackgroundWriter::Sink &replacedFiles()
{
    // Never destroyed: the writer may still write it while the process ends.
    static auto *sink = new ReplacedFiles;
    return *sink;
}

std::string encoded(const QString &path)
{
    return runrecord::writerFileName(path);
}

// A field of a CSV row, quoted when it has to be.
QString csvField(const QString &text)
{
    // A field is quoted only when it holds a comma, a quote or a line break; quotes inside are
    // doubled, so a,"b becomes "a,""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString millimetres(double mm)
{
    return QString::number(mm + 0.0, 'g', 12); // + 0.0: never "-0"
}

QString isoTime(const QDateTime &t)
{
    // Converting to its own UTC offset makes the ISO text carry that offset, such as +02:00,
    // rather than a bare local time.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString actionText(RunSettings::Action action)
{
    switch (action) {
    case RunSettings::List:
        return QStringLiteral("list");
    case RunSettings::Single:
        return QStringLiteral("single mask");
    case RunSettings::Preview:
        return QStringLiteral("preview");
    case RunSettings::Design:
        return QStringLiteral("design");
    case RunSettings::DoseSeries:
        return QStringLiteral("dose series");
    }
    return QString();
}

// Any other kind, 0 included, is written as "none".
QString boardTypeText(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral(".95");
    case 2:
        return QStringLiteral(".7");
    case 3:
        return QStringLiteral(".55");
    default:
        return QStringLiteral("none");
    }
}

// The plan the old-style settings describe: the list over the grid, the single
// mask at every spot, or the walk alone.
run::ExposurePlan planOf(const RunSettings &s)
{
    run::GridInputs grid;
    grid.rows = s.rows;
    grid.columns = s.columns;
    grid.stepXmm = s.stepXmm;
    grid.stepYmm = s.stepYmm;
    grid.waitMs = s.waitMs;
    // Design and dose-series runs are begun with their plan through the two-argument begin();
    // reaching here, they fall back to the preview walk over the grid.
    switch (s.action) {
    case RunSettings::List: {
        QStringList files;
        QVector<int> times;
        for (const RunSettings::Mask &m : s.masks) {
            files << m.file;
            times << m.timeMs;
        }
        return run::listPlan(files, times, grid, s.oneSpot);
    }
    case RunSettings::Single:
        // With no masks, a single-mask run has an empty file name and the shutter time; otherwise
        // it takes the first mask's file and time.
        return run::singlePlan(s.masks.value(0).file,
                               s.masks.isEmpty() ? s.shutterMs : s.masks[0].timeMs, grid);
    case RunSettings::Preview:
    case RunSettings::Design: // a design's plan is always handed over
    case RunSettings::DoseSeries: // always handed over with its plan
        break;
    }
    return run::previewPlan(grid);
}

} // namespace

RunRecord::RunRecord(QObject *parent, const QString &runsFolder)
    : QObject(parent), runsFolder(runsFolder)
{
    // One thread draws the maps, so two runs' maps are drawn one after the other, and the
    // destructor waits for any map still being drawn.
    mapDrawer.setMaxThreadCount(1);
}

RunRecord::~RunRecord()
{
    mapDrawer.waitForDone();
}

QString RunRecord::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Running:
        return QStringLiteral("running");
    case Completed:
        return QStringLiteral("completed");
    case StoppedByOperator:
        return QStringLiteral("stopped by the operator");
    case StoppedBySignal:
        return QStringLiteral("stopped by a signal");
    case StoppedByFault:
        return QStringLiteral("stopped by a fault");
    case NotStarted:
        return QStringLiteral("not started");
    }
    return QString();
}

QString RunRecord::makeFolder(const QDateTime &start)
{
    QDir here;
    if (!here.mkpath(runsFolder)) {
        qWarning("The run record could not make the folder %s; the run goes on without a record.",
                 qPrintable(QDir(runsFolder).absolutePath()));
        return QString();
    }
    const QDir runs(runsFolder);
    const QString name = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // mkdir fails on a folder that is there: an earlier run's is never reused.
    for (int n = 1; n <= 100; ++n) {
        // A folder from the same start second gets _2, _3 and so on up to _100; a mkdir that fails
        // while the name is still free is a real error and ends the search.
        const QString candidate = n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        if (runs.mkdir(candidate)) {
            return runs.filePath(candidate);
        }
        if (!runs.exists(candidate)) {
            break;
        }
    }
    qWarning("The run record could not make a folder for the run in %s; the run goes on without "
             "a record.",
             qPrintable(runs.absolutePath()));
    return QString();
}

QString RunRecord::prepareFolder()
{
    // A folder prepared earlier and not yet taken by begin() is removed first, so at most one
    // prepared folder exists.
    discardPreparedFolder();
    preparedFolder = makeFolder(QDateTime::currentDateTime());
    return preparedFolder;
}

void RunRecord::discardPreparedFolder()
{
    if (!preparedFolder.isEmpty()) {
        // Removes the folder with everything in it; begin() clears preparedFolder once it takes
        // the folder, so a run's folder is never removed here.
        QDir(preparedFolder).removeRecursively();
        preparedFolder.clear();
    }
}

bool RunRecord::begin(const RunSettings &runSettings)
{
    return begin(runSettings, planOf(runSettings));
}

bool RunRecord::begin(const RunSettings &runSettings, const run::ExposurePlan &runPlan)
{
    // running stays false until the folder exists, so after a failed begin() the later updates
    // write no rows.
    running = false;
    settings = runSettings;
    plan = runPlan;
    // Each planned exposure gets a pending result numbered in plan order, spot by spot: with two
    // spots of 3 and 2 exposures, results 0 to 2 belong to spot 0 and 3 to 4 to spot 1.
    results.assign(std::size_t(plan.exposureCount()), run::ExposureResult());
    {
        int exposure = 0;
        for (std::size_t spot = 0; spot < plan.spots.size(); ++spot) {
            for (std::size_t k = 0; k < plan.spots[spot].exposures.size(); ++k, ++exposure) {
                results[std::size_t(exposure)].spot = int(spot);
                results[std::size_t(exposure)].exposure = exposure;
            }
        }
    }
    spotsReached = 0;
    tally = run::TimingTally();
    tally.tolerance = settings.timingTolerance;
    counting = true;
    started = QDateTime::currentDateTime();
    startedSteady = std::chrono::steady_clock::now();
    ended = QDateTime();
    outcome = Running;
    faultText.clear();
    returnFaultText.clear();
    closeState.clear();
    faultRow = faultColumn = 0;
    exposures = 0;
    // The first batch went on the board just before the run began.
    batchTimes.assign(plan.frames.empty() ? 0 : std::size_t(run::batchCount(plan)), QDateTime());
    if (!batchTimes.empty()) {
        batchTimes[0] = started;
    }
    // The frames of the first batch are on the board now; later batches come
    // with their hashes (batchDownloaded()).
    const int onBoard = plan.batches.size() > 1 ? plan.batches[1].firstFrame
                                                : int(settings.masks.size());
    // With several batches, only masks before the second batch's first frame are hashed now; with
    // one batch, every mask is. A mask that already has a hash, or whose frame comes later, gets
    // an empty name and is not hashed here.
    QStringList toHash;
    for (int i = 0; i < settings.masks.size(); ++i) {
        const RunSettings::Mask &m = settings.masks[i];
        toHash << (i < onBoard && m.downloadedSha256.isEmpty() ? m.downloaded : QString());
    }
    hashes.start(toHash);
    // A folder from prepareFolder() is taken over and forgotten, so discardPreparedFolder() will
    // not remove it later.
    runFolder = preparedFolder.isEmpty() ? makeFolder(started) : preparedFolder;
    preparedFolder.clear();
    if (runFolder.isEmpty()) {
        return false;
    }
    running = true;
    writeJson();
    platform::BackgroundWriter::instance().append(
        encoded(QDir(runFolder).filePath(QStringLiteral("exposures.csv"))), CsvHeader);
    return true;
}

QDateTime RunRecord::wallClock(std::chrono::steady_clock::time_point at) const
{
    using namespace std::chrono;
    // The wall time is the start's wall time plus the elapsed steady time, so a clock change
    // during the run does not shift the rows' times.
    return started.addMSecs(duration_cast<milliseconds>(at - startedSteady).count());
}

void RunRecord::exposed(const Exposure &e)
{
    using namespace std::chrono;
    // Without a downAt after upAt, the exposure has no measured time: upMs is -1 and the up column
    // stays empty.
    const bool timed = e.downAt > e.upAt;
    const double upMs =
        timed ? duration_cast<microseconds>(e.downAt - e.upAt).count() / 1000.0 : -1;
    // Only an exposure its own black frame took down is held against the
    // tolerance: a cut one was stopped, a failed one is a fault.
    QString timing;
    if (e.state == run::ExposureResult::Cut) {
        timing = QStringLiteral("cut");
    } else if (e.state == run::ExposureResult::Failed) {
        timing = QStringLiteral("fault");
    } else if (timed && counting) {
        // A microsecond time, when given, is the time asked, else the millisecond one; the tally
        // is fed before running is checked, so it counts even for a run with no record.
        const double askedMs = e.timeUs > 0 ? double(e.timeUs) / 1000.0 : double(e.timeMs);
        const bool within = tally.add({exposures + 1, e.row, e.column, askedMs, upMs});
        timing = within ? QStringLiteral("within") : QStringLiteral("outside");
    }
    if (!running) {
        return;
    }
    // exposures counts only the rows written to the record, and numbers them from 1.
    ++exposures;
    // Its place in the plan: the spot's first exposure of that mask not yet
    // accounted for.
    const int spot = spotIndex(e.row, e.column);
    if (spot >= 0) {
        reached(spot);
        // first is the index in results of the spot's first exposure, the sum of the exposures of
        // all the spots before it.
        int first = 0;
        for (int i = 0; i < spot; ++i) {
            first += int(plan.spots[std::size_t(i)].exposures.size());
        }
        // The plan's exposure it was; or, not known, the spot's first pending
        // one of that mask. Never another mask's, nor one the run already
        // reported (that one is marked by its own result, before this row).
        const auto &here = plan.spots[std::size_t(spot)].exposures;
        run::ExposureResult *match = nullptr;
        const int own = e.exposure - first;
        // An index outside this spot's exposures, or one already marked, matches nothing: the row
        // is still written, but no result changes.
        if (e.exposure >= 0) {
            if (own >= 0 && std::size_t(own) < here.size() &&
                results[std::size_t(e.exposure)].state == run::ExposureResult::Pending) {
                match = &results[std::size_t(e.exposure)];
            }
        } else {
            for (std::size_t k = 0; k < here.size() && match == nullptr; ++k) {
                run::ExposureResult &r = results[std::size_t(first) + k];
                if (r.state == run::ExposureResult::Pending && here[k].frame == e.mask) {
                    match = &r;
                }
            }
        }
        if (match != nullptr) {
            // Taken down by a stop, or without the black frame's time: cut,
            // for as long as the stop's black frame says (or nobody timed).
            const bool done = timed && e.state != run::ExposureResult::Cut;
            match->state = done ? run::ExposureResult::Done : run::ExposureResult::Cut;
            match->upMs = upMs;
        }
    }
    const QString up = timed ? QString::number(upMs, 'f', 3) : QString();
    // A design's rows go +Y and skip empty tiles: its plan holds where each spot is.
    double xMm = spotXmm(e.column);
    double yMm = spotYmm(e.row);
    if (plan.action == run::Action::Design && spot >= 0) {
        xMm = plan.spots[std::size_t(spot)].xMm;
        yMm = plan.spots[std::size_t(spot)].yMm;
    }
    QString tile;
    // Only a frame with tileRow above 0 is a design tile, named like r2_c3.
    if (e.mask >= 0 && std::size_t(e.mask) < plan.frames.size() &&
        plan.frames[std::size_t(e.mask)].tileRow > 0) {
        const run::PlanFrame &f = plan.frames[std::size_t(e.mask)];
        tile = QStringLiteral("r%1_c%2").arg(f.tileRow).arg(f.tileColumn);
    }
    // An index outside the masks gives an empty file name and an empty hash.
    QStringList fields{
        QString::number(exposures),
        QString::number(e.row),
        QString::number(e.column),
        millimetres(xMm),
        millimetres(yMm),
        csvField(settings.masks.value(e.mask).file),
        run::msText(e.timeUs > 0 ? e.timeUs : std::int64_t(e.timeMs) * 1000),
        up,
        isoTime(wallClock(e.upAt)),
        tile,
        maskHash(e.mask),
    };
    // The dose columns stay empty for an exposure given as a time; the dose
    // delivered is the time the board held the mask at the irradiance used.
    const bool dosed = e.doseMjCm2 > 0;
    fields.append(dosed ? QString::number(e.doseMjCm2, 'g', 10) : QString());
    fields.append(dosed ? QString::number(e.irradianceMwCm2, 'g', 10) : QString());
    fields.append(dosed && timed
                      ? QString::number(dose::doseDelivered(upMs, e.irradianceMwCm2), 'f', 3)
                      : QString());
    // Batches are written counting from 1; a row whose spot is not in the plan has no batch.
    fields.append(spot >= 0 ? QString::number(run::batchOfSpot(plan, spot) + 1) : QString());
    fields.append(timing);
    platform::BackgroundWriter::instance().append(
        encoded(QDir(runFolder).filePath(QStringLiteral("exposures.csv"))),
        (fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8().toStdString());
}

void RunRecord::batchDownloaded(int batch, const QDateTime &at,
                                const QVector<RunSettings::Mask> &masks)
{
    // Ignored once the run has ended, or for a batch the plan does not have, so a late report
    // cannot change a finished record.
    if (!running || batch < 0 || std::size_t(batch) >= batchTimes.size() ||
        std::size_t(batch) >= plan.batches.size()) {
        return;
    }
    batchTimes[std::size_t(batch)] = at;
    const int first = plan.batches[std::size_t(batch)].firstFrame;
    // The batch's masks, with their hashes, replace the settings' masks from its first frame on;
    // any beyond the settings' masks are dropped.
    for (int k = 0; k < masks.size() && first + k < settings.masks.size(); ++k) {
        settings.masks[first + k] = masks[k];
    }
}

void RunRecord::exposureResult(const run::ExposureResult &result)
{
    // Checked against runFolder, not running, so a result still lands after the run has ended, as
    // long as the run has a record.
    if (runFolder.isEmpty() || result.exposure < 0 || std::size_t(result.exposure) >= results.size()) {
        return;
    }
    results[std::size_t(result.exposure)] = result;
    if (result.state != run::ExposureResult::Pending) {
        reached(result.spot);
    }
}

void RunRecord::walked(int row, int column)
{
    if (running) {
        reached(spotIndex(row, column));
    }
}

void RunRecord::lampIntensityReported(const RunSettings::LampIntensity &intensity)
{
    if (running) {
        settings.uvIntensity = intensity;
    }
}

// A linear search; -1 when no spot of the plan has that row and column.
int RunRecord::spotIndex(int row, int column) const
{
    for (std::size_t i = 0; i < plan.spots.size(); ++i) {
        if (plan.spots[i].row == row && plan.spots[i].column == column) {
            return int(i);
        }
    }
    return -1;
}

void RunRecord::reached(int spot)
{
    // The walk reaches its spots in order: reaching one means all before it.
    spotsReached = std::max(spotsReached, spot + 1);
}

void RunRecord::finish(Outcome how)
{
    // counting goes off even for a run with no record, so later exposures are not held against the
    // tolerance.
    counting = false;
    if (!running) {
        return;
    }
    running = false;
    outcome = how;
    ended = QDateTime::currentDateTime();
    // Every mask's hash is fetched now, so the final run.json has all of them.
    for (int i = 0; i < settings.masks.size(); ++i) {
        maskHash(i);
    }
    writeJson();
    drawMap();
}

// Unlike finish(), this rewrites run.json and redraws the map even after the run has ended, so a
// fault that comes after the end replaces the outcome.
void RunRecord::faultStop(const QString &boxText, int row, int column, Outcome how)
{
    if (runFolder.isEmpty()) {
        return; // the run has no record
    }
    counting = false;
    faultText = boxText;
    faultRow = row;
    faultColumn = column;
    outcome = how;
    if (running) {
        running = false;
        ended = QDateTime::currentDateTime();
    }
    for (int i = 0; i < settings.masks.size(); ++i) {
        maskHash(i);
    }
    writeJson();
    drawMap();
}

void RunRecord::returnFailed(const QString &boxText)
{
    if (runFolder.isEmpty()) {
        return; // the run has no record
    }
    returnFaultText = boxText;
    // During a run the text waits for the next writeJson(); after the end, run.json is rewritten
    // at once.
    if (!running) {
        writeJson();
    }
}

QString RunRecord::maskHash(int mask)
{
    if (mask < 0 || mask >= settings.masks.size()) {
        return QString();
    }
    RunSettings::Mask &m = settings.masks[mask];
    // The hasher is asked once; after that the mask holds the hash, and an empty answer is asked
    // again next time.
    if (m.downloadedSha256.isEmpty()) {
        m.downloadedSha256 = hashes.hash(mask);
    }
    return m.downloadedSha256;
}

void RunRecord::writeJson()
{
    QJsonArray masks;
    for (const RunSettings::Mask &m : settings.masks) {
        masks.append(QJsonObject{{QStringLiteral("file"), m.file},
                                 {QStringLiteral("downloaded"), m.downloaded},
                                 {QStringLiteral("time_ms"), m.timeMs},
                                 {QStringLiteral("downloaded_sha256"), m.downloadedSha256}});
    }
    // Memory is written in whole mebibytes, the byte count shifted right by 20 and so rounded
    // down.
    const QJsonObject board{
        {QStringLiteral("open"), settings.boardOpen},
        {QStringLiteral("type"), boardTypeText(settings.boardKind)},
        {QStringLiteral("memory_mb"), double(settings.boardMemoryBytes >> 20)},
    };
    const QJsonObject runSettings{
        {QStringLiteral("rows"), settings.rows},
        {QStringLiteral("columns"), settings.columns},
        {QStringLiteral("x_step_mm"), settings.stepXmm},
        {QStringLiteral("y_step_mm"), settings.stepYmm},
        {QStringLiteral("wait_ms"), settings.waitMs},
        {QStringLiteral("ns_flip"), settings.nsFlip},
        {QStringLiteral("we_flip"), settings.weFlip},
        {QStringLiteral("list_on_one_spot"), settings.oneSpot},
        {QStringLiteral("shutter_time_ms"), settings.shutterMs},
        {QStringLiteral("uv_intensity"),
         settings.uvIntensity.reported
             ? QJsonValue(QJsonObject{{QStringLiteral("percent"), settings.uvIntensity.percent},
                                      {QStringLiteral("reported"),
                                       isoTime(settings.uvIntensity.reportedAt)}})
             : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("masks"), masks},
        {QStringLiteral("uv_source_port"), settings.uvPort},
        {QStringLiteral("stage_port"), settings.stagePort},
        {QStringLiteral("board"), board},
    };
    QJsonObject run{
        {QStringLiteral("program"), QStringLiteral("veldra")},
        {QStringLiteral("version"), QStringLiteral(VELDRA_VERSION)},
        {QStringLiteral("action"), actionText(settings.action)},
        {QStringLiteral("preview"), settings.action == RunSettings::Preview},
        {QStringLiteral("settings"), runSettings},
        {QStringLiteral("started"), isoTime(started)},
        {QStringLiteral("outcome"), outcomeText(outcome)},
        {QStringLiteral("exposures"), exposures},
    };
    // The design and dose_series keys appear only when they are set.
    if (!settings.design.isEmpty()) {
        run.insert(QStringLiteral("design"), settings.design);
    }
    if (!settings.doseSeries.isEmpty()) {
        run.insert(QStringLiteral("dose_series"), settings.doseSeries);
    }
    // The exposures held against the timing tolerance: how many ran outside
    // it, and the worst.
    QJsonObject timing{
        {QStringLiteral("tolerance_percent"), tally.tolerance.percent},
        {QStringLiteral("tolerance_ms"), tally.tolerance.ms},
        {QStringLiteral("timed"), tally.timed},
        {QStringLiteral("outside"), tally.outside},
    };
    // worst is null until the tally has a worst exposure.
    timing.insert(QStringLiteral("worst"),
                  tally.hasWorst
                      ? QJsonValue(QJsonObject{{QStringLiteral("number"), tally.worst.number},
                                               {QStringLiteral("row"), tally.worst.row},
                                               {QStringLiteral("column"), tally.worst.column},
                                               {QStringLiteral("time_ms"), tally.worst.askedMs},
                                               {QStringLiteral("up_ms"), tally.worst.measuredMs}})
                      : QJsonValue(QJsonValue::Null));
    run.insert(QStringLiteral("timing"), timing);
    // The batches the frames went on the board in: one for a run whose frames
    // all fit, none for a preview.
    QJsonArray batches;
    // One entry per batch; a batch not downloaded yet has null as its time.
    for (std::size_t b = 0; b < batchTimes.size(); ++b) {
        QJsonArray frames;
        for (const run::PlanFrame &f : run::batchFrames(plan, int(b))) {
            frames.append(f.tileRow > 0 ? QStringLiteral("r%1_c%2").arg(f.tileRow).arg(f.tileColumn)
                                        : QFileInfo(f.file).fileName());
        }
        batches.append(QJsonObject{
            {QStringLiteral("frames"), frames},
            {QStringLiteral("downloaded"), batchTimes[b].isValid()
                                               ? QJsonValue(isoTime(batchTimes[b]))
                                               : QJsonValue(QJsonValue::Null)}});
    }
    run.insert(QStringLiteral("batch_count"), int(batchTimes.size()));
    run.insert(QStringLiteral("batches"), batches);
    run.insert(QStringLiteral("job"),
               settings.jobFile.isEmpty()
                   ? QJsonValue(QJsonValue::Null)
                   : QJsonValue(QJsonObject{{QStringLiteral("file"), settings.jobFile},
                                            {QStringLiteral("sha256"), settings.jobSha256},
                                            {QStringLiteral("modified"), settings.jobModified}}));
    if (settings.dose.dosed) {
        QJsonObject calibration = settings.dose.calibration;
        calibration.insert(QStringLiteral("old"), settings.dose.calibrationOld);
        run.insert(QStringLiteral("dose"),
                   QJsonObject{{QStringLiteral("calibration"), calibration},
                               {QStringLiteral("lamp_intensity_percent"), settings.dose.lampPercent},
                               {QStringLiteral("irradiance_mw_cm2"), settings.dose.irradianceMwCm2}});
    } else {
        run.insert(QStringLiteral("dose"), QJsonValue(QJsonValue::Null));
    }
    // ended appears only once the run has ended.
    if (ended.isValid()) {
        run.insert(QStringLiteral("ended"), isoTime(ended));
    }
    // The fault is written for a fault stop and for a run that did not start; row and column stay
    // 0 unless faultStop() gave them.
    if (outcome == StoppedByFault || outcome == NotStarted) {
        run.insert(QStringLiteral("fault"), QJsonObject{{QStringLiteral("text"), faultText},
                                                        {QStringLiteral("row"), faultRow},
                                                        {QStringLiteral("column"), faultColumn}});
    }
    run.insert(QStringLiteral("shutter_close"),
               closeState.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(closeState));
    run.insert(QStringLiteral("return_failed"),
               returnFaultText.isEmpty()
                   ? QJsonValue(QJsonValue::Null)
                   : QJsonValue(QJsonObject{{QStringLiteral("text"), returnFaultText}}));
    // The path, a NUL and the document form one text, which the replacing sink splits again.
    std::string text = encoded(QDir(runFolder).filePath(QStringLiteral("run.json")));
    text += '\0';
    text += QJsonDocument(run).toJson(QJsonDocument::Indented).toStdString();
    platform::BackgroundWriter::instance().post(replacedFiles(), std::move(text));
}

void RunRecord::drawMap()
{
    PlanPicture map;
    // The action is capitalised for the title: "dose series" becomes "Dose series".
    map.title =
        QStringLiteral("%1 run of %2: %3")
            .arg(actionText(settings.action).left(1).toUpper() + actionText(settings.action).mid(1))
            .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(outcomeText(outcome));
    map.subtitle = QStringLiteral("%1 \u00d7 %2 spots, steps X %3 mm, Y %4 mm; %5 %6")
                       .arg(settings.rows)
                       .arg(settings.columns)
                       .arg(settings.stepXmm)
                       .arg(settings.stepYmm)
                       .arg(exposures)
                       .arg(exposures == 1 ? QStringLiteral("exposure")
                                           : QStringLiteral("exposures"));
    map.plan = plan;
    map.state.phase = PlanRunState::Ended;
    map.state.results = results;
    map.state.spotsReached = spotsReached;
    // A fault stop marks its spot and replaces the subtitle with the first line of the fault text.
    if (outcome == StoppedByFault) {
        map.state.faultSpot = spotIndex(faultRow, faultColumn);
        map.state.faultLabel = QStringLiteral("FAULT");
        map.subtitle = QStringLiteral("Fault at row %1, column %2: %3")
                           .arg(faultRow)
                           .arg(faultColumn)
                           .arg(faultText.section(QLatin1Char('\n'), 0, 0));
    }
    // A design's tiles as its field calibration placed them.
    setPlanFieldCalibration(map, fieldCalibrationOfRecord(settings.design));
    // The thumbnails of what the board got: the mirrored copies when flipped.
    QStringList masks;
    for (const RunSettings::Mask &m : settings.masks) {
        masks << m.downloaded;
    }
    const QString path = QDir(runFolder).filePath(QStringLiteral("map.png"));
    // Reading the masks, drawing and encoding take a while on a large grid: not
    // on the GUI thread.
    mapDrawer.start([map, masks, path]() mutable {
        // The pool's thread is ours too: a crash while drawing still closes
        // the shutter (a no-op after the first task on the thread).
        platform::guardThisThread();
        // The task works on its own copies of the map, the mask paths and the file path, so later
        // changes to the record do not reach the drawing.
        for (const QString &mask : masks) {
            map.thumbnails << planThumbnail(QImage(mask), false, false);
        }
        // A failed save is only logged; the parts are still drawn.
        if (!drawPlanPicture(map).save(path)) {
            qWarning("The run record could not write %s.", qPrintable(path));
        }
        // A grid too large for its spots to be read on map.png comes in parts
        // at full size besides: map-1-1.png is its top left corner.
        const int side = planpicture::FullSizeSpots;
        // With side spots per part, the grid is cut into ceil(rows/side) by ceil(columns/side)
        // parts; if side were 40, 100 rows by 50 columns would give 3 × 2 parts, the last ones
        // partly empty.
        const int rows = std::max(1, map.plan.grid.rows);
        const int columns = std::max(1, map.plan.grid.columns);
        if (rows <= side && columns <= side) {
            return;
        }
        const QDir folder = QFileInfo(path).dir();
        for (int down = 0; down * side < rows; ++down) {
            for (int across = 0; across * side < columns; ++across) {
                const QString part = folder.filePath(
                    QStringLiteral("map-%1-%2.png").arg(down + 1).arg(across + 1));
                const QRect cells(across * side, down * side, side, side);
                if (!drawPlanPicturePart(map, cells).save(part)) {
                    qWarning("The run record could not write %s.", qPrintable(part));
                }
            }
        }
    });
}

QString RunRecord::timingText(const run::TimingTally &t)
{
    // No text when every timed exposure stayed within the tolerance.
    if (t.outside == 0) {
        return QString();
    }
    // At most three decimals, no trailing zeros: 0.5, 1, 2000.
    const auto number = [](double v) {
        // The text always has three decimals, so the pattern removes only zeros after the point,
        // and the point as well when nothing else is left after it.
        return QString::number(v, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    };
    return QStringLiteral("%1 %2 of %3 ran outside the timing tolerance (%4 % of the time asked, "
                          "at least %5 ms). The worst: %6 ms asked, %7 ms measured, at row %8, "
                          "column %9 (exposure %10).")
        .arg(t.outside)
        .arg(t.outside == 1 ? QStringLiteral("exposure") : QStringLiteral("exposures"))
        .arg(t.timed)
        .arg(number(t.tolerance.percent), number(t.tolerance.ms), number(t.worst.askedMs),
             QString::number(t.worst.measuredMs, 'f', 3))
        .arg(t.worst.row)
        .arg(t.worst.column)
        .arg(t.worst.number);
}

bool RunRecord::waitWritten(int timeoutMs)
{
    // Waits for the map first and then for the writer, each with the full timeout, so the whole
    // wait can last up to twice timeoutMs; false if either is not done.
    return mapDrawer.waitForDone(timeoutMs) &&
           platform::BackgroundWriter::instance().waitWritten(std::chrono::milliseconds(timeoutMs));
}
