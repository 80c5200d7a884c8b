/*
 * Reads each mask file once and keeps two pictures from that read: a thumbnail for the plan, keyed
 * by file and flips, and a preview, keyed by file. Each is kept in its own size-limited QCache. A
 * key is built from the absolute path, the modification time and the file size, so a changed file
 * misses its old entries and is read again. preview() reads with the flips of the last thumbnail
 * asked for, so one read fills both caches.
 */
#include "ui/mask_pictures.h"

#include "core/plan_picture.h"
#include "ui/preview_picture.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

// The key is built as path|modification time in ms|size, for example "/m/a.bmp|123|4096".
QString keyOf(const QString &path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size());
}

QString flippedKey(const QString &fileKey, bool nsFlip, bool weFlip)
{
    // The flips add "|N-", "|-W", "|NW" or "|--"; one file with new flips is a new key.
    return fileKey + QLatin1Char('|') + QLatin1Char(nsFlip ? 'N' : '-') +
           QLatin1Char(weFlip ? 'W' : '-');
}

void keep(QCache<QString, QImage> &cache, const QString &key, const QImage &image)
{
    // The cost is 1 plus the image's bytes, capped at a quarter of the cache. QCache refuses an
    // object that costs more than the whole cache, and a null picture still costs 1.
    cache.insert(key, new QImage(image),
                 1 + int(std::min<qsizetype>(image.sizeInBytes(), cache.maxCost() / 4)));
}

} // namespace

MaskPictures &MaskPictures::shared()
{
    static MaskPictures pictures;
    return pictures;
}

void MaskPictures::read(const QString &path, const QString &fileKey, bool nsFlip, bool weFlip)
{
    ++fileReads;
    const QImage mask(path);
    // A file that is not a picture is kept as such (null pictures), until it changes.
    keep(thumbnails, flippedKey(fileKey, nsFlip, weFlip), planThumbnail(mask, nsFlip, weFlip));
    // A file that is not a picture is kept as null pictures, so asking for it again does not read
    // it again.
    keep(previews, fileKey,
         mask.isNull() ? QImage()
                       : mask.scaled(kPreviewSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QImage MaskPictures::thumbnail(const QString &path, bool nsFlip, bool weFlip)
{
    if (path.isEmpty()) {
        return QImage();
    }
    // These flips are remembered for preview(), whose read also makes a thumbnail.
    lastNsFlip = nsFlip;
    lastWeFlip = weFlip;
    const QString fileKey = keyOf(path);
    const QString key = flippedKey(fileKey, nsFlip, weFlip);
    if (const QImage *kept = thumbnails.object(key)) {
        return *kept;
    }
    read(path, fileKey, nsFlip, weFlip);
    // The thumbnail is looked up again after the read; if the cache did not keep it, the result is
    // null.
    const QImage *made = thumbnails.object(key);
    return made != nullptr ? *made : QImage();
}

QPixmap MaskPictures::preview(const QString &path)
{
    if (path.isEmpty()) {
        return QPixmap();
    }
    const QString fileKey = keyOf(path);
    const QImage *kept = previews.object(fileKey);
    if (kept == nullptr) {
        // The plan's thumbnail comes with it, with the flips it shows.
        read(path, fileKey, lastNsFlip, lastWeFlip);
        kept = previews.object(fileKey);
    }
    return kept != nullptr && !kept->isNull() ? QPixmap::fromImage(*kept) : QPixmap();
}
