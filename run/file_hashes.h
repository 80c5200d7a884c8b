#pragma once

// The SHA-256 of files' bytes, worked out in order on a thread of its own, so
// that a run's record names the frames the board got without reading them all
// before the first mask goes up. Each hash is asked for when it is needed and
// waited for only if it is not there yet (the files are small and read in the
// order they are shown).

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace run {

class FileHashes
{
public:
    FileHashes() = default;
    ~FileHashes();
    FileHashes(const FileHashes &) = delete;
    FileHashes &operator=(const FileHashes &) = delete;

    // Starts hashing `paths` (an empty path is left unhashed), after stopping
    // the hashing of an earlier list.
    void start(const QStringList &paths);
    // How many files the list has (0 before the first start()).
    int count() const { return int(paths.size()); }
    // The hash of file `i` in lowercase hex, waiting for it if it is being read;
    // empty for a file that could not be read, an empty path or an index out of
    // the list.
    QString hash(int i);
    // Stops hashing (what was not hashed stays empty) and waits for the thread.
    void stop();

private:
    void work();

    QStringList paths;
    std::vector<QString> hashes;
    int done = 0;         // hashes[0 .. done) are final
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable doneChanged;
    std::thread worker;
};

// The SHA-256 of a file's bytes in lowercase hex; empty when it cannot be read.
QString fileSha256Hex(const QString &path);

} // namespace run
