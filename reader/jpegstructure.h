#ifndef JPEGSTRUCTURE_H
#define JPEGSTRUCTURE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSize>

// What the markers of a JPEG file tell before it is decoded: the size of its frame and how
// many scans the decoder would make over it.
class JpegStructure
{
public:
    explicit JpegStructure(const QByteArray &jpeg);

    QSize size() const { return m_size; }
    qsizetype scans() const { return m_scans; }
    // The file without what its decoder would keep in memory and no one is shown: comment
    // segments, and metadata segments past the first EXIF block (which says how to turn the
    // picture) and past the most a colour profile is split into. A file can hold thousands
    // of them, all in memory at once while it decodes.
    QByteArray withoutText() const;

private:
    bool isDropped(uchar marker, const char *payload, qsizetype length);

    QByteArray m_jpeg;
    QList<QPair<qsizetype, qsizetype>> m_dropped; // start and end of each segment left out
    QSize m_size;
    qsizetype m_scans = 0;
    bool m_hasExif = false;
    int m_profileParts = 0;
};

#endif // JPEGSTRUCTURE_H
