#ifndef PROGRESS_H
#define PROGRESS_H

#include <QString>

#include <cstdio>

// Tells the host how far the run is, on standard error: one line that keeps changing on a
// terminal, a line for each picture otherwise, so that logs stay readable.
class Progress
{
public:
    explicit Progress(std::FILE *stream);

    void advance(int done, int total, const QString &name);
    void problem(const QString &text);
    void finish(const QString &summary);

private:
    void print(const QString &text);

    std::FILE *m_stream;
    bool m_terminal;
    QString m_line;
};

#endif // PROGRESS_H
