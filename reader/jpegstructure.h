#ifndef JPEGSTRUCTURE_H
#define JPEGSTRUCTURE_H

#include <QByteArrayView>
#include <QSize>

// What the markers of a JPEG file tell before it is decoded: the size of its frame and how
// many scans the decoder would make over it.
class JpegStructure
{
public:
    explicit JpegStructure(QByteArrayView jpeg);

    QSize size() const { return m_size; }
    qsizetype scans() const { return m_scans; }

private:
    QSize m_size;
    qsizetype m_scans = 0;
};

#endif // JPEGSTRUCTURE_H
