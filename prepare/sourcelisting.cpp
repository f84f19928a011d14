#include "sourcelisting.h"

#include "naturalorder.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

SourceListing::SourceListing()
    : m_formats(QImageReader::supportedImageFormats())
{
}

void SourceListing::add(const QString &source)
{
    const QFileInfo info(source);
    if (!info.isDir()) {
        m_pictures.append(source);
        return;
    }
    const QDir folder(source);
    if (!info.isReadable() || !folder.isReadable()) {
        m_problems.append(QString("%1: cannot read this folder").arg(source));
        return;
    }
    QStringList names = folder.entryList(QDir::Files, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [this](const QString &name) { return !isPictureName(name); }),
                names.end());
    std::sort(names.begin(), names.end(), NaturalOrder());
    for (const QString &name : std::as_const(names))
        m_pictures.append(folder.filePath(name));
}

bool SourceListing::isPictureName(const QString &name) const
{
    return m_formats.contains(QFileInfo(name).suffix().toLower().toUtf8());
}
