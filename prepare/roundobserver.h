#ifndef ROUNDOBSERVER_H
#define ROUNDOBSERVER_H

#include "batchobserver.h"

#include <QStringList>

// Hears of a round's run besides each picture: what its listing met, and when its pictures
// are about to be prepared. Texts are printable already.
class RoundObserver : public BatchObserver
{
public:
    // The sources are listed and the room is found; what could not be looked at, a line each.
    virtual void listed(const QStringList &problems) { Q_UNUSED(problems) }
    // The folder is made: so many pictures are to be prepared now.
    virtual void starting(int total) { Q_UNUSED(total) }
};

#endif // ROUNDOBSERVER_H
