#include "printedmessages.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

namespace {

thread_local PrintedMessages *current = nullptr;
// The stream that standard error was before it was routed, which writes to the terminal.
FILE *terminal = nullptr;

// Said before each of its messages, which the report does without.
constexpr char libpngError[] = "libpng error: ";

} // namespace

struct PrintedStream
{
    static ssize_t write(void *, const char *data, size_t size)
    {
        if (PrintedMessages *messages = current) {
            messages->m_printed.append(data, qsizetype(size));
            return ssize_t(size);
        }
        return ssize_t(std::fwrite(data, 1, size, terminal));
    }
};

// The C library lets a program set its standard streams; one that writes each thread's output
// where that thread wants it replaces standard error, once, with nothing buffered on the way.
PrintedMessages::PrintedMessages()
    : m_outer(current)
{
    static std::once_flag routed;
    std::call_once(routed, [] {
        const cookie_io_functions_t functions{nullptr, PrintedStream::write, nullptr, nullptr};
        FILE *stream = fopencookie(nullptr, "w", functions);
        if (!stream)
            return;
        std::setvbuf(stream, nullptr, _IONBF, 0);
        terminal = stderr;
        stderr = stream;
    });
    current = this;
}

PrintedMessages::~PrintedMessages()
{
    current = m_outer;
    const QByteArrayList lines = m_printed.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith(libpngError))
            line.remove(0, sizeof libpngError - 1);
        if (!line.isEmpty())
            qWarning("%s", line.constData());
    }
}
