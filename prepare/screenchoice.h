#ifndef SCREENCHOICE_H
#define SCREENCHOICE_H

#include <QList>
#include <QSize>
#include <QString>

class QScreen;

// The screens a round can be prepared for: those connected here, by the name the toolkit gives
// them, and the usual resolutions of projectors at a venue.
class ScreenChoice
{
public:
    struct Entry
    {
        // What the host reads.
        QString label;
        // What the command line's --screen takes for it.
        QString argument;
    };

    // The screens there are, the given one first, then the projectors' resolutions.
    static QList<Entry> entries(const QScreen *first);
    static QList<QSize> projectorResolutions();
};

#endif // SCREENCHOICE_H
