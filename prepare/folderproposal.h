#ifndef FOLDERPROPOSAL_H
#define FOLDERPROPOSAL_H

#include <QString>

// The folder a round of photos is proposed in, named after the photos' folder: beside it, or,
// where nothing can be written there (a read-only card, another user's folder), in the
// user's own pictures folder or home folder. Only proposed: nothing is made.
class FolderProposal
{
public:
    // The numbered names tried at each place, so that a place that refuses every name, or
    // holds a great many rounds, is given up at once.
    static constexpr int candidates = 200;

    // The first of the host's sources gives the name and the place.
    explicit FolderProposal(const QString &source);

    // Empty when no place takes a new round.
    QString folder() const { return m_folder; }
    // Why the folder is not beside the photos, or no folder is proposed, in one sentence;
    // empty when it is beside them.
    QString note() const { return m_note; }

private:
    // The first name at the place that takes a round; empty when none does, with why.
    static QString freeName(const QString &place, const QString &base, QString *refusal);

    QString m_folder;
    QString m_note;
};

#endif // FOLDERPROPOSAL_H
