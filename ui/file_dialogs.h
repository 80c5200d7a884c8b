#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The two file dialogs the mask list opens. The window asks through these
// function objects instead of calling the static dialogs directly, so that a
// test can answer a dialog without a modal window. Each gets the parent,
// caption, start folder and filter the window passes.
struct FileDialogs
{
    using OpenFileNames = std::function<QStringList(QWidget *parent, const QString &caption,
                                                    const QString &dir, const QString &filter)>;
    using OpenFileName = std::function<QString(QWidget *parent, const QString &caption,
                                               const QString &dir, const QString &filter)>;

    // Any number of files ("Add"); empty when cancelled.
    OpenFileNames openFileNames;
    // One file ("open"); empty when cancelled.
    OpenFileName openFileName;

    // Qt's static dialogs, without a selected-filter output and with no options.
    static FileDialogs qtDialogs();
};
