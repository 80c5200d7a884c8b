/*
 * Starts the built `veldra` from VELDRA_BIN_DIR in the station's folder as a child process, and
 * gathers its exit status and output. Its environment is the test's own, with the given overrides.
 * A VeldraProcess owns one QProcess: construct it, optionally signal it, then call finish; the
 * destructor kills anything still running. runVeldra does the construct-and-finish in one call.
 * The file helpers write and read files, draw 1-bit designs and find the single run folder.
 */
#include "tests/e2e/veldra_process.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {

VeldraProcess::VeldraProcess(const Station &station, const QStringList &args,
                             const Environment &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        // A null value removes the variable, while an empty non-null string sets it to empty.
        if (it.value().isNull()) {
            env.remove(it.key());
        } else {
            env.insert(it.key(), it.value());
        }
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station.path());
    process.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra"), args);
    // The result is only recorded; finish and the destructor act on the process whether or not it
    // started.
    isStarted = process.waitForStarted(30000);
}

VeldraProcess::~VeldraProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

void VeldraProcess::signal(int number)
{
    // This goes through the POSIX kill call, so it only works where pid_t and kill exist, and only
    // on a process still running.
    if (process.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(process.processId()), number);
    }
}

ProgramRun VeldraProcess::finish(int timeoutMs)
{
    ProgramRun run;
    // A timeout kills the program, so `ended` stays false and the status below becomes -1.
    run.ended = process.waitForFinished(timeoutMs);
    if (!run.ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    // A crash also gives -1, even when `ended` is true.
    run.status = run.ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                                                                           : -1;
    // The output is read only after the end, so everything the program printed stays buffered
    // until then.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

ProgramRun runVeldra(const Station &station, const QStringList &args,
                     const Environment &environment, int timeoutMs)
{
    VeldraProcess program(station, args, environment);
    EXPECT_TRUE(program.started()) << "veldra did not start";
    return program.finish(timeoutMs);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    EXPECT_TRUE(opened) << path.toStdString();
    if (opened) {
        f.write(bytes);
    }
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one both give empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString makeDesign(const Station &station, const QString &name, int width, int height,
                   const std::function<bool(int x, int y)> &white)
{
    QImage image(width, height, QImage::Format_Mono);
    // Index 0 is black and index 1 is white. The fill makes every pixel black before `white` picks
    // the white ones.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (white(x, y)) {
                image.setPixel(x, y, 1);
            }
        }
    }
    const QString path = QDir(station.path()).filePath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

QString onlyRunFolder(const Station &station)
{
    const QDir runs(station.path() + QStringLiteral("/Runs"));
    const QStringList folders = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Zero folders or more than one give an empty string.
    return folders.size() == 1 ? runs.filePath(folders.first()) : QString();
}

} // namespace e2e
