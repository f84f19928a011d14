// Measures what a host waits for when turning a camera's folder into a round: vepra-prepare on
// 16 photos of 12 megapixels for a 1920x1040 canvas, against decoding the same files in full
// one after another, as the game's import does; against libjpeg-turbo's own tools doing the
// least of the same work (the same reduced-size decode, then an encode) on every core; and
// against ImageMagick, the tool a host would otherwise use, on every core. All sides run in
// turn in one run, so the ratios hold on a shared machine where absolute times do not.

#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <sys/resource.h>

namespace {

const int photoCount = 16;
const QSize photoSize(4000, 3000);
const QSize room(1920, 1040);
const int rounds = 7;
const int processTimeout = 120000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString sizeText(const QSize &size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// The one-minute load average, which tells how busy the shared machine was around a figure.
double loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

// The processor time of the programs started and finished so far, which the machine's load
// stretches far less than the time they take.
double childrenProcessorTime()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto nanoseconds = [](const timeval &time) {
        return double(time.tv_sec) * 1e9 + double(time.tv_usec) * 1e3;
    };
    return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

QStringList writePhotos(const QString &folder)
{
    QList<int> seeds(photoCount);
    std::iota(seeds.begin(), seeds.end(), 1);
    return QtConcurrent::blockingMapped(seeds, [&folder](int seed) {
        const QString path = QString("%1/IMG_%2.jpg").arg(folder).arg(seed);
        if (!VepraTest::writePicture(
                    path, VepraTest::makePicture(photoSize, VepraTest::Pattern::PhotoLike, seed),
                    90))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    });
}

void checkFinished(QProcess &process, const QString &program)
{
    if (!process.waitForFinished(processTimeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), qPrintable(process.readAllStandardError()));
}

void checkWritten(const QString &folder, const QString &program)
{
    const QFileInfoList written = QDir(folder).entryInfoList(QDir::Files);
    const bool complete = written.size() == photoCount
            && std::all_of(written.cbegin(), written.cend(),
                           [](const QFileInfo &file) { return file.size() > 0; });
    if (!complete)
        qFatal("%s wrote %lld pictures", qPrintable(program), qlonglong(written.size()));
}

double decodeInFull(const QStringList &paths)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        if (QImage(path).size() != photoSize)
            qFatal("cannot decode %s", qPrintable(path));
    }
    return double(timer.nsecsElapsed());
}

double prepareRound(const QString &photos, const QString &round)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(VEPRA_PREPARE, {"--size", sizeText(room), photos, round});
    checkFinished(process, "vepra-prepare");
    const double elapsed = double(timer.nsecsElapsed());
    checkWritten(round, "vepra-prepare");
    return elapsed;
}

// One job a photo, as many at once as there are cores, each writing into the folder.
using PhotoJob = std::function<void(const QString &photo, const QString &output)>;

double runOnAllCores(const QStringList &paths, const QString &folder, const PhotoJob &job)
{
    QDir().mkpath(folder);
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, paths, [&](const QString &photo) {
        job(photo, QDir(folder).filePath(QFileInfo(photo).fileName()));
    });
    return double(timer.nsecsElapsed());
}

// The toolkit's JPEG decoder reduces by the smallest of libjpeg's eighths that still covers the
// room, so that the tools are given the same: how many eighths.
int eighths()
{
    const QSize fitted = photoSize.scaled(room, Qt::KeepAspectRatio);
    for (int count = 1; count < 8; ++count) {
        const QSize decoded((photoSize.width() * count + 7) / 8,
                            (photoSize.height() * count + 7) / 8);
        if (decoded.width() >= fitted.width() && decoded.height() >= fitted.height())
            return count;
    }
    return 8;
}

struct Tools
{
    QString djpeg;
    QString cjpeg;
    QString convert;
};

void decodeAndEncode(const Tools &tools, const QString &photo, const QString &output)
{
    QProcess decoder;
    QProcess encoder;
    decoder.setStandardOutputProcess(&encoder);
    encoder.setStandardOutputFile(output);
    decoder.start(tools.djpeg, {"-scale", QString("%1/8").arg(eighths()), photo});
    encoder.start(tools.cjpeg, {"-quality", "90"});
    checkFinished(decoder, "djpeg");
    checkFinished(encoder, "cjpeg");
}

void convertPhoto(const Tools &tools, const QString &photo, const QString &output)
{
    QProcess convert;
    // One photo to a core already keeps every core busy; its own threads on top would only
    // contend for them, and run a little slower.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MAGICK_THREAD_LIMIT", "1");
    convert.setProcessEnvironment(environment);
    convert.start(tools.convert,
                  {photo, "-auto-orient", "-resize", sizeText(room), "-quality", "90", output});
    checkFinished(convert, "convert");
}

// A side of the comparison, timed once a round into a folder of its own. The others are
// measured against the first, each with its target.
struct Side
{
    QString folder;
    std::function<double(const QString &output)> run;
    QString measurement;
    double target = 0;
    bool strictly = false;
};

double elapsedOnAllCores(const QStringList &paths, const QString &output,
                         void (*job)(const Tools &, const QString &, const QString &),
                         const Tools &tools)
{
    return runOnAllCores(paths, output,
                         [&](const QString &photo, const QString &out) { job(tools, photo, out); });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Before the photos are written, which keeps every core busy for a while.
    const double loadBefore = loadAverage();
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no temporary directory");
    const QString photos = work.filePath("photos");
    QDir().mkpath(photos);
    std::printf("Writing %d photos of %dx%d\n", photoCount, photoSize.width(), photoSize.height());
    std::fflush(stdout);
    const QStringList paths = writePhotos(photos);

    const Tools tools{QStandardPaths::findExecutable("djpeg"),
                      QStandardPaths::findExecutable("cjpeg"),
                      QStandardPaths::findExecutable("convert")};
    const int cores = QThread::idealThreadCount();
    const QString companion = QString("vepra-prepare, %1 JPEGs of %2 MP into %3")
                                      .arg(photoCount)
                                      .arg(qint64(photoSize.width()) * photoSize.height() / 1000000)
                                      .arg(sizeText(room));
    QList<Side> sides;
    sides.append({"prepare", [&](const QString &output) { return prepareRound(photos, output); },
                  QString()});
    sides.append({"decode", [&](const QString &) { return decodeInFull(paths); },
                  companion + " / full decode one by one", 0.35});
    if (!tools.djpeg.isEmpty() && !tools.cjpeg.isEmpty()) {
        sides.append({"djpeg",
                      [&](const QString &output) {
                          return elapsedOnAllCores(paths, output, decodeAndEncode, tools);
                      },
                      QString("%1 / djpeg -scale %2/8 into cjpeg -quality 90, a pair a photo "
                              "on %3 cores")
                              .arg(companion)
                              .arg(eighths())
                              .arg(cores),
                      1.3});
    } else {
        std::printf("djpeg or cjpeg not found (Debian's libjpeg-turbo-progs): the comparison "
                    "with libjpeg-turbo's tools is skipped\n");
    }
    if (!tools.convert.isEmpty()) {
        sides.append({"convert",
                      [&](const QString &output) {
                          return elapsedOnAllCores(paths, output, convertPhoto, tools);
                      },
                      QString("%1 / convert -auto-orient -resize %2 -quality 90, one a photo on "
                              "%3 cores")
                              .arg(companion, sizeText(room))
                              .arg(cores),
                      1.0, true});
    } else {
        std::printf("convert not found (Debian's imagemagick): the comparison with ImageMagick "
                    "is skipped\n");
    }

    // In turn, so that all sides see the same load on the machine; the first round warms the
    // file cache and is not counted.
    QList<QList<double>> times(sides.size());
    QList<QList<double>> processorTimes(sides.size());
    double mostLoad = 0;
    for (int i = 0; i <= rounds; ++i) {
        for (qsizetype side = 0; side < sides.size(); ++side) {
            const Side &running = sides.at(side);
            const double processorTime = childrenProcessorTime();
            const double elapsed
                    = running.run(work.filePath(QString("%1-%2").arg(running.folder).arg(i)));
            if (i > 0) {
                times[side].append(elapsed);
                processorTimes[side].append(childrenProcessorTime() - processorTime);
            }
        }
        mostLoad = std::max(mostLoad, loadAverage());
    }

    const double prepared = median(times.first());
    std::printf("\n| Measurement | Ratio | Target | Met |\n| --- | ---: | ---: | --- |\n");
    for (qsizetype side = 1; side < sides.size(); ++side) {
        const Side &compared = sides.at(side);
        const double ratio = prepared / median(times.at(side));
        const bool met = compared.strictly ? ratio < compared.target : ratio <= compared.target;
        std::printf("| %s | %.3f | %s %.2f | %s |\n", qPrintable(compared.measurement), ratio,
                    compared.strictly ? "<" : "<=", compared.target, met ? "met" : "not met");
    }
    std::printf("\n");
    for (qsizetype side = 0; side < sides.size(); ++side) {
        std::printf("%s %.0f ms", qPrintable(sides.at(side).folder), median(times.at(side)) / 1e6);
        if (const double processorTime = median(processorTimes.at(side)); processorTime > 0)
            std::printf(" (processor %.0f ms)", processorTime / 1e6);
        std::printf(", ");
    }
    std::printf("medians of %d; load average %.1f before, up to %.1f with this run's own work\n",
                rounds, loadBefore, mostLoad);
    return 0;
}
