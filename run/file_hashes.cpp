/*
 * Hashes a list of files on one worker thread, in list order, while another thread asks for each
 * hash by index. start() stops any earlier worker and resets the slots and the count before
 * launching work(). work() stores each hash under the mutex and wakes waiters, and hash() blocks
 * until the count passes its index.
 */
#include "run/file_hashes.h"

#include "platform/thread_guard.h"

#include <QCryptographicHash>
#include <QFile>

namespace run {

QString fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

FileHashes::~FileHashes()
{
    stop();
}

void FileHashes::start(const QStringList &list)
{
    stop();
    paths = list;
    // Every slot exists before the thread starts, so hash() can index any of them while they are
    // still being filled.
    hashes.assign(std::size_t(list.size()), QString());
    done = 0;
    stopping = false;
    worker = std::thread([this] {
        // A crash while hashing still closes the shutter.
        platform::guardThisThread();
        work();
    });
}

void FileHashes::work()
{
    for (int i = 0; i < paths.size(); ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                break;
            }
        }
        QString hex = fileSha256Hex(paths[i]);
        std::lock_guard<std::mutex> lock(mutex);
        hashes[std::size_t(i)] = std::move(hex);
        done = i + 1;
        doneChanged.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    // After a stop, raising the count to the full list still wakes every waiter in hash(), so none
    // blocks on a file that will never be read.
    done = int(paths.size()); // what was stopped stays empty
    doneChanged.notify_all();
}

QString FileHashes::hash(int i)
{
    if (i < 0 || i >= paths.size()) {
        return QString();
    }
    std::unique_lock<std::mutex> lock(mutex);
    // For i = 2 this waits until the third hash is stored (done = 3) or the worker ends.
    doneChanged.wait(lock, [&] { return done > i; });
    return hashes[std::size_t(i)];
}

void FileHashes::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    if (worker.joinable()) {
        worker.join();
    }
}

} // namespace run
