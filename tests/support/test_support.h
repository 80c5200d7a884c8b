#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs);

// A fresh temporary folder made the working directory for the life of the
// object; the earlier working directory comes back afterwards.
class ScopedWorkDir
{
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

// Answers every modal message box while it lives: records its title and text and
// closes it, so code that warns the operator can run inside a test.
class MessageBoxCatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
    };

    MessageBoxCatcher();
    QList<Box> boxes;

private:
    QTimer poll;
};

// For a main window built with no instruments: in the working directory every
// serial port name COM1 to COM8 leads to a link with nothing behind it (so no
// real serial device of the machine is ever opened), and the warning box of
// the missing board is answered.
class NoInstruments
{
public:
    NoInstruments();
    MessageBoxCatcher boxes;
};

} // namespace testsupport
