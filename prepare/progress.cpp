#include "progress.h"

#include <QList>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Back to the start of the line, and clear it.
const char clearLine[] = "\r\033[K";
const char ellipsis[] = "...";
const int defaultColumns = 80;

// Whether a character may take two columns: East Asian wide characters and emoji all lie above
// U+1100, and counting everything there as wide only ever makes a line shorter.
int width(char32_t character)
{
    return character < 0x1100 ? 1 : 2;
}

int width(const QList<uint> &characters)
{
    int columns = 0;
    for (const uint character : characters)
        columns += width(character);
    return columns;
}

} // namespace

Progress::Progress(std::FILE *stream)
    : m_stream(stream),
      m_terminal(isatty(fileno(stream)))
{
}

void Progress::advance(int done, int total, const QString &name)
{
    m_line = QString("%1/%2 %3").arg(QString::number(done), QString::number(total), name);
    if (m_terminal)
        show(m_line);
    else
        print(m_line);
}

void Progress::failed(const QString &source, const QString &reason)
{
    problem(QString("%1: %2").arg(source, reason));
}

void Progress::listed(const QStringList &problems)
{
    for (const QString &text : problems)
        problem(text);
}

void Progress::problem(const QString &text)
{
    if (m_terminal)
        std::fputs(clearLine, m_stream);
    print("vepra-prepare: " + text);
    if (m_terminal && !m_line.isEmpty())
        show(m_line);
}

void Progress::finish(const QString &summary)
{
    if (m_terminal)
        std::fputs(clearLine, m_stream);
    m_line.clear();
    print(summary);
}

QString Progress::fitted(const QString &text, int columns)
{
    const QList<uint> characters = text.toUcs4();
    if (width(characters) <= columns)
        return text;
    const int room = columns - int(sizeof ellipsis - 1);
    if (room < 0)
        return QString(ellipsis).left(qMax(0, columns));
    // As much of the start as of the end, around the ellipsis.
    qsizetype head = 0;
    int headWidth = 0;
    while (head < characters.size() && headWidth + width(characters.at(head)) <= (room + 1) / 2)
        headWidth += width(characters.at(head++));
    qsizetype tail = characters.size();
    int tailWidth = 0;
    while (tail > head && tailWidth + width(characters.at(tail - 1)) <= room - headWidth)
        tailWidth += width(characters.at(--tail));
    const auto part = [&characters](qsizetype from, qsizetype to) {
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()) + from,
                                 to - from);
    };
    return part(0, head) + ellipsis + part(tail, characters.size());
}

void Progress::print(const QString &text)
{
    // Whether the host still reads along or not, the round goes on.
    std::fputs(qPrintable(text + '\n'), m_stream);
    std::fflush(m_stream);
}

// The line, cut so that the cursor stays on it: a full line would move the cursor on.
void Progress::show(const QString &line)
{
    std::fputs(clearLine, m_stream);
    std::fputs(qPrintable(fitted(line, columns() - 1)), m_stream);
    std::fflush(m_stream);
}

int Progress::columns() const
{
    struct winsize size = {};
    if (::ioctl(fileno(m_stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return defaultColumns;
    return size.ws_col;
}
