#ifndef BATCHRUN_H
#define BATCHRUN_H

#include "picturepreparer.h"

#include <QList>

#include <functional>

class Progress;

// Prepares the pictures on every core, each worker holding one picture at a time, and reports
// each as it is done. Whatever a worker throws, for want of memory for example, is that
// picture's failure, so that every picture is either prepared or reported.
class BatchRun
{
public:
    using Preparation = std::function<PictureResult(const PictureJob &)>;

    // On an interruption the run calls stop, starts no more pictures and returns at once.
    BatchRun(Preparation prepare, Progress *progress, std::function<void()> stop = {});

    // Gives the number of pictures prepared.
    int run(const QList<PictureJob> &jobs);
    bool wasInterrupted() const { return m_interrupted; }

private:
    Preparation m_prepare;
    Progress *m_progress;
    std::function<void()> m_stop;
    bool m_interrupted = false;
};

#endif // BATCHRUN_H
