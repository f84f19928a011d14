#ifndef PICTUREPREPARER_H
#define PICTUREPREPARER_H

#include "picturefit.h"
#include "picturereader.h"

#include <QByteArray>
#include <QString>

class MemoryBudget;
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
// Each picture takes its share of the run's memory budget before it is read and decoded, and
// gives it back when written. Safe to call from several threads at once.
class PicturePreparer
{
public:
    // Without a budget, pictures take what they need.
    PicturePreparer(const QSize &room, bool enlarge, RoundWriter *writer,
                    MemoryBudget *budget = nullptr);

    PictureResult prepare(const PictureJob &job) const;

private:
    class Admission;

    static bool isTransparent(const QImage &image);
    // Why the picture could not be written under this name, or an empty text.
    QString writtenAsJpeg(const QString &name, const QImage &picture) const;
    QString writtenAsPng(const QString &name, const QImage &picture) const;
    // Writes what the worker's encoder holds.
    QString encodedWritten(const QString &name) const;

    PictureFit m_fit;
    RoundWriter *m_writer;
    MemoryBudget *m_budget;
    PictureReader m_reader;
};

#endif // PICTUREPREPARER_H
