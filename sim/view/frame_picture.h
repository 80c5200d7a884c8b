#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

// A DMD picture from published rows: 1 bit a pixel, rows top to bottom, the
// leftmost pixel in the top bit; set bits white (mirror on), the rest black.
QImage pictureFromRows(const uint8_t *rows, int width, int height, int rowBytes);

// Shows a DMD picture at a fixed size, scaled pixel by pixel (no smoothing), so
// what the board holds is what the eye sees, down to single mirrors at 1:1.
class FramePicture : public QWidget
{
public:
    explicit FramePicture(const QSize &size, QWidget *parent = nullptr);

    void setPicture(const QImage &picture); // a null image shows black
    QSize sizeHint() const override { return fixed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize fixed;
    QImage shown; // already at the widget's size
};
