#ifndef DECODERMESSAGES_H
#define DECODERMESSAGES_H

#include <QStringList>

// While it lives, collects the messages that decoders emit on this thread, instead of letting
// them reach the terminal with no word of which file they are about. One message handler,
// installed with the first of these, serves every thread: a read on one thread collects
// nothing of another's. One made within another's life collects for both: what it collected
// is the outer one's too once it ends.
class DecoderMessages
{
public:
    DecoderMessages();
    ~DecoderMessages();
    DecoderMessages(const DecoderMessages &) = delete;
    DecoderMessages &operator=(const DecoderMessages &) = delete;

    // Warnings and worse: the decoder met data it had to patch up or give up on.
    QStringList warnings() const { return m_warnings; }
    // Remarks that say nothing against the pixels, such as a colour profile libpng distrusts
    // or the toolkit cannot read.
    QStringList notes() const { return m_notes; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &text);

    DecoderMessages *m_outer;
    QStringList m_warnings;
    QStringList m_notes;
};

#endif // DECODERMESSAGES_H
