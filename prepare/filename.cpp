/*
 * Converts file names between raw bytes and text. One check, sequenceLength(), decides for
 * decoded(), printable() and forRound() which bytes are characters and which are strays; the three
 * differ in what a stray becomes. decoded() and encoded() form a round trip, which rests on that
 * check refusing surrogates written as UTF-8. The path helpers work on bytes, so they need no
 * decoding first.
 */
#include "filename.h"

#include <QList>

namespace {

const char16_t escapeBase = 0xDC00;

// The length of the valid UTF-8 sequence that starts at the position, or 0.
int sequenceLength(const QByteArray &bytes, qsizetype position)
{
    const uchar lead = uchar(bytes.at(position));
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only codes past
    // 0x10FFFF, so they fall through to 0, as do continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is no character; its lead becomes a stray and the
    // bytes after it are looked at afresh.
    if (position + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes.at(position + i));
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // ED B2 80 would give U+DC80, the very mark decoded() uses for the stray byte 80. Refused
    // here, it becomes three strays and the two names stay apart.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// Valid UTF-8 as it is, each other byte as the function makes it.
template<typename Stray>
QString decodedWith(const QByteArray &bytes, Stray stray)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        if (const int length = sequenceLength(bytes, i)) {
            text += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        } else {
            // Steps over one byte, not a whole failed sequence, so that a valid character right
            // after a stray is still found.
            text += stray(uchar(bytes.at(i++)));
        }
    }
    return text;
}

bool needsEscape(const QString &character)
{
    if (character == u"\\")
        return true;
    // The character may take two UTF-16 units, so the category is looked up by its full code
    // point.
    const uint code = character.toUcs4().value(0);
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(uchar byte)
{
    static const char digits[] = "0123456789ABCDEF";
    const char text[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
    // The array has no terminating zero, so its size is passed. Byte 0xE9 gives the four
    // characters \xE9.
    return QString::fromLatin1(text, sizeof text);
}

} // namespace

QString FileName::decoded(const QByteArray &bytes)
{
    return decodedWith(bytes, [](uchar byte) { return QChar(char16_t(escapeBase + byte)); });
}

QByteArray FileName::encoded(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A low surrogate after a high one is half of an ordinary character and must stay in the
        // run. Strays in a row each count as lone, since the unit before is a low one.
        const bool lone = QChar::isLowSurrogate(unit)
                && (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
        if (lone && unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF) {
            // The text since the last stray is converted before the byte is added, because
            // toUtf8() cannot carry a lone surrogate. For caf followed by U+DCE9, it adds caf,
            // then the byte E9, and the next run starts at 4.
            bytes += QStringView(text).mid(run, i - run).toUtf8();
            bytes += char(unit - escapeBase);
            run = i + 1;
        }
    }
    bytes += QStringView(text).mid(run).toUtf8();
    return bytes;
}

QString FileName::printable(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceLength(bytes, i);
        if (length == 0) {
            text += escaped(uchar(bytes.at(i++)));
            continue;
        }
        const QString character = QString::fromUtf8(bytes.constData() + i, length);
        if (needsEscape(character)) {
            // Escapes every byte of the character: U+202E, which reverses the text after it,
            // becomes \xE2\x80\xAE.
            for (int j = 0; j < length; ++j)
                text += escaped(uchar(bytes.at(i + j)));
        } else {
            text += character;
        }
        i += length;
    }
    return text;
}

// Unlike decoded(), this cannot be undone: the stray byte E9 and the valid pair C3 A9 both give
// U+00E9, so two different names may come out the same.
QString FileName::forRound(const QByteArray &bytes)
{
    return decodedWith(bytes, [](uchar byte) { return QChar(char16_t(byte)); });
}

QByteArray FileName::baseName(const QByteArray &path)
{
    // Without a slash lastIndexOf() gives -1, so the whole path is the name; a path that ends in a
    // slash gives an empty one.
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray FileName::completeBaseName(const QByteArray &path)
{
    const QByteArray name = baseName(path);
    const qsizetype dot = name.lastIndexOf('.');
    // a.tar.gz gives a.tar, and a name whose one dot comes first, such as .png, gives an empty
    // base.
    return dot < 0 ? name : name.left(dot);
}

QByteArray FileName::suffix(const QByteArray &path)
{
    const QByteArray name = baseName(path);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.mid(dot + 1).toLower();
}

QByteArray FileName::joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}
