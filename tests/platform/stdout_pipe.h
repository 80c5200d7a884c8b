#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace testsupport {

// Standard output turned into a pipe for as long as this lives, as the
// background writer's console sees it; the test reads the other end. On Linux
// the test's own output goes to standard output too: check nothing while the
// pipe is in place, a failure's report would go into it.
class StdoutPipe
{
public:
    // `bufferBytes`: how much the pipe holds before a writer has to wait.
    explicit StdoutPipe(std::size_t bufferBytes);
    // Puts standard output back and closes the pipe.
    ~StdoutPipe();
    StdoutPipe(const StdoutPipe &) = delete;
    StdoutPipe &operator=(const StdoutPipe &) = delete;

    bool isOpen() const;
    // What the pipe holds now, without waiting.
    std::string readNow();
    // The reading end goes away: writes into the pipe fail from now on.
    void closeReader();

private:
    struct Ends;
    std::unique_ptr<Ends> ends;
};

} // namespace testsupport
