#include "targetfolder.h"

#include <QDir>
#include <QFileInfo>

TargetFolder::TargetFolder(const QString &path)
    : m_path(path)
{
}

QString TargetFolder::refusal() const
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isDir())
        return QString("%1 is not a folder; name a new or empty folder for the round").arg(m_path);
    if (!info.isReadable())
        return QString("%1 cannot be read, so it may not be empty").arg(m_path);
    if (!QDir(m_path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                              | QDir::NoDotAndDotDot))
        return QString("%1 is not empty; name a new or empty folder for the round").arg(m_path);
    return {};
}

bool TargetFolder::make() const
{
    return QDir().mkpath(m_path);
}

QString TargetFolder::stem(int position, int count, const QString &source) const
{
    const int width = qMax(3, int(QString::number(count).size()));
    return QDir(m_path).filePath(QString("%1-%2")
                                         .arg(position, width, 10, QChar('0'))
                                         .arg(QFileInfo(source).completeBaseName()));
}
