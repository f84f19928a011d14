#ifndef SIZETEXT_H
#define SIZETEXT_H

#include <QSize>
#include <QString>

// A size in pixels as the host writes it on the command line, WIDTHxHEIGHT.
inline QString sizeText(const QSize &size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

#endif // SIZETEXT_H
