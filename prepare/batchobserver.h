#ifndef BATCHOBSERVER_H
#define BATCHOBSERVER_H

#include <QString>

// Hears of each picture of a run as it is done: on a terminal, or in the window. Texts are
// printable already.
class BatchObserver
{
public:
    virtual ~BatchObserver() = default;

    virtual void advance(int done, int total, const QString &name) = 0;
    virtual void failed(const QString &source, const QString &reason) = 0;
};

#endif // BATCHOBSERVER_H
