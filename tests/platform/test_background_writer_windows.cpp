#include "platform/background_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using platform::BackgroundWriter;

// A file the writer appends to stays open to others (a log viewer, a test) in
// the meantime, and its name reaches the writer as UTF-8, whatever the
// system's code page.
TEST(BackgroundWriterOnWindows, AppendReachesAFileThatIsOpenElsewhereWhateverItsName)
{
    const std::vector<QString> names = {
        QStringLiteral("rows.txt"),
        QString::fromUtf8("Zeilen \xc3\xa4\xc3\xb6\xc3\xbc.txt"), // German umlauts
        QString::fromUtf8("\xe8\xa1\x8c \xce\xb1.txt"),           // beyond any 8-bit code page
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BackgroundWriter writer;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QDir(dir.path()).filePath(name);
        {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier\n");
        }
        QFile reader(path);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly)); // held open while the writer appends
        writer.append(path.toUtf8().toStdString(), "row 1\n");
        writer.append(path.toUtf8().toStdString(), "row 2\n");
        ASSERT_TRUE(writer.waitWritten());
        EXPECT_EQ(reader.readAll(), QByteArray("earlier\nrow 1\nrow 2\n"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), int(names.size()));
}

} // namespace
