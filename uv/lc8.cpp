/*
 * Each setter only hands its value to one LCD field of the form: shutter time to lcdNumber_2,
 * intensity to lcdNumber.
 */
#include "uv/lc8.h"

LC8::LC8(QWidget *parent) : QFrame(parent)
{
    ui.setupUi(this);
}

void LC8::setShutterTime(double sec)
{
    ui.lcdNumber_2->display(sec);
}

// The text overloads show the string as given, without turning it into a number.
void LC8::setShutterTime(const QString &sec)
{
    ui.lcdNumber_2->display(sec);
}

void LC8::setIntensity(int percent)
{
    ui.lcdNumber->display(percent);
}

void LC8::setIntensity(const QString &percent)
{
    ui.lcdNumber->display(percent);
}
