/*
 * Keeps a folder per run under the runs folder, holding run.json, exposures.csv and map.png.
 * begin() resets the state and makes the folder. exposed() and walked() gather spots while
 * `running` is true, and finish() or faultStop() settles the outcome. Each of these rewrites
 * run.json whole, as a "<path>\0<contents>" text posted to the background writer's ReplacedFiles
 * sink. CSV rows are appended through the same writer. The map is drawn on a one-thread pool away
 * from the GUI thread, and waitWritten() waits for both the pool and the writer.
 */
#include "ui/run_record.h"

#include "platform/background_writer.h"
#include "platform/thread_guard.h"
#include "ui/record_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>
#ifndef VELDRA_VERSION
// A build that does not define the version writes "unknown" in run.json.
#define VELDRA_VERSION "unknown"
#endif

namespace {

// The column order matches the fields that exposed() joins; begin() writes this header once per
// run.
const char *const CsvHeader = "number,row,column,x_mm,y_mm,mask,time_ms,up_ms,started\n";

// Whole files for the background writer: each text is "<path>\0<contents>",
// written to <path>.new and renamed over <path>, so a reader (or a crash)
// finds the old file or the new one, never half of one. No fsync: a record is
// worth a run's time, not a disk's.
class ReplacedFiles final : public platform::BackgroundWriter::Sink
{
public:
    // A text without the separator is dropped but still reported as fully written. Otherwise
    // everything before the first '\0' is the path, and the rest is the whole contents.
    std::size_t write(const std::string &text, const char *, int) override
    {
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
    // Each text carries its own path and complete contents, so texts are not to be joined.
    bool joinsTexts() const override { return false; }
};

// The sink is created on first use and never deleted.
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
    // Only text holding a comma, a quote or a line break is quoted, with inner quotes doubled: a"b
    // becomes "a""b".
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
    // Adding +0.0 turns -0.0 into +0.0, and 'g' with 12 digits drops trailing zeros, so 2.50
    // prints as 2.5.
    return QString::number(mm + 0.0, 'g', 12); // + 0.0: never "-0"
}

QString isoTime(const QDateTime &t)
{
    // Converting to a fixed offset from UTC makes the ISO text carry the offset, not just the
    // local clock time.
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
    }
    // A value outside the three actions gives an empty text.
    return QString();
}

QString boardTypeText(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral(".95");
    case 2:
        return QStringLiteral(".7");
    case 3:
        return QStringLiteral(".55");
    // Any board kind other than 1, 2 or 3 is written as "none".
    default:
        return QStringLiteral("none");
    }
}

} // namespace

RunRecord::RunRecord(QObject *parent, const QString &runsFolder)
    : QObject(parent), runsFolder(runsFolder)
{
    // With one thread, drawings of map.png run one after another, never at once.
    mapDrawer.setMaxThreadCount(1);
}

RunRecord::~RunRecord()
{
    // Waits for a queued or running drawing before the pool goes.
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
    case StoppedByFault:
        return QStringLiteral("stopped by a fault");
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
    // The start time to the second names the folder. Clashes get "_2" up to "_100"; after that, or
    // on a failure that is not a clash, the run has no record.
    const QString name = start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // mkdir fails on a folder that is there: an earlier run's is never reused.
    for (int n = 1; n <= 100; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        if (runs.mkdir(candidate)) {
            return runs.filePath(candidate);
        }
        // mkdir failed but nothing is there, so the cause is not a clash and further names would
        // fail too.
        if (!runs.exists(candidate)) {
            break;
        }
    }
    qWarning("The run record could not make a folder for the run in %s; the run goes on without "
             "a record.",
             qPrintable(runs.absolutePath()));
    return QString();
}

bool RunRecord::begin(const RunSettings &runSettings)
{
    // Every field is reset before the folder is tried, so a failed begin() leaves no part of the
    // previous run behind. With `running` false and `runFolder` empty, later calls for this run do
    // nothing.
    running = false;
    settings = runSettings;
    started = QDateTime::currentDateTime();
    startedSteady = std::chrono::steady_clock::now();
    ended = QDateTime();
    outcome = Running;
    faultText.clear();
    faultRow = faultColumn = 0;
    spots.clear();
    walkedSpots.clear();
    exposures = 0;
    runFolder = makeFolder(started);
    if (runFolder.isEmpty()) {
        return false;
    }
    running = true;
    // run.json is written at once with the outcome "running", so a run that never ends still
    // leaves a record.
    writeJson();
    platform::BackgroundWriter::instance().append(
        encoded(QDir(runFolder).filePath(QStringLiteral("exposures.csv"))), CsvHeader);
    return true;
}

QDateTime RunRecord::wallClock(std::chrono::steady_clock::time_point at) const
{
    using namespace std::chrono;
    // Steady times are mapped onto the wall clock by their distance from the start: 1500 ms of
    // steady time after startedSteady gives started plus 1.5 s.
    return started.addMSecs(duration_cast<milliseconds>(at - startedSteady).count());
}

void RunRecord::exposed(const Exposure &e)
{
    if (!running) {
        return;
    }
    ++exposures;
    spots.append({e.row, e.column, e.mask, e.timeMs});
    using namespace std::chrono;
    // The lamp's up time in ms with three decimals, e.g. 250400 µs gives "250.400"; it stays empty
    // unless the down time comes after the up time.
    const QString up =
        e.downAt > e.upAt
            ? QString::number(duration_cast<microseconds>(e.downAt - e.upAt).count() / 1000.0, 'f',
                              3)
            : QString();
    const QStringList fields{
        QString::number(exposures),  QString::number(e.row),
        QString::number(e.column),   millimetres(spotXmm(e.column)),
        millimetres(spotYmm(e.row)), csvField(settings.masks.value(e.mask).file),
        QString::number(e.timeMs),   up,
        isoTime(wallClock(e.upAt)),
    };
    platform::BackgroundWriter::instance().append(
        encoded(QDir(runFolder).filePath(QStringLiteral("exposures.csv"))),
        (fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8().toStdString());
}

void RunRecord::walked(int row, int column)
{
    // Each spot is kept once, stored as (column, row) the way RunMap reads it.
    if (running && !walkedSpots.contains(QPoint(column, row))) {
        walkedSpots.append(QPoint(column, row));
    }
}

void RunRecord::finish(Outcome how)
{
    // Only the first finish of a begun run counts; later calls change nothing.
    if (!running) {
        return;
    }
    running = false;
    outcome = how;
    ended = QDateTime::currentDateTime();
    writeJson();
    drawMap();
}

void RunRecord::faultStop(const QString &boxText, int row, int column)
{
    // A fault can be recorded after finish() as well. It then overrides the outcome but keeps the
    // end time that finish() set.
    if (runFolder.isEmpty()) {
        return; // the run has no record
    }
    faultText = boxText;
    faultRow = row;
    faultColumn = column;
    outcome = StoppedByFault;
    if (running) {
        running = false;
        ended = QDateTime::currentDateTime();
    }
    writeJson();
    drawMap();
}

void RunRecord::writeJson()
{
    QJsonArray masks;
    for (const RunSettings::Mask &m : settings.masks) {
        masks.append(QJsonObject{{QStringLiteral("file"), m.file},
                                 {QStringLiteral("downloaded"), m.downloaded},
                                 {QStringLiteral("time_ms"), m.timeMs}});
    }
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
    // "ended" appears once the run is over, and "fault" only for a fault stop.
    if (ended.isValid()) {
        run.insert(QStringLiteral("ended"), isoTime(ended));
    }
    if (outcome == StoppedByFault) {
        run.insert(QStringLiteral("fault"), QJsonObject{{QStringLiteral("text"), faultText},
                                                        {QStringLiteral("row"), faultRow},
                                                        {QStringLiteral("column"), faultColumn}});
    }
    // The text takes the "<path>\0<contents>" form that ReplacedFiles splits.
    std::string text = encoded(QDir(runFolder).filePath(QStringLiteral("run.json")));
    text += '\0';
    text += QJsonDocument(run).toJson(QJsonDocument::Indented).toStdString();
    platform::BackgroundWriter::instance().post(replacedFiles(), std::move(text));
}

void RunRecord::drawMap()
{
    RunMap map;
    // The action's first letter is raised, so "list" heads the title as "List run of …".
    map.title =
        QStringLiteral("%1 run of %2: %3")
            .arg(actionText(settings.action).left(1).toUpper() + actionText(settings.action).mid(1))
            .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(outcomeText(outcome));
    map.subtitle = QStringLiteral("%1 \u00d7 %2 spots, steps X %3 mm, Y %4 mm; %5 exposures")
                       .arg(settings.rows)
                       .arg(settings.columns)
                       .arg(settings.stepXmm)
                       .arg(settings.stepYmm)
                       .arg(exposures);
    map.rows = settings.rows;
    map.columns = settings.columns;
    map.stepXmm = settings.stepXmm;
    map.stepYmm = settings.stepYmm;
    map.exposures = spots;
    map.walked = walkedSpots;
    if (outcome == StoppedByFault) {
        map.fault = true;
        map.faultRow = faultRow;
        map.faultColumn = faultColumn;
        map.faultLabel = QStringLiteral("FAULT");
        // A fault replaces the subtitle, and only the first line of the fault text is used.
        map.subtitle = QStringLiteral("Fault at row %1, column %2: %3")
                           .arg(faultRow)
                           .arg(faultColumn)
                           .arg(faultText.section(QLatin1Char('\n'), 0, 0));
    }
    QStringList masks;
    for (const RunSettings::Mask &m : settings.masks) {
        masks << m.downloaded;
    }
    // The lambda takes copies of the map, the mask paths and the target path, so the record may
    // change before the drawing runs. The mask images are loaded on the pool's thread.
    const QString path = QDir(runFolder).filePath(QStringLiteral("map.png"));
    // Reading the masks, drawing and encoding take a while on a large grid: not
    // on the GUI thread.
    mapDrawer.start([map, masks, path]() mutable {
        // The pool's thread is ours too: a crash while drawing still closes
        // the shutter (a no-op after the first task on the thread).
        platform::guardThisThread();
        for (const QString &mask : masks) {
            map.masks << QImage(mask);
        }
        if (!drawRunMap(map).save(path)) {
            qWarning("The run record could not write %s.", qPrintable(path));
        }
    });
}

bool RunRecord::waitWritten(int timeoutMs)
{
    // The writer is waited for only if the map is done in time, so the wait can take up to twice
    // timeoutMs.
    return mapDrawer.waitForDone(timeoutMs) &&
           platform::BackgroundWriter::instance().waitWritten(std::chrono::milliseconds(timeoutMs));
}
