#ifndef INTERRUPTION_H
#define INTERRUPTION_H

#include <QObject>

class QSocketNotifier;

// Ctrl+C, a kill or a closed terminal is only noted where it arrives, so that the run can stop
// where it knows what it leaves behind; then the process ends as the signal would have ended
// it, and a shell sees the usual status.
class Interruption : public QObject
{
    Q_OBJECT

public:
    // Catches SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE: a reader of standard error that
    // goes away only makes the messages fail, not the round.
    static void install();
    // The signal that came, or 0.
    static int signal();
    // Ends the process with the default action of the signal that came.
    [[noreturn]] static void endProcess();

    // While this lives, interrupted() is emitted from the event loop once a signal has come,
    // also one that came before.
    explicit Interruption(QObject *parent = nullptr);

signals:
    void interrupted();

private:
    QSocketNotifier *m_notifier;
};

#endif // INTERRUPTION_H
