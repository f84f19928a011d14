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
    // Whether libtiff, as built here, decodes data compressed the way the directory says.
    bool hasDecoder() const;

private:
    void readEntries(QByteArrayView tiff, qsizetype at, int entries, bool littleEndian);

    quint16 m_compression = 1;
    bool m_whole = false;
};

#endif // TIFFDIRECTORY_H
