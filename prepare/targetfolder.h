#ifndef TARGETFOLDER_H
#define TARGETFOLDER_H

#include <QString>

// The folder the round goes into. It must be new or empty, so that nothing in it is ever
// overwritten, and its files are numbered so that the game's name order plays them in order.
class TargetFolder
{
public:
    explicit TargetFolder(const QString &path);

    // Why the folder cannot take the round, or an empty text.
    QString refusal() const;
    bool make() const;

    // The path without suffix for the picture at this position (from 1) of count.
    QString stem(int position, int count, const QString &source) const;

private:
    QString m_path;
};

#endif // TARGETFOLDER_H
