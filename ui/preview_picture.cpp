#include "ui/preview_picture.h"

#include "ui/mask_pictures.h"

QPixmap previewPicture(const QString &path)
{
    // Read once for the list, the plan and a run (ui/mask_pictures.h).
    return MaskPictures::shared().preview(path);
}

QPixmap emptyPreviewPicture()
{
    return previewPicture(QStringLiteral(":/VELDRA/Resources/black.bmp"));
}
