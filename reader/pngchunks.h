#ifndef PNGCHUNKS_H
#define PNGCHUNKS_H

#include <QByteArray>

// A PNG file's chunks, read without decoding any of them.
class PngChunks
{
public:
    explicit PngChunks(const QByteArray &png);

    // Whether every chunk is whole up to the closing one: a file cut short makes libpng fail
    // with a message of its own on the terminal.
    bool isComplete() const { return m_complete; }
    // The file with its text chunks left out. Libpng inflates each of them, up to a thousand
    // of 8 MB, outside the reader's allocation limit, and no one is shown their text.
    QByteArray withoutText() const { return m_withoutText; }

private:
    QByteArray m_withoutText;
    bool m_complete = false;
};

#endif // PNGCHUNKS_H
