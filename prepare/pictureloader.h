#ifndef PICTURELOADER_H
#define PICTURELOADER_H

#include "picturereader.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MemoryBudget;
class QThread;

// Reads photos for the window on threads of its own, each shrunk as it loads to the size asked
// for and within the run's memory budget, so that the window answers while a card of large
// photos loads. What it reads arrives through loaded() in the window's thread. Where the system
// starts none of its threads, it reads them one at a time in the window's thread.
class PictureLoader : public QObject
{
    Q_OBJECT

public:
    // What is made of a picture read, on the loader's thread; a null picture for one too small
    // for the grid.
    using Finish = std::function<QImage(const QImage &)>;

    // Without a budget, pictures take what they need.
    PictureLoader(MemoryBudget *budget, int threads, QObject *parent = nullptr);
    // Forgets the pictures not begun and waits for those in hand.
    ~PictureLoader() override;

    // Reads the file at the size the chooser gives for its upright size and finishes it; the
    // key comes back with it.
    void load(quint64 key, const QByteArray &path, const PictureReader::SizeChooser &chooser,
              const Finish &finish);
    // Forgets the pictures not begun.
    void clear();

signals:
    // The picture, or a null one and why not.
    void loaded(quint64 key, const QImage &image, const QString &error);

private:
    class Admission;
    struct Job
    {
        quint64 key;
        QByteArray path;
        PictureReader::SizeChooser chooser;
        Finish finish;
    };

    void work();
    void loadHere();
    void finish(const Job &job);
    PictureReader::Result read(const QByteArray &path,
                               const PictureReader::SizeChooser &chooser) const;

    MemoryBudget *m_budget;
    const int m_threads;
    std::vector<std::unique_ptr<QThread>> m_workers;
    bool m_here = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<Job> m_jobs;
    bool m_stopping = false;
};

#endif // PICTURELOADER_H
