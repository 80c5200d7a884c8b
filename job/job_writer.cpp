// Writing a job file: every setting, known keys in the README's order, the
// unknown keys read earlier after them, replaced atomically.
#include "job/job_file.h"
#include "job/job_keys.h"
#include "job/job_paths.h"
#include "job/json_text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

namespace job {

namespace {

// Known keys written over the unknown ones kept for the object.
QJsonObject withUnknown(const QJsonObject &unknownKeys, const QJsonObject &known)
{
    // Starting from the unknown keys and then inserting the known ones means a known key always
    // wins over a kept one of the same name. For example, unknownKeys {"note":1,"rows":9} and
    // known {"rows":3} give {"note":1,"rows":3}.
    QJsonObject o = unknownKeys;
    for (auto it = known.begin(); it != known.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return o;
}

// Only one of the two exposure keys is written, chosen by byDose. The value for the other unit is
// dropped from the file, even though the Exposure still holds it.
void putExposure(QJsonObject &o, const Exposure &e)
{
    if (e.byDose) {
        o.insert(QStringLiteral("dose_mj_cm2"), e.doseMjCm2);
    } else {
        o.insert(QStringLiteral("time_ms"), e.timeMs);
    }
}

// orderedJson passes the key path of each object it writes, and this maps the path to that
// object's known keys in written order. "list[]" covers every row of the list array. Any other
// path, such as an object inside an unknown key, gets an empty list, so its keys come out by name
// only.
QStringList keyOrder(const QString &path)
{
    if (path.isEmpty()) {
        return keys::top();
    }
    if (path == QLatin1String("list[]")) {
        return keys::listRow();
    }
    if (path == QLatin1String("single")) {
        return keys::single();
    }
    if (path == QLatin1String("grid")) {
        return keys::grid();
    }
    if (path == QLatin1String("flips")) {
        return keys::flips();
    }
    if (path == QLatin1String("ports")) {
        return keys::ports();
    }
    if (path == QLatin1String("design")) {
        return keys::design();
    }
    if (path == QLatin1String("dose_series")) {
        return keys::doseSeries();
    }
    if (path == QLatin1String("timing")) {
        return keys::timing();
    }
    return {};
}

} // namespace

QByteArray serializeJob(const Job &job, const QString &jobFolder)
{
    // Every file path the job stores goes through storedPath with the job's folder: list masks,
    // the single mask, the design file and the series mask.
    const auto path = [&](const QString &p) { return storedPath(p, jobFolder); };
    QJsonObject top;
    top.insert(QStringLiteral("format"), QLatin1String(kFormat));
    top.insert(QStringLiteral("version"), kVersion);
    top.insert(QStringLiteral("action"), actionText(job.action));

    QJsonArray rows;
    // Each row merges its own unknownKeys, so extra keys stay with the row they were read from.
    for (const ListRow &row : job.list) {
        QJsonObject o;
        o.insert(QStringLiteral("mask"), path(row.mask));
        putExposure(o, row.exposure);
        rows.append(withUnknown(row.unknownKeys, o));
    }
    top.insert(QStringLiteral("list"), rows);
    top.insert(QStringLiteral("list_on_one_spot"), job.listOnOneSpot);

    QJsonObject single;
    single.insert(QStringLiteral("mask"), path(job.single.mask));
    putExposure(single, job.single.exposure);
    top.insert(QStringLiteral("single"), withUnknown(job.single.unknownKeys, single));

    const Grid &g = job.grid;
    const QJsonObject grid{{QStringLiteral("rows"), g.rows},
                           {QStringLiteral("columns"), g.columns},
                           {QStringLiteral("x_step_mm"), g.xStepMm},
                           {QStringLiteral("y_step_mm"), g.yStepMm},
                           {QStringLiteral("wait_s"), g.waitS}};
    top.insert(QStringLiteral("grid"), withUnknown(g.unknownKeys, grid));

    const QJsonObject flips{{QStringLiteral("ns"), job.flips.ns},
                            {QStringLiteral("we"), job.flips.we}};
    top.insert(QStringLiteral("flips"), withUnknown(job.flips.unknownKeys, flips));

    const QJsonObject ports{{QStringLiteral("uv"), job.ports.uv},
                            {QStringLiteral("stage"), job.ports.stage}};
    top.insert(QStringLiteral("ports"), withUnknown(job.ports.unknownKeys, ports));

    const Design &d = job.design;
    // The keys here are always written. The optional ones below are added only when they carry
    // something.
    QJsonObject design{{QStringLiteral("file"), path(d.file)},
                       {QStringLiteral("pitch_x_um"), d.pitchXum},
                       {QStringLiteral("overlap_mirrors"), d.overlapMirrors},
                       {QStringLiteral("seam"), seamText(d.seam)},
                       {QStringLiteral("field"), fieldText(d.field)}};
    if (d.pitchYum) {
        design.insert(QStringLiteral("pitch_y_um"), *d.pitchYum);
    }
    putExposure(design, d.exposure);
    if (!d.topCell.isEmpty()) {
        design.insert(QStringLiteral("top_cell"), d.topCell);
    }
    if (!d.layers.isEmpty()) {
        design.insert(QStringLiteral("layers"), QJsonArray::fromStringList(d.layers));
    }
    // A gray_levels of 2 writes no key at all; any other value is written.
    if (d.grayLevels != 2) {
        design.insert(QStringLiteral("gray_levels"), d.grayLevels);
    }
    if (!d.drawingUnit.isEmpty()) {
        design.insert(QStringLiteral("drawing_unit"), d.drawingUnit);
    }
    top.insert(QStringLiteral("design"), withUnknown(d.unknownKeys, design));

    const DoseSeries &s = job.doseSeries;
    const QJsonObject series{{QStringLiteral("mask"), path(s.mask)},
                             {QStringLiteral("first_dose_mj_cm2"), s.firstDoseMjCm2},
                             {QStringLiteral("step"), s.step},
                             {QStringLiteral("step_kind"), stepKindText(s.stepKind)},
                             {QStringLiteral("along"), alongText(s.along)},
                             {QStringLiteral("label"), s.label},
                             {QStringLiteral("corner"), cornerText(s.corner)},
                             {QStringLiteral("label_height_mirrors"), s.labelHeightMirrors}};
    top.insert(QStringLiteral("dose_series"), withUnknown(s.unknownKeys, series));

    const QJsonObject timing{{QStringLiteral("tolerance_percent"), job.timing.tolerancePercent},
                             {QStringLiteral("tolerance_ms"), job.timing.toleranceMs}};
    top.insert(QStringLiteral("timing"), withUnknown(job.timing.unknownKeys, timing));

    // The top object is merged last, so a kept unknown key named like a known section ("grid",
    // "list") is replaced by the section just built.
    return orderedJson(withUnknown(job.unknownKeys, top), &keyOrder);
}

WriteResult writeJobFile(const Job &job, const QString &path)
{
    WriteResult result;
    // The absolute folder of the target file is the base given to storedPath. That makes stored
    // paths depend on where the file is written, not on the current directory.
    const QByteArray bytes = serializeJob(job, QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit() replaces the target. An open error,
    // a short write or a failed commit returns ok false with QSaveFile's message, and the target
    // file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    // The hash is taken from exactly the bytes that were committed, so it describes the file's
    // content as written.
    result.sha256 = sha256Hex(bytes);
    return result;
}

} // namespace job
