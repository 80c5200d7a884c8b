#pragma once

// The mask pictures the window shows, each file read once: its thumbnail on
// the plan (core/plan_picture.h, as the board gets it with the flips) and its
// preview under the list are made from the same read of the file and kept by
// the file's path, size and modification time (and the flips, for a
// thumbnail), so that the list, the plan and a run's preview of the mask up
// share them. A file that changes on disk is read again the next time it is
// asked for; new flips read it again too (the thumbnail is made from the
// mirrored mask, as the board gets it).

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QString>

class MaskPictures
{
public:
    // Pictures are kept up to this many bytes in all; the least recently used
    // go first. Enough for a few thousand masks.
    static constexpr int CostLimitBytes = 512 << 20;

    // The one the window's parts share (GUI thread only).
    static MaskPictures &shared();

    // Null for an empty path or a file that is not a picture.
    QImage thumbnail(const QString &path, bool nsFlip, bool weFlip);
    QPixmap preview(const QString &path);
    // How many files have been read so far.
    int reads() const { return fileReads; }

private:
    // Reads the file and keeps its preview and its thumbnail with these flips.
    void read(const QString &path, const QString &fileKey, bool nsFlip, bool weFlip);

    QCache<QString, QImage> thumbnails{CostLimitBytes / 2}; // by file and flips
    QCache<QString, QImage> previews{CostLimitBytes / 2};   // by file
    bool lastNsFlip = false, lastWeFlip = false;            // of the last thumbnail asked for
    int fileReads = 0;
};
