#include "sim/board/journal.h"

#include <ctime>

namespace wlpsim {

uint64_t monotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

Journal::~Journal()
{
    close();
}

bool Journal::open(const std::string &path)
{
    close();
    if (path.empty())
        return true;
    file = std::fopen(path.c_str(), "ae");
    return file != nullptr;
}

void Journal::close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

void Journal::write(uint64_t us, const std::string &text)
{
    if (file == nullptr)
        return;
    std::fprintf(file, "%llu %s\n", static_cast<unsigned long long>(us), text.c_str());
    std::fflush(file);
}

} // namespace wlpsim
