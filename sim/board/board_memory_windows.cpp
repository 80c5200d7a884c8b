#include "sim/board/board_memory.h"

#include <new>

#include <windows.h>

namespace wlpsim {

// Committed pages come zero-filled from the system, like anonymous mappings.
uint8_t *BoardMemory::takePage()
{
    void *p = VirtualAlloc(nullptr, PageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<uint8_t *>(p);
}

void BoardMemory::FreePage::operator()(uint8_t *p) const
{
    VirtualFree(p, 0, MEM_RELEASE);
}

} // namespace wlpsim
