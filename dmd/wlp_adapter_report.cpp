// How the board adapter's steps reach the console and the running log: through
// the process's background writer, never on the caller's thread.
#include "dmd/wlp_adapter_internal.h"

#include "platform/background_writer.h"

#include <glog/logging.h>

#include <cstdarg>

namespace wlp_adapter_detail {
namespace {

// The running log's records, written by glog on the writer's thread. A record
// names the source file and line of the step that said it.
class RunningLogSink : public platform::BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *source, int line) override
    {
        google::LogMessage(source != nullptr ? source : __FILE__, line, google::GLOG_INFO).stream()
            << text;
        return text.size();
    }
    bool joinsTexts() const override { return false; }
    std::string droppedNote(std::size_t chars) const override
    {
        return "\n\n *** " + std::to_string(chars) +
               " characters of running-log records dropped here: the running log did not take "
               "them in time *** \n\n";
    }
};

platform::BackgroundWriter::Sink &runningLog()
{
    static platform::BackgroundWriter::Sink *const sink = new RunningLogSink();
    return *sink;
}

} // namespace

void say(const char *text)
{
    platform::BackgroundWriter::instance().print(text);
}

void sayf(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) {
        const std::size_t length = static_cast<std::size_t>(n) < sizeof text
                                       ? static_cast<std::size_t>(n)
                                       : sizeof text - 1;
        platform::BackgroundWriter::instance().print(std::string(text, length));
    }
}

Record::~Record()
{
    platform::BackgroundWriter::instance().post(runningLog(), std::move(text), source, line);
}

} // namespace wlp_adapter_detail
