// Measures what a host waits for when the round maker opens on a camera's card: the time from
// opening the window on a folder of 400 photos of 12 megapixels to the last small copy shown,
// against the time vepra-prepare takes to make the round of the same photos, and the longest
// the window's event loop was held up meanwhile.

#include "fixtures.h"
#include "preparewindow.h"
#include "roundmodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unistd.h>

namespace {

const int photoCount = 400;
// Distinct photos, each under several names: the card's files are read whole all the same.
const int distinctCount = 16;
const QSize photoSize(4000, 3000);
const int rounds = 3;
const int processTimeout = 300000;
// The window is to answer within this, the longest stall a host does not notice.
const double stallTarget = 50;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void writePhotos(const QString &folder)
{
    QList<int> seeds(distinctCount);
    std::iota(seeds.begin(), seeds.end(), 1);
    QtConcurrent::blockingMap(seeds, [&folder](int seed) {
        const QString path = QString("%1/IMG_%2.jpg").arg(folder).arg(seed);
        if (!VepraTest::writePicture(
                    path, VepraTest::makePicture(photoSize, VepraTest::Pattern::PhotoLike, seed),
                    90))
            qFatal("cannot write %s", qPrintable(path));
    });
    for (int i = distinctCount + 1; i <= photoCount; ++i) {
        const QByteArray first = QFile::encodeName(
                QString("%1/IMG_%2.jpg").arg(folder).arg((i - 1) % distinctCount + 1));
        const QByteArray name = QFile::encodeName(QString("%1/IMG_%2.jpg").arg(folder).arg(i));
        if (::link(first.constData(), name.constData()) != 0)
            qFatal("cannot link %s", name.constData());
    }
}

struct Filling
{
    double milliseconds = 0;
    double longestStall = 0;
};

// Opens the window on the folder and waits for its last small copy, timing the event loop's
// turns meanwhile with a timer that asks to run every millisecond.
Filling fill(const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    Filling filling;
    qint64 last = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        filling.longestStall = std::max(filling.longestStall, (now - last) / 1e6);
        last = now;
    });
    ticks.start();
    PrepareWindow window;
    window.resize(1000, 800);
    window.show();
    window.addSources({folder});
    auto *model = qobject_cast<RoundModel *>(window.findChild<QListView *>("photos")->model());
    if (!model->isLoaded() && !QSignalSpy(model, &RoundModel::loadedAll).wait(processTimeout))
        qFatal("the small copies did not come within %d s", processTimeout / 1000);
    filling.milliseconds = clock.nsecsElapsed() / 1e6;
    const qint64 now = clock.nsecsElapsed();
    filling.longestStall = std::max(filling.longestStall, (now - last) / 1e6);
    return filling;
}

double roundMilliseconds(const QString &folder, const QString &round)
{
    QDir(round).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(VEPRA_PREPARE, {"--size", "1896x960", folder, round});
    if (!process.waitForFinished(processTimeout) || process.exitCode() != 0)
        qFatal("vepra-prepare failed: %s", process.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        qFatal("no scratch directory");
    const QString folder = scratch.filePath("DCIM");
    QDir().mkpath(folder);
    std::printf("Writing %d photos of %dx%d\n", photoCount, photoSize.width(), photoSize.height());
    writePhotos(folder);

    QList<double> filled;
    QList<double> stalls;
    QList<double> made;
    for (int i = 0; i < rounds; ++i) {
        const Filling filling = fill(folder);
        filled.append(filling.milliseconds);
        stalls.append(filling.longestStall);
        made.append(roundMilliseconds(folder, scratch.filePath("round")));
    }
    const double fillTime = median(filled);
    const double roundTime = median(made);
    std::printf("| Measurement | Value | Target |\n|---|---|---|\n");
    std::printf("| Window opened on %d photos to its last small copy / the round of them | %.3f "
                "(%.0f ms / %.0f ms) | <= 1 |\n",
                photoCount, fillTime / roundTime, fillTime, roundTime);
    std::printf("| The window's longest stall meanwhile | %.0f ms | < %.0f ms |\n",
                *std::max_element(stalls.begin(), stalls.end()), stallTarget);
    std::printf("medians of %d runs, the stall the longest of them\n", rounds);
    return 0;
}
