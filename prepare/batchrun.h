#ifndef BATCHRUN_H
#define BATCHRUN_H

#include "picturepreparer.h"

#include <QList>

class Progress;

// Prepares the pictures on every core, each worker holding one picture at a time, and reports
// each as it is done.
class BatchRun
{
public:
    BatchRun(const PicturePreparer &preparer, Progress *progress);

    // Gives the number of pictures that could not be prepared.
    int run(const QList<PictureJob> &jobs);

private:
    const PicturePreparer &m_preparer;
    Progress *m_progress;
};

#endif // BATCHRUN_H
