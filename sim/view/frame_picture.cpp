/*
 * Turns published 1-bit rows into a monochrome image and shows it in a fixed-size widget, keeping
 * a scaled RGB32 copy so painting only copies pixels.
 */
#include "sim/view/frame_picture.h"

#include <QPainter>

#include <cstring>

QImage pictureFromRows(const uint8_t *rows, int width, int height, int rowBytes)
{
    if (width <= 0 || height <= 0) {
        return QImage();
    }
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        // Each source row starts rowBytes after the previous one; a packed row of width 1024 is
        // 128 bytes.
        std::memcpy(image.scanLine(y), rows + std::size_t(y) * std::size_t(rowBytes),
                    std::size_t(rowBytes));
    }
    return image;
}

FramePicture::FramePicture(const QSize &size, QWidget *parent) : QWidget(parent), fixed(size)
{
    setFixedSize(size);
    setPicture(QImage());
}

void FramePicture::setPicture(const QImage &picture)
{
    if (picture.isNull()) {
        // A null picture becomes a black frame of the fixed size.
        shown = QImage(fixed, QImage::Format_RGB32);
        shown.fill(Qt::black);
    } else {
        shown = picture.scaled(fixed, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(QImage::Format_RGB32);
    }
    update();
}

void FramePicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, shown);
}
