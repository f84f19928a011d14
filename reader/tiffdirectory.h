#ifndef TIFFDIRECTORY_H
#define TIFFDIRECTORY_H

#include <QByteArrayView>

// What the first directory of a TIFF file declares, the one picture the toolkit reads of it,
// read without decoding it.
class TiffDirectory
{
public:
    explicit TiffDirectory(QByteArrayView tiff);

    // Whether the directory, and every strip or tile it points to, lies within the file.
    bool isWhole() const { return m_whole; }
    // As libtiff numbers the ways data is compressed, 1 for none.
    quint16 compression() const { return m_compression; }
    // Whether libtiff, as built here, decodes data compressed that way.
    bool hasDecoder() const;

private:
    void readEntries(QByteArrayView tiff, qsizetype at, int entries, bool littleEndian);

    quint16 m_compression = 1;
    bool m_whole = false;
};

#endif // TIFFDIRECTORY_H
