#ifndef SOURCELISTING_H
#define SOURCELISTING_H

#include <QByteArrayList>
#include <QString>
#include <QStringList>

// Turns the sources into the pictures to prepare, in order: a file as it is named, a folder as
// the pictures in it (not below it, not hidden), in natural order of their names.
class SourceListing
{
public:
    SourceListing();

    void add(const QString &source);

    QStringList pictures() const { return m_pictures; }
    // A line for each folder that could not be read.
    QStringList problems() const { return m_problems; }

private:
    bool isPictureName(const QString &name) const;

    QByteArrayList m_formats;
    QStringList m_pictures;
    QStringList m_problems;
};

#endif // SOURCELISTING_H
