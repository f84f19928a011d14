#ifndef PICTURELOADER_H
#define PICTURELOADER_H

#include "picturereader.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

class MemoryBudget;

// Reads photos for the window on threads of its own, each shrunk as it loads to the size asked
// for and within the run's memory budget, so that the window answers while a card of large
// photos loads. What it reads arrives through loaded() in the window's thread.
class PictureLoader : public QObject
{
    Q_OBJECT

public:
    // Without a budget, pictures take what they need.
    PictureLoader(MemoryBudget *budget, int threads, QObject *parent = nullptr);
    // Forgets the pictures not begun and waits for those in hand.
    ~PictureLoader() override;

    // What is made of a picture read, on the loader's thread.
    using Finish = std::function<QImage(const QImage &)>;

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

    PictureReader::Result read(const QByteArray &path,
                               const PictureReader::SizeChooser &chooser) const;

    MemoryBudget *m_budget;
    QThreadPool m_pool;
};

#endif // PICTURELOADER_H
