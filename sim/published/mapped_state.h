#pragma once

// The files of published_state.h: the one writer maps a state read-write, the
// live view maps it read-only and takes consistent copies of it.

#include "sim/published/published_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace published {

inline const char *magicOf(const BoardState *)
{
    return BoardMagic;
}
inline const char *magicOf(const StageState *)
{
    return StageMagic;
}
inline const char *magicOf(const LampState *)
{
    return LampMagic;
}

// The writer's side: a mapping of the whole file. Stores into it are plain
// memory writes, no system call; the file lives on tmpfs, so nothing waits for
// a disk either.
class MappedWriter
{
public:
    MappedWriter() = default;
    ~MappedWriter();
    MappedWriter(const MappedWriter &) = delete;
    MappedWriter &operator=(const MappedWriter &) = delete;

    // Creates the file (or takes the one there), sizes it, maps it and clears
    // it to an empty state with the given magic. False, with the reason in
    // `error`, when any of that fails.
    bool open(const std::string &path, std::size_t bytes, const char *magic, std::string &error);
    void close();
    bool isOpen() const { return base != nullptr; }

    void *data() const { return base; }
    // Brackets every change: readers retry while it is under way.
    void beginWrite();
    void endWrite();

private:
    // Per platform (mapped_state_posix.cpp, mapped_state_windows.cpp): makes or
    // takes the file, sizes it and maps it; null with the reason in `error`.
    static void *mapFile(const std::string &path, std::size_t bytes, std::string &error);
    void unmap();

    void *base = nullptr;
    std::size_t size = 0;
};

template <typename State> class Writer
{
public:
    bool open(const std::string &path, std::string &error)
    {
        return file.open(path, sizeof(State), magicOf(static_cast<State *>(nullptr)), error);
    }
    void close() { file.close(); }
    bool isOpen() const { return file.isOpen(); }
    // Valid while open; change it only between beginWrite and endWrite.
    State &state() const { return *static_cast<State *>(file.data()); }
    void beginWrite() { file.beginWrite(); }
    void endWrite() { file.endWrite(); }

private:
    MappedWriter file;
};

// The reader's side: maps the file when it is there, maps it again when the
// instrument has made a new one, and copies the state under the sequence lock.
class MappedReader
{
public:
    MappedReader() = default;
    ~MappedReader();
    MappedReader(const MappedReader &) = delete;
    MappedReader &operator=(const MappedReader &) = delete;

    // Copies a consistent state of `bytes` bytes into `out`. False when the file
    // is missing, not (yet) a state of this kind, or kept changing.
    bool read(const std::string &path, std::size_t bytes, const char *magic, void *out);

private:
    // Per platform: maps the file unless the one mapped is still the one at `path`.
    bool mapFile(const std::string &path, std::size_t bytes);
    void unmap();

    const void *base = nullptr;
    std::size_t size = 0;
    // Which file is mapped: device and inode (volume and file index on Windows).
    uint64_t device = 0;
    uint64_t inode = 0;
};

template <typename State> class Reader
{
public:
    explicit Reader(std::string path = std::string()) : path(std::move(path)) {}
    const std::string &filePath() const { return path; }
    bool read(State &out)
    {
        return !path.empty() &&
               file.read(path, sizeof(State), magicOf(static_cast<State *>(nullptr)),
                         static_cast<void *>(&out));
    }

private:
    std::string path;
    MappedReader file;
};

} // namespace published
