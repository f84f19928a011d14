#ifndef PRINTEDMESSAGES_H
#define PRINTEDMESSAGES_H

#include <QByteArray>

// Libpng prints the error it gives up on to the C library's standard error stream, and the
// toolkit's PNG reader gives it no handler that would take the message. While one of these
// lives, what its thread prints to that stream is taken instead, and when it ends each line
// becomes a warning of the reader's report, as if the library had given it through the
// toolkit's message handler. Other threads print to the terminal as ever, at once: the
// stream is routed by thread, so decoding on every thread goes on in parallel. What is written
// straight to the descriptor, not through the stream, is not taken. The first of these puts a
// stream of its own in the place of standard error, which has no descriptor: code that asks
// the stream for one must have taken the stream before, or use STDERR_FILENO.
class PrintedMessages
{
public:
    PrintedMessages();
    ~PrintedMessages();
    PrintedMessages(const PrintedMessages &) = delete;
    PrintedMessages &operator=(const PrintedMessages &) = delete;

private:
    PrintedMessages *m_outer;
    QByteArray m_printed;

    friend struct PrintedStream;
};

#endif // PRINTEDMESSAGES_H
