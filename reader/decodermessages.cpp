#include "decodermessages.h"

#include <mutex>
#include <utility>

namespace {

// A broken file can make a decoder say the same thing for every row; a few say enough.
constexpr int kept = 16;

// The toolkit's colour profile parser: a profile it cannot read leaves the picture's pixels
// whole, to be shown as a picture without one is.
const char colourProfileCategory[] = "qt.gui.icc";

thread_local DecoderMessages *current = nullptr;
QtMessageHandler previous = nullptr;

// Decoders quote the file in some of their messages, control characters and all, which would
// reach the terminal or the window as they are.
QString printable(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            shown += "\\x"
                    + QString::number(character.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            shown += character;
    }
    return shown;
}

} // namespace

DecoderMessages::DecoderMessages()
    : m_outer(current)
{
    static std::once_flag installed;
    std::call_once(installed, [] { previous = qInstallMessageHandler(collect); });
    current = this;
}

DecoderMessages::~DecoderMessages()
{
    current = m_outer;
    if (!m_outer)
        return;
    for (auto [from, to] :
         {std::pair(&m_warnings, &m_outer->m_warnings), std::pair(&m_notes, &m_outer->m_notes)})
        *to += from->mid(0, qMax<qsizetype>(0, kept - to->size()));
}

void DecoderMessages::collect(QtMsgType type, const QMessageLogContext &context,
                              const QString &text)
{
    DecoderMessages *messages = current;
    if (!messages || type == QtFatalMsg) {
        if (previous)
            previous(type, context, text);
        return;
    }
    const bool remark = type == QtDebugMsg || type == QtInfoMsg
            || qstrcmp(context.category, colourProfileCategory) == 0;
    QStringList &list = remark ? messages->m_notes : messages->m_warnings;
    if (list.size() < kept)
        list.append(printable(text));
}
