/*
 * Carries a signal from its handler into the event loop: the handler notes the number and writes a
 * byte to a pipe, whose read end wakes the notifier of an Interruption. install() must run before
 * one is constructed, since the constructor looks for the pipe. If there is no pipe, interrupted()
 * is not emitted, but signal() still tells what came.
 */
#include "interruption.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t received = 0;
// Written to by the handler, so that an event loop wakes up.
int wakeUp[2] = {-1, -1};

void note(int signal)
{
    // The handler may run between a failed call and the reading of its errno, which write() could
    // change.
    const int savedErrno = errno;
    // The first signal is kept, and endProcess() ends with that one.
    if (received == 0)
        received = signal;
    if (wakeUp[1] >= 0 && ::write(wakeUp[1], "", 1) < 0) {
        // Only when the pipe is full, and then the loop is woken already.
    }
    errno = savedErrno;
}

} // namespace

void Interruption::install()
{
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    struct sigaction action = {};
    action.sa_handler = note;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int Interruption::signal()
{
    return received;
}

void Interruption::endProcess()
{
    const int signal = received;
    // The default action must be back and the signal unblocked before raise(), or the process
    // would live on; _Exit() is the fallback, with 130 for SIGINT.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

Interruption::Interruption(QObject *parent)
    : QObject(parent),
      m_notifier(wakeUp[0] >= 0 ? new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, this)
                                : nullptr)
{
    if (!m_notifier)
        return;
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the pipe so that the notifier does not fire again for old bytes; the loop ends
        // because the pipe is non-blocking.
        while (::read(wakeUp[0], bytes, sizeof bytes) > 0) { }
        emit interrupted();
    });
}
