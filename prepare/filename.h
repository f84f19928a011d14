#ifndef FILENAME_H
#define FILENAME_H

#include <QByteArray>
#include <QString>

// A file name is a run of bytes, UTF-8 or not: a Latin-1 name from an old camera or an archive
// is as real as any. These turn names into text for the command line's parser, for messages
// and for the round, each without losing which file is meant.
class FileName
{
public:
    // Text that turns back into exactly these bytes: a byte that is not part of valid UTF-8
    // becomes a lone surrogate, U+DC80 to U+DCFF, which valid UTF-8 never gives.
    static QString decoded(const QByteArray &bytes);
    static QByteArray encoded(const QString &text);

    // For a message: a byte that is not UTF-8, a control character, a character that
    // reorders or breaks the line and the backslash itself are written as \xHH for each byte,
    // so that a name can neither reach the terminal raw nor pass for another.
    static QString printable(const QByteArray &bytes);
    static QString printable(const QString &decodedText) { return printable(encoded(decodedText)); }

    // For a file in the round: always valid UTF-8, each byte that is not UTF-8 read as Latin-1,
    // the encoding such names mostly come in.
    static QString forRound(const QByteArray &bytes);

    // The part after the last slash, and that without its last suffix.
    static QByteArray baseName(const QByteArray &path);
    static QByteArray completeBaseName(const QByteArray &path);
    // The last suffix in lower-case ASCII, without the dot.
    static QByteArray suffix(const QByteArray &path);
    static QByteArray joined(const QByteArray &folder, const QByteArray &name);
};

#endif // FILENAME_H
