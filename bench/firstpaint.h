#ifndef FIRSTPAINT_H
#define FIRSTPAINT_H

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>

// Prints "painted" once the first paint of any widget has been delivered, then leaves the
// event loop. The line is written from a queued call, so the frame being painted has been
// completed and flushed to the window before it appears.
class FirstPaintReporter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!reported && event->type() == QEvent::Paint && watched->isWidgetType()) {
            reported = true;
            QMetaObject::invokeMethod(
                    qApp,
                    [] {
                        std::fputs("painted\n", stdout);
                        std::fflush(stdout);
                        QCoreApplication::exit(0);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool reported = false;
};

#endif
