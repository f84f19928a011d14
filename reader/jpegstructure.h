#ifndef JPEGSTRUCTURE_H
#define JPEGSTRUCTURE_H

#include <QByteArray>
#include <QImageIOHandler>
#include <QList>
#include <QPair>
#include <QSize>

// What the markers of a JPEG file tell before it is decoded: the size of its frame, how many
// scans the decoder would make over it, and what it must hold meanwhile.
class JpegStructure
{
public:
    explicit JpegStructure(const QByteArray &jpeg);

    QSize size() const { return m_size; }
    qsizetype scans() const { return m_scans; }
    // Whether the markers run on to the end of the image: its decoder patches up a file cut
    // short with grey.
    bool isWhole() const { return m_whole; }
    int components() const { return int(m_sampling.size()); }
    // A progressive frame, or one of several scans, is decoded from every coefficient of the
    // whole frame, all held at once whatever size the picture is decoded at.
    bool isBuffered() const { return m_progressive || m_scans > 1; }
    // The bytes of those coefficients: 64 of two bytes a block, of every component.
    qint64 coefficientBytes() const;
    // How the first EXIF block says to turn the picture upright, read as the toolkit's own
    // decoder reads it, which spares loading it for that.
    QImageIOHandler::Transformations transformation() const;
    // Whether the first EXIF block marks the picture as Adobe RGB, as cameras do that store
    // such a photo without a colour profile.
    bool marksAdobeRgb() const;
    // The file without what its decoder would keep in memory and no one is shown: comment
    // segments, and metadata segments past the first EXIF block (which says how to turn the
    // picture) and past the most a colour profile is split into. A file can hold thousands
    // of them, all in memory at once while it decodes.
    QByteArray withoutText() const;

private:
    bool isDropped(uchar marker, qsizetype payload, qsizetype length);

    QByteArray m_jpeg;
    QList<QPair<qsizetype, qsizetype>> m_dropped; // start and end of each segment left out
    void readFrame(const uchar *header, qsizetype length);

    QSize m_size;
    // Each component's horizontal and vertical sampling factors.
    QList<QPair<int, int>> m_sampling;
    bool m_progressive = false;
    qsizetype m_scans = 0;
    bool m_whole = false;
    bool m_hasExif = false;
    // Where the first EXIF block's TIFF structure lies in the file: its start and length.
    qsizetype m_exifStart = 0;
    qsizetype m_exifLength = 0;
    int m_profileParts = 0;
};

#endif // JPEGSTRUCTURE_H
