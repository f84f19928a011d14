// Measures what a host waits for when turning a camera's folder into a round: vepra-prepare on
// 16 photos of 12 megapixels for a 1920x1040 canvas, against decoding the same files in full
// one after another, as the game's import does; against libjpeg-turbo's own tools doing the
// least of the same work (the same reduced-size decode, then an encode) on every core; and
// against ImageMagick, the tool a host would otherwise use, on every core. All sides run in
// turn in one run, so the ratios hold on a shared machine where absolute times do not.
// Then what the companion's memory budget costs: its peak memory against the budget on those
// photos and on 16 HEICs of 24 megapixels, and its time against the same rounds with the budget
// out of the way, or against another build of it.

#include "fixtures.h"
#include "memorybudget.h"
#include "sizetext.h"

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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int photoCount = 16;
const QSize photoSize(4000, 3000);
const QSize heicSize(6000, 4000);
const QSize room(1920, 1040);
const int rounds = 7;
// A HEIC round takes seconds where a JPEG one takes a fraction of one.
const int heicRounds = 3;
const int processTimeout = 120000;
const qint64 megabyte = qint64(1) << 20;
// What the program holds besides the pictures the budget counts: the toolkit, the decoders'
// libraries and their threads' stacks.
const qint64 overBudget = 64 * megabyte;
// Far beyond what any round here needs, which leaves the budget out of the way.
const char unbounded[] = "1000000";

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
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

QString megapixels(const QSize &size)
{
    return QString::number(qint64(size.width()) * size.height() / 1000000);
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

// libheif's encoder spreads one picture over most cores and takes some 600 MB for it: a few at
// once keep every core busy without taking gigabytes.
void writeHeics(const QString &folder)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QList<int> seeds(photoCount);
    std::iota(seeds.begin(), seeds.end(), 1);
    QtConcurrent::blockingMap(&pool, seeds, [&folder](int seed) {
        const QString path = QString("%1/IMG_%2.heic").arg(folder).arg(seed);
        const QByteArray heic = VepraTest::heifEncoded(
                VepraTest::makePicture(heicSize, VepraTest::Pattern::PhotoLike, seed),
                VepraTest::HeifCodec::Hevc);
        if (heic.isEmpty() || !VepraTest::writeFile(path, heic))
            qFatal("cannot write %s", qPrintable(path));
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

// What a side's run gives: how long it took and, for a program run alone, the most memory it
// held at any time.
struct Run
{
    double elapsed = 0;
    qint64 peak = 0;
};

// Started and waited for here rather than through QProcess, since only the wait for this one
// child tells its own peak resident set.
Run runAlone(const QString &program, const QStringList &arguments)
{
    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.append(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (const int error = posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), environ))
        qFatal("cannot start %s: %s", qPrintable(program), std::strerror(error));
    // A program that hangs ends the run rather than holding it up for good.
    // Through the system call, since Debian 12's C library declares its wrapper without C
    // linkage.
    const int finished = int(syscall(SYS_pidfd_open, child, 0));
    if (finished < 0)
        qFatal("cannot watch %s: %s", qPrintable(program), std::strerror(errno));
    pollfd ready{finished, POLLIN, 0};
    int polled = 0;
    do {
        polled = poll(&ready, 1, processTimeout);
    } while (polled < 0 && errno == EINTR);
    if (polled != 1) {
        kill(child, SIGKILL);
        qFatal("%s did not finish within %d s", qPrintable(program), processTimeout / 1000);
    }
    close(finished);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            qFatal("cannot wait for %s: %s", qPrintable(program), std::strerror(errno));
    }
    const double elapsed = double(timer.nsecsElapsed());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed with status %d", qPrintable(program), status);
    // Linux counts it in kilobytes.
    return {elapsed, qint64(usage.ru_maxrss) * 1024};
}

Run prepareAlone(const QString &program, const QStringList &options, const QString &photos,
                 const QString &round)
{
    const Run run = runAlone(
            program, QStringList{"--size", sizeText(room)} + options + QStringList{photos, round});
    checkWritten(round, program);
    return run;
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
// measured against the first, each with its target, if it has one.
struct Side
{
    QString folder;
    std::function<Run(const QString &output)> run;
    QString measurement;
    double target = 0;
    bool strictly = false;
};

struct Timings
{
    QList<QList<double>> elapsed;
    QList<QList<double>> processorTimes;
    // The largest of each side's runs, the first one's too.
    QList<qint64> peaks;
    double mostLoad = 0;
};

// In turn, so that all sides see the same load on the machine; the first round warms the file
// cache and is not timed.
Timings alternate(const QList<Side> &sides, int rounds, const QTemporaryDir &work)
{
    Timings timings;
    timings.elapsed.resize(sides.size());
    timings.processorTimes.resize(sides.size());
    timings.peaks.resize(sides.size());
    for (int i = 0; i <= rounds; ++i) {
        for (qsizetype side = 0; side < sides.size(); ++side) {
            const Side &running = sides.at(side);
            const double processorTime = childrenProcessorTime();
            const Run run = running.run(work.filePath(QString("%1-%2").arg(running.folder).arg(i)));
            timings.peaks[side] = std::max(timings.peaks.at(side), run.peak);
            if (i > 0) {
                timings.elapsed[side].append(run.elapsed);
                timings.processorTimes[side].append(childrenProcessorTime() - processorTime);
            }
        }
        timings.mostLoad = std::max(timings.mostLoad, loadAverage());
    }
    return timings;
}

void printRatios(const QList<Side> &sides, const Timings &timings)
{
    const double first = median(timings.elapsed.first());
    for (qsizetype side = 1; side < sides.size(); ++side) {
        const Side &compared = sides.at(side);
        const double ratio = first / median(timings.elapsed.at(side));
        if (compared.target <= 0) {
            std::printf("| %s | %.3f | — | — |\n", qPrintable(compared.measurement), ratio);
            continue;
        }
        const bool met = compared.strictly ? ratio < compared.target : ratio <= compared.target;
        std::printf("| %s | %.3f | %s %.2f | %s |\n", qPrintable(compared.measurement), ratio,
                    compared.strictly ? "<" : "<=", compared.target, met ? "met" : "not met");
    }
}

void printPeak(const QString &round, qint64 peak, qint64 budget)
{
    const double ratio = double(peak) / double(budget);
    const double target = double(budget + overBudget) / double(budget);
    std::printf("| Peak memory of %s / the run's budget of %lld MB | %.3f | <= %.3f (%lld MB "
                "over) | %s |\n",
                qPrintable(round), budget / megabyte, ratio, target, overBudget / megabyte,
                peak <= budget + overBudget ? "met" : "not met");
}

// Each side's median time, with its processor time and its peak memory where they are known.
void printTimes(const QList<Side> &sides, const Timings &timings)
{
    for (qsizetype side = 0; side < sides.size(); ++side) {
        std::printf("%s %.0f ms", qPrintable(sides.at(side).folder),
                    median(timings.elapsed.at(side)) / 1e6);
        QStringList details;
        if (const double processorTime = median(timings.processorTimes.at(side)); processorTime > 0)
            details.append(QString("processor %1 ms").arg(qRound64(processorTime / 1e6)));
        if (const qint64 peak = timings.peaks.at(side); peak > 0)
            details.append(QString("peak %1 MB").arg(peak / megabyte));
        if (!details.isEmpty())
            std::printf(" (%s)", qPrintable(details.join(", ")));
        std::printf(", ");
    }
}

void printBudgetTimes(const QList<Side> &sides, const Timings &timings, int rounds)
{
    printTimes(sides, timings);
    std::printf("medians of %d, peaks the largest of %d runs; load average up to %.1f\n", rounds,
                rounds + 1, timings.mostLoad);
}

double elapsedOnAllCores(const QStringList &paths, const QString &output,
                         void (*job)(const Tools &, const QString &, const QString &),
                         const Tools &tools)
{
    return runOnAllCores(paths, output,
                         [&](const QString &photo, const QString &out) { job(tools, photo, out); });
}

QString roundText(const QString &format, const QSize &size)
{
    return QString("vepra-prepare, %1 %2 of %3 MP into %4")
            .arg(photoCount)
            .arg(format, megapixels(size), sizeText(room));
}

// The round with the machine's budget against the same with the budget out of the way and, if
// one is named, against another build, which may not have the option.
QList<Side> budgetSides(const QString &name, const QString &photos, const QString &round,
                        const QString &baseline)
{
    QList<Side> sides;
    sides.append({name,
                  [photos](const QString &output) {
                      return prepareAlone(VEPRA_PREPARE, {}, photos, output);
                  },
                  QString()});
    sides.append({name + "-unbounded",
                  [photos](const QString &output) {
                      return prepareAlone(VEPRA_PREPARE, {"--memory", unbounded}, photos, output);
                  },
                  QString("%1 with the machine's budget / with --memory %2").arg(round, unbounded),
                  1.1});
    if (!baseline.isEmpty()) {
        sides.append({name + "-baseline",
                      [photos, baseline](const QString &output) {
                          return prepareAlone(baseline, {}, photos, output);
                      },
                      QString("%1 / the same by %2").arg(round, baseline)});
    }
    return sides;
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
    const QString companion = roundText("JPEGs", photoSize);
    QList<Side> sides;
    sides.append(
            {"prepare",
             [&](const QString &output) { return prepareAlone(VEPRA_PREPARE, {}, photos, output); },
             QString()});
    sides.append({"decode", [&](const QString &) { return Run{decodeInFull(paths)}; },
                  companion + " / full decode one by one", 0.35});
    if (!tools.djpeg.isEmpty() && !tools.cjpeg.isEmpty()) {
        sides.append({"djpeg",
                      [&](const QString &output) {
                          return Run{elapsedOnAllCores(paths, output, decodeAndEncode, tools)};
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
                          return Run{elapsedOnAllCores(paths, output, convertPhoto, tools)};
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

    const Timings timings = alternate(sides, rounds, work);

    // The budget's rounds after the others, since encoding the HEICs keeps every core busy for
    // a while.
    const qint64 budget = MemoryBudget::forMachine(cores);
    const QString baseline = qEnvironmentVariable("VEPRA_PREPARE_BASELINE");
    if (!baseline.isEmpty() && !QFileInfo(baseline).isExecutable())
        qFatal("VEPRA_PREPARE_BASELINE names no program: %s", qPrintable(baseline));
    const QList<Side> jpegSides = budgetSides("jpeg", photos, companion, baseline);
    const Timings jpegTimings = alternate(jpegSides, rounds, work);
    const QString heics = work.filePath("heics");
    QDir().mkpath(heics);
    std::printf("Writing %d HEICs of %dx%d\n", photoCount, heicSize.width(), heicSize.height());
    std::fflush(stdout);
    writeHeics(heics);
    const QString heicRound = roundText("HEICs", heicSize);
    const QList<Side> heicSides = budgetSides("heic", heics, heicRound, baseline);
    const Timings heicTimings = alternate(heicSides, heicRounds, work);

    std::printf("\n| Measurement | Ratio | Target | Met |\n| --- | ---: | ---: | --- |\n");
    printRatios(sides, timings);
    printRatios(jpegSides, jpegTimings);
    printPeak(companion, jpegTimings.peaks.first(), budget);
    printRatios(heicSides, heicTimings);
    printPeak(heicRound, heicTimings.peaks.first(), budget);
    std::printf("\n");
    printTimes(sides, timings);
    std::printf("medians of %d; load average %.1f before, up to %.1f with this run's own work\n",
                rounds, loadBefore, timings.mostLoad);
    printBudgetTimes(jpegSides, jpegTimings, rounds);
    printBudgetTimes(heicSides, heicTimings, heicRounds);
    return 0;
}
