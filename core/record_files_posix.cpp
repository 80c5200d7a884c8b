/*
 * Gives the run record's file names in Qt's local file-name encoding and replaces a file by
 * writing "<name>.new", then renaming it over the old one.
 */
#include "core/record_files.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace runrecord {

std::string writerFileName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

bool replaceFile(const std::string &name, const char *data, std::size_t size, std::string &why)
{
    const std::string fresh = name + ".new";
    std::FILE *file = std::fopen(fresh.c_str(), "wbe");
    bool done = file != nullptr;
    if (file != nullptr) {
        done = std::fwrite(data, 1, size, file) == size;
        // fclose can fail on buffered bytes, so its result decides success too.
        done = std::fclose(file) == 0 && done;
    }
    if (!done || std::rename(fresh.c_str(), name.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace runrecord
