#ifndef PROGRESS_H
#define PROGRESS_H

#include "roundobserver.h"

#include <QString>

#include <cstdio>

// Tells the host how far the run is, on standard error: one line that keeps changing on a
// terminal, cut to the terminal's width so that it never wraps and leaves stale lines behind,
// and a line for each picture otherwise, so that logs stay readable. Texts given to it are
// printable already.
class Progress : public RoundObserver
{
public:
    explicit Progress(std::FILE *stream);

    void advance(int done, int total, const QString &name) override;
    void failed(const QString &source, const QString &reason) override;
    void listed(const QStringList &problems) override;
    void problem(const QString &text);
    void finish(const QString &summary);

    // The text, its middle elided if need be, in at most the columns of a terminal; wide
    // characters are counted as two columns.
    static QString fitted(const QString &text, int columns);

private:
    void print(const QString &text);
    void show(const QString &line);
    int columns() const;

    std::FILE *m_stream;
    bool m_terminal;
    QString m_line;
};

#endif // PROGRESS_H
