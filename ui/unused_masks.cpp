/*
 * Builds a Yes/No question naming the masks of a plan that no spot will show, and asks it.
 * confirmUnusedMasks goes on without a box when the question comes back empty.
 */
#include "ui/unused_masks.h"

#include <QDir>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

QString unusedMasksQuestion(const run::ExposurePlan &plan)
{
    const std::vector<int> unused = plan.unusedFrames();
    if (unused.empty()) {
        return QString();
    }
    QStringList files;
    for (int frame : unused) {
        files << QDir::toNativeSeparators(plan.frames[std::size_t(frame)].file);
    }
    const int spots = int(plan.spots.size());
    // With 5 frames, a 3-spot grid and two unused frames, this reads "2 of the 5 masks will be
    // shown at no spot (the grid has 3 spots):", then the two paths, one per line.
    return QStringLiteral("%1 of the %2 masks will be shown at no spot (the grid has %3 %4):\n%5\n\n"
                          "Expose anyway?")
        .arg(files.size())
        .arg(plan.frames.size())
        .arg(spots)
        .arg(spots == 1 ? QStringLiteral("spot") : QStringLiteral("spots"))
        .arg(files.join(QLatin1Char('\n')));
}

bool confirmUnusedMasks(QWidget *parent, const run::ExposurePlan &plan)
{
    const QString question = unusedMasksQuestion(plan);
    if (question.isEmpty()) {
        return true;
    }
    const QString title = parent != nullptr ? parent->window()->windowTitle() : QString();
    // No is the default button, so Enter or closing the box declines. Without a parent the title
    // is empty.
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
