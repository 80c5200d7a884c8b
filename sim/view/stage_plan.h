#pragma once

#include "sim/view/stage_path.h"

#include <QWidget>

// The stage on a plan in millimetres, +X to the right and +Y up: the path since
// its latest origin, the spots where masks went up (filled) and where it is now.
class StagePlan : public QWidget
{
public:
    explicit StagePlan(QWidget *parent = nullptr);

    void setPath(const StagePath &path);
    QSize sizeHint() const override { return QSize(420, 420); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StagePath path;
};
