#include "ui/preview_picture.h"

QPixmap previewPicture(const QString &path)
{
    const QPixmap loaded(path);
    if (loaded.isNull()) {
        // Scaling a null pixmap only adds a warning to the message log.
        return QPixmap();
    }
    return loaded.scaled(kPreviewSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QPixmap emptyPreviewPicture()
{
    return previewPicture(QStringLiteral(":/VELDRA/Resources/black.bmp"));
}
