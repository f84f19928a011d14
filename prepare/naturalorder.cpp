#include "naturalorder.h"

namespace {

// Only the ASCII digits: other scripts' digits lie elsewhere among the characters, and
// comparing them by value there would make the order inconsistent.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QStringView digitRun(QStringView text, qsizetype *position)
{
    const qsizetype begin = *position;
    while (*position < text.size() && isDigit(text.at(*position)))
        ++*position;
    return text.mid(begin, *position - begin);
}

QStringView withoutLeadingZeros(QStringView digits)
{
    qsizetype zeros = 0;
    while (zeros < digits.size() - 1 && digits.at(zeros) == u'0')
        ++zeros;
    return digits.mid(zeros);
}

// Compares numbers of any length by their digits: a longer one is larger.
int compareNumbers(QStringView left, QStringView right)
{
    left = withoutLeadingZeros(left);
    right = withoutLeadingZeros(right);
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right);
}

} // namespace

int NaturalOrder::compare(QStringView left, QStringView right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left.at(i)) && isDigit(right.at(j))) {
            const int order = compareNumbers(digitRun(left, &i), digitRun(right, &j));
            if (order != 0)
                return order;
            continue;
        }
        const char16_t a = left.at(i++).toCaseFolded().unicode();
        const char16_t b = right.at(j++).toCaseFolded().unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (i < left.size() || j < right.size())
        return i < left.size() ? 1 : -1;
    // Names equal to the reader, such as IMG_02 and img_2, still need one fixed order.
    if (const int order = left.compare(right, Qt::CaseInsensitive))
        return order;
    return left.compare(right);
}
