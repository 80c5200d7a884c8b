// The hashes of a run's frames, worked out on a thread of their own: each as
// the file's SHA-256, in the list's order, empty where there is nothing to read.
#include "run/file_hashes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString write(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = QDir(dir.path()).filePath(QLatin1String(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return path;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST(FileHashes, HashesEachFileInItsPlaceAndLeavesTheUnreadableEmpty)
{
    QTemporaryDir dir;
    const QByteArray a("first mask"), b(70000, '\x5a'); // b larger than one read
    const QString pathA = write(dir, "a.bmp", a);
    const QString pathB = write(dir, "b.bmp", b);
    run::FileHashes hashes;
    hashes.start({pathA, QString(), QDir(dir.path()).filePath(QStringLiteral("gone.bmp")), pathB,
                  pathA});
    ASSERT_EQ(hashes.count(), 5);
    // Asked for out of order: each waits for its own file.
    EXPECT_EQ(hashes.hash(3), sha256(b));
    EXPECT_EQ(hashes.hash(0), sha256(a));
    EXPECT_EQ(hashes.hash(1), QString()) << "an empty path is not hashed";
    EXPECT_EQ(hashes.hash(2), QString()) << "a file that cannot be read";
    EXPECT_EQ(hashes.hash(4), sha256(a));
    EXPECT_EQ(hashes.hash(5), QString()) << "beyond the list";
    EXPECT_EQ(hashes.hash(-1), QString());
}

TEST(FileHashes, ANewListReplacesTheOldOne)
{
    QTemporaryDir dir;
    const QString one = write(dir, "one.bmp", "1");
    const QString two = write(dir, "two.bmp", "22");
    run::FileHashes hashes;
    hashes.start({one, one, one});
    hashes.start({two});
    EXPECT_EQ(hashes.count(), 1);
    EXPECT_EQ(hashes.hash(0), sha256("22"));
    EXPECT_EQ(hashes.hash(1), QString());
    hashes.stop();
    EXPECT_EQ(hashes.hash(0), sha256("22")) << "what was hashed stays after the stop";
}

} // namespace
