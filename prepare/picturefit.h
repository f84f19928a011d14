#ifndef PICTUREFIT_H
#define PICTUREFIT_H

#include <QRect>
#include <QSize>

// Where an upright picture lands in the room: scaled to fit, keeping its shape, then trimmed
// evenly to whole multiples of the step so that every grid of the game divides it exactly.
class PictureFit
{
public:
    // The least common multiple of the game's grid sizes, 4, 6 and 8.
    static constexpr int step = 24;

    PictureFit(const QSize &room, bool enlarge);

    QSize room() const { return m_room; }

    // The size the whole picture is scaled to: down when it is larger than the room, up only
    // when enlarging.
    QSize scaledSize(const QSize &upright) const;
    // The part of a picture of this size that is kept; empty when a side is shorter than a step.
    static QRect trimmed(const QSize &scaled);
    static bool holdsGrid(const QSize &size);

private:
    QSize m_room;
    bool m_enlarge;
};

#endif // PICTUREFIT_H
