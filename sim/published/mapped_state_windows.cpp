/*
 * Maps state files with Win32 calls. Both sides open the file with every share mode, so the
 * writer, the readers and a deletion never block one another. Each then hands the handle to
 * mapView, which returns a view of the file's first bytes. The reader tells files apart by volume
 * serial and 64-bit file index, which stand where device and inode stand on POSIX.
 */
#include "sim/published/mapped_state.h"

#include <windows.h>

namespace published {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string failure(const std::string &path)
{
    return path + ": system error " + std::to_string(GetLastError());
}

// A view of the first `bytes` of the open file; the file's handle is closed.
void *mapView(HANDLE file, std::size_t bytes, bool writable)
{
    // The 64-bit size is split into high and low DWORDs: 0x100000010 bytes is passed as 1 and
    // 0x10.
    const uint64_t size = bytes;
    // A writable mapping longer than the file lengthens it; none ever shortens it.
    const HANDLE mapping =
        CreateFileMappingW(file, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                           DWORD(size >> 32), DWORD(size), nullptr);
    // mapView owns the handle from here and closes it on every path, so callers never close it
    // after the call.
    CloseHandle(file);
    if (mapping == nullptr) {
        return nullptr;
    }
    void *view = MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, bytes);
    CloseHandle(mapping); // the view keeps the mapping
    return view;
}

} // namespace

void *MappedWriter::mapFile(const std::string &path, std::size_t bytes, std::string &error)
{
    // OPEN_ALWAYS creates the file or opens the existing one; the mapping, not this call, sets its
    // length.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = failure(path);
        return nullptr;
    }
    void *view = mapView(file, bytes, true);
    if (view == nullptr) {
        error = failure(path);
    }
    return view;
}

void MappedWriter::unmap()
{
    UnmapViewOfFile(base);
}

void MappedReader::unmap()
{
    if (base != nullptr) {
        UnmapViewOfFile(base);
    }
    base = nullptr;
    size = 0;
}

bool MappedReader::mapFile(const std::string &path, std::size_t bytes)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        unmap();
        return false;
    }
    const uint64_t volume = info.dwVolumeSerialNumber;
    // A high part of 0x1 and a low part of 0x20 combine to 0x100000020.
    const uint64_t index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    if (base != nullptr && volume == device && index == inode) {
        CloseHandle(file);
        return true;
    }
    unmap();
    // A file still shorter than a state is one its instrument is making.
    if ((uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow) < bytes) {
        CloseHandle(file);
        return false;
    }
    // On failure mapView has already closed the handle, so only false is left to return.
    const void *view = mapView(file, bytes, false);
    if (view == nullptr) {
        return false;
    }
    base = view;
    size = bytes;
    device = volume;
    inode = index;
    return true;
}

} // namespace published
