#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Size of the two mask previews of the main window.
inline constexpr QSize kPreviewSize(290, 218);

// A mask file squeezed to the preview size, without smoothing. A file that
// cannot be loaded as a picture gives an empty pixmap, so the preview shows
// nothing rather than a stale or black picture.
QPixmap previewPicture(const QString &path);

// The picture of a preview that shows no mask: the embedded all-black bitmap,
// squeezed the same way.
QPixmap emptyPreviewPicture();
