#pragma once

// The station program itself, `veldra` from the build, started in a station's
// folder as a script starts it: its exit status, standard output and standard
// error. The station's environment (the journals, the libraries) is the
// test's own; `environment` adds to it for this program alone (a null value
// takes the variable away).

#include "app/command_line.h"
#include "tests/e2e/station.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace e2e {

// Whether a run ended with the status a case expects. A run that went to its
// end may also end "completed, timing outside tolerance": the program holds
// every exposure to 1 % or 0.5 ms, which a shared machine under the
// sanitizers cannot always keep. The tests hold the on-times against the
// journals with their own bounds, and the tolerance's status has its own test.
inline bool endedAsExpected(int status, int expected)
{
    return status == expected ||
           (expected == app::kExitCompleted && status == app::kExitTimingOutside);
}

struct ProgramRun
{
    bool ended = false; // false: it had not ended in time and was killed
    int status = -1;    // the exit status; -1 when it crashed or was killed
    QString out;
    QString err;
};

using Environment = QMap<QString, QString>;

class VeldraProcess
{
public:
    // Starts `veldra args` in the station's folder; started() says whether it did.
    VeldraProcess(const Station &station, const QStringList &args,
                  const Environment &environment = {});
    // A program still running is killed.
    ~VeldraProcess();

    bool started() const { return isStarted; }
    bool running() const { return process.state() != QProcess::NotRunning; }
    // Sends a signal (SIGTERM, SIGINT, ...) to the program.
    void signal(int number);
    // Waits for the end; a program that has not ended by then is killed.
    ProgramRun finish(int timeoutMs = 120000);

private:
    QProcess process;
    bool isStarted = false;
};

// Runs `veldra args` to its end.
ProgramRun runVeldra(const Station &station, const QStringList &args,
                     const Environment &environment = {}, int timeoutMs = 120000);

// Small file helpers of the tests that run the program.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// A 1-bit design in the station's folder, white where `white` says; its path.
QString makeDesign(const Station &station, const QString &name, int width, int height,
                   const std::function<bool(int x, int y)> &white);
// The one run's folder under the station's Runs/, or empty when there is none
// or more than one.
QString onlyRunFolder(const Station &station);

} // namespace e2e
