#ifndef PICTUREPREPARER_H
#define PICTUREPREPARER_H

#include "picturefit.h"

#include <QString>

class QImage;

// One picture of the round: its source, and its path in the round without the suffix, which
// depends on whether the picture is transparent.
struct PictureJob
{
    QString source;
    QString stem;
};

struct PictureResult
{
    QString written;
    QString error;
};

// Reads one picture, only as large as it will be shown, turns it upright, fits and trims it to
// the room and writes it as a new file: JPEG, or PNG when it is transparent. Safe to call from
// several threads at once.
class PicturePreparer
{
public:
    PicturePreparer(const QSize &room, bool enlarge);

    PictureResult prepare(const PictureJob &job) const;

private:
    static bool isTransparent(const QImage &image);

    PictureFit m_fit;
};

#endif // PICTUREPREPARER_H
