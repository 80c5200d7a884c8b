#include "sim/board/board_memory.h"

#include <new>

#include <sys/mman.h>

namespace wlpsim {

// Each page is an anonymous mapping advised for transparent huge pages: a fresh
// page then costs one page fault instead of 512, which is most of the cost of
// loading frames onto a fresh board.
uint8_t *BoardMemory::takePage()
{
    void *p = mmap(nullptr, PageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, PageBytes, MADV_HUGEPAGE); // a hint: without it, small pages
#endif
    return static_cast<uint8_t *>(p);
}

void BoardMemory::FreePage::operator()(uint8_t *p) const
{
    munmap(p, PageBytes);
}

} // namespace wlpsim
