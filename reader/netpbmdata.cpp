#include "netpbmdata.h"

#include <cctype>

namespace {

bool isSpace(char c)
{
    return std::isspace(uchar(c));
}

bool isDigit(char c)
{
    return std::isdigit(uchar(c));
}

// Reads the numbers of a header or of samples written as text: whitespace and comments, from
// a '#' to the end of the line, may come between them.
class Numbers
{
public:
    explicit Numbers(QByteArrayView bytes, qsizetype at)
        : m_bytes(bytes),
          m_at(at)
    {
    }

    // The next number, or -1 at the end of the file or anything else than a number.
    qint64 next()
    {
        skipSpace();
        const qsizetype start = m_at;
        qint64 value = 0;
        while (m_at < m_bytes.size() && isDigit(m_bytes.at(m_at)))
            value = qMin(maximum, 10 * value + (m_bytes.at(m_at++) - '0'));
        return m_at > start ? value : -1;
    }
    // Whether there are so many more binary digits, which need no space between them.
    bool hasDigits(qint64 count)
    {
        for (qint64 found = 0; found < count; ++found) {
            skipSpace();
            if (m_at >= m_bytes.size() || (m_bytes.at(m_at) != '0' && m_bytes.at(m_at) != '1'))
                return false;
            ++m_at;
        }
        return true;
    }
    qsizetype position() const { return m_at; }

private:
    // More than any side the toolkit reads, and a count of samples or bytes of three sides of
    // it still far from overflowing.
    static constexpr qint64 maximum = qint64(1) << 30;

    void skipSpace()
    {
        while (m_at < m_bytes.size()) {
            if (m_bytes.at(m_at) == '#') {
                while (m_at < m_bytes.size() && m_bytes.at(m_at) != '\n'
                       && m_bytes.at(m_at) != '\r')
                    ++m_at;
            } else if (isSpace(m_bytes.at(m_at))) {
                ++m_at;
            } else {
                return;
            }
        }
    }

    QByteArrayView m_bytes;
    qsizetype m_at;
};

} // namespace

namespace NetpbmData {

// P1 to P3 are written as text, P4 to P6 raw: a bitmap, a grey map and a colour map. A header
// that does not read is damage the decoder judges.
bool isWhole(QByteArrayView netpbm)
{
    if (netpbm.size() < 2 || netpbm.at(0) != 'P' || netpbm.at(1) < '1' || netpbm.at(1) > '6')
        return true;
    const int kind = netpbm.at(1) - '0';
    const bool bitmap = kind == 1 || kind == 4;
    Numbers header(netpbm, 2);
    const qint64 width = header.next();
    const qint64 height = header.next();
    const qint64 maximum = bitmap ? 1 : header.next();
    if (width < 0 || height < 0 || maximum < 0)
        return false;
    const qint64 samples = width * height * (kind == 3 || kind == 6 ? 3 : 1);
    if (kind == 1)
        return header.hasDigits(samples);
    if (kind <= 3) {
        for (qint64 i = 0; i < samples; ++i) {
            if (header.next() < 0)
                return false;
        }
        return true;
    }
    // One whitespace character ends the header, and the raw data starts right after it; a
    // bitmap's rows are padded to whole bytes, and samples above 255 take two bytes.
    const qint64 data = header.position() + 1;
    const qint64 bytes = kind == 4 ? (width + 7) / 8 * height : samples * (maximum > 255 ? 2 : 1);
    return data <= netpbm.size() && bytes <= netpbm.size() - data;
}

} // namespace NetpbmData
