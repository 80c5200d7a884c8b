#pragma once

#include "ui_lc8.h"

#include <QFrame>

// Display-only panel of the UV source: intensity in percent and shutter time in
// seconds, each on an LCD field. It has no controls and no link to the lamp.
class LC8 : public QFrame
{
    Q_OBJECT
public:
    explicit LC8(QWidget *parent = nullptr);

public slots:
    void setShutterTime(double sec);
    void setShutterTime(const QString &sec);
    void setIntensity(int percent);
    void setIntensity(const QString &percent);

private:
    Ui_LC8Class ui;
};
