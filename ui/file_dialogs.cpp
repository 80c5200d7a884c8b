/*
 * Builds the FileDialogs the running window uses, binding each of its two function objects to the
 * matching static QFileDialog open call.
 */
#include "ui/file_dialogs.h"

#include <QFileDialog>

FileDialogs FileDialogs::qtDialogs()
{
    FileDialogs dialogs;
    dialogs.openFileNames = [](QWidget *parent, const QString &caption, const QString &dir,
                               const QString &filter) {
        // The nullptr drops the selected-filter output; the default options leave Qt's usual
        // dialog choice unchanged.
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter, nullptr,
                                             QFileDialog::Options());
    };
    dialogs.openFileName = [](QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr,
                                            QFileDialog::Options());
    };
    return dialogs;
}
