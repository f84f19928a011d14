/*
 * Works in sizes alone and touches no pixels; trimmed() is meant to be given the size that
 * scaledSize() led to.
 */
#include "picturefit.h"

PictureFit::PictureFit(const QSize &room, bool enlarge)
    : m_room(room),
      m_enlarge(enlarge)
{
}

QSize PictureFit::scaledSize(const QSize &upright) const
{
    const bool larger = upright.width() > m_room.width() || upright.height() > m_room.height();
    if (upright.isEmpty() || (!larger && !m_enlarge))
        return upright;
    return upright.scaled(m_room, Qt::KeepAspectRatio);
}

QRect PictureFit::trimmed(const QSize &scaled)
{
    // Integer division rounds down: 1000x700 keeps 984x696, starting at 8,2, and a side under 24
    // becomes 0.
    const QSize kept(scaled.width() / step * step, scaled.height() / step * step);
    return QRect(QPoint((scaled.width() - kept.width()) / 2, (scaled.height() - kept.height()) / 2),
                 kept);
}

bool PictureFit::holdsGrid(const QSize &size)
{
    return size.width() >= step && size.height() >= step;
}
