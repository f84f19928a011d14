#include "progress.h"

#include <unistd.h>

namespace {

// Back to the start of the line, and clear it.
const char clearLine[] = "\r\033[K";

} // namespace

Progress::Progress(std::FILE *stream)
    : m_stream(stream),
      m_terminal(isatty(fileno(stream)))
{
}

void Progress::advance(int done, int total, const QString &name)
{
    m_line = QString("%1/%2 %3").arg(done).arg(total).arg(name);
    if (m_terminal) {
        std::fputs(clearLine, m_stream);
        std::fputs(qPrintable(m_line), m_stream);
        std::fflush(m_stream);
    } else {
        print(m_line);
    }
}

void Progress::problem(const QString &text)
{
    if (m_terminal)
        std::fputs(clearLine, m_stream);
    print("vepra-prepare: " + text);
    if (m_terminal && !m_line.isEmpty()) {
        std::fputs(qPrintable(m_line), m_stream);
        std::fflush(m_stream);
    }
}

void Progress::finish(const QString &summary)
{
    if (m_terminal)
        std::fputs(clearLine, m_stream);
    m_line.clear();
    print(summary);
}

void Progress::print(const QString &text)
{
    std::fputs(qPrintable(text + '\n'), m_stream);
    std::fflush(m_stream);
}
