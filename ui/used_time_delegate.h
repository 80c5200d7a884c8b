#pragma once

// The list's time column while it holds doses: beside each row's dose, in
// grey and to the right of the cell, the time that dose will get at the
// irradiance the window works with before a run (the panel's). The cell's own
// text stays the dose alone, so whatever reads the list (the run, jobs, the
// plan) reads what the operator typed.

#include <QStyledItemDelegate>

#include <optional>

class UsedTimeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit UsedTimeDelegate(QObject *parent = nullptr);

    // Times are shown only while the column holds doses.
    void setDosed(bool dosed);
    // The irradiance the times are worked out at; none: no time to show.
    void setIrradiance(std::optional<double> irradianceMwCm2);

    // What stands beside the cell's dose ("2500 ms", or why there is none);
    // empty while the column holds times.
    QString usedText(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    bool dosed = false;
    std::optional<double> irradiance;
};
