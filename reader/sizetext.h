#ifndef SIZETEXT_H
#define SIZETEXT_H

#include <QSize>
#include <QString>
#include <QtGlobal>

// A size in pixels as the host writes it on the command line, WIDTHxHEIGHT.
inline QString sizeText(const QSize &size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// Bytes in whole megabytes, rounded up: what lies beyond a bound never reads as the bound.
inline QString megabytesText(qint64 bytes)
{
    const qint64 megabyte = qint64(1) << 20;
    return QString("%1 MB").arg((bytes + megabyte - 1) / megabyte);
}

#endif // SIZETEXT_H
