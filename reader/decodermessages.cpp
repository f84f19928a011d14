#include "decodermessages.h"

#include <mutex>

namespace {

// A broken file can make a decoder say the same thing for every row; a few say enough.
constexpr int kept = 16;

// The toolkit's colour profile parser: a profile it cannot read leaves the picture's pixels
// whole, to be shown as a picture without one is.
const char colourProfileCategory[] = "qt.gui.icc";

thread_local DecoderMessages *current = nullptr;
QtMessageHandler previous = nullptr;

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
        list.append(text);
}
