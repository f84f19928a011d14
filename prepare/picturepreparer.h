#ifndef PICTUREPREPARER_H
#define PICTUREPREPARER_H

#include "picturefit.h"
#include "picturereader.h"

#include <QByteArray>
#include <QString>

class QImage;
class RoundWriter;

// One picture of the round: its source's path in bytes, and its name in the round without the
// suffix, which depends on whether the picture is transparent.
struct PictureJob
{
    QByteArray source;
    QString stem;
};

struct PictureResult
{
    QString written;
    QString error;
};

// Reads one picture, only as large as it will be shown, turns it upright, fits and trims it to
// the room and writes it into the round as a new file: JPEG, or PNG when it is transparent.
// Safe to call from several threads at once.
class PicturePreparer
{
public:
    PicturePreparer(const QSize &room, bool enlarge, RoundWriter *writer);

    PictureResult prepare(const PictureJob &job) const;

private:
    static bool isTransparent(const QImage &image);

    PictureFit m_fit;
    RoundWriter *m_writer;
    PictureReader m_reader;
};

#endif // PICTUREPREPARER_H
