/*
 * Works out a free folder for a round in the constructor, so the accessors only hand back the
 * result. The source gives a base name and a first place; the fallback places follow in order
 * until freeName() finds a name that TargetFolder accepts. The note stays empty only when the
 * first place succeeds.
 */
#include "folderproposal.h"

#include "filename.h"
#include "targetfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct Place
{
    QString path;
    // How the host knows it.
    QString name;
};

} // namespace

FolderProposal::FolderProposal(const QString &source)
{
    // Cleaning drops a trailing slash, which would leave fileName() empty. For /photos/Rome/a.jpg
    // the file's folder counts, giving “Rome round” in /photos.
    QFileInfo info(QDir::cleanPath(source));
    if (!info.isDir())
        info = QFileInfo(info.absolutePath());
    const QString name = info.fileName();
    const QString base = QString("%1 round").arg(name.isEmpty() ? QString("Vepra") : name);
    const QString beside = info.isRoot() ? QDir::homePath() : info.absolutePath();
    QString besideRefusal;
    m_folder = freeName(beside, base, &besideRefusal);
    if (!m_folder.isEmpty())
        return;

    const QList<Place> places{{QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                               "your pictures folder"},
                              {QDir::homePath(), "your home folder"}};
    // The first place may also be a fallback; listing it here saves up to 200 repeated checks.
    QStringList tried{QDir::cleanPath(beside)};
    for (const Place &place : places) {
        const QString path = QDir::cleanPath(place.path);
        if (path.isEmpty() || tried.contains(path) || !QFileInfo(path).isDir())
            continue;
        tried.append(path);
        // Not reported: the note gives only the first place's reason.
        QString refusal;
        m_folder = freeName(path, base, &refusal);
        if (!m_folder.isEmpty()) {
            m_note = QString("The round cannot go beside the photos (%1), so it is proposed in "
                             "%2.")
                             .arg(besideRefusal, place.name);
            return;
        }
    }
    m_note = QString("No folder is proposed: the round cannot go beside the photos (%1), nor "
                     "into your own folders; name a folder for it.")
                     .arg(besideRefusal);
}

QString FolderProposal::freeName(const QString &place, const QString &base, QString *refusal)
{
    const QDir folder(place);
    for (int count = 1; count <= candidates; ++count) {
        const QString candidate
                = folder.filePath(count == 1 ? base : QString("%1 %2").arg(base).arg(count));
        const QString why = TargetFolder(FileName::encoded(candidate)).check(false);
        if (why.isEmpty())
            return candidate;
        // A name that is free is refused for the place itself, which refuses every name alike.
        const QFileInfo there(candidate);
        // exists() follows links, so a dangling one reads as absent though its name is taken;
        // isSymLink() lets the search go on to the next number.
        if (!there.exists() && !there.isSymLink()) {
            *refusal = why;
            return {};
        }
    }
    *refusal = QString("the names “%2” to “%2 %1” are all taken")
                       .arg(QString::number(candidates), base);
    return {};
}
