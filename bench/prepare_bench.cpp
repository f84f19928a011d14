// Measures what a host waits for when turning a phone's photos into a round, and what the
// round looks like: first vepra-prepare's start on an empty folder, then vepra-prepare on 16 and on
// 64 phone-sized JPEGs (12 and 24 megapixels, every fourth stored on its side and turned upright by
// its EXIF orientation), fitted to 1920x1080 and to 1280x720, against the floor, libjpeg-turbo's
// own tools doing the least of the same work (the same reduced-size decode, then an encode), on
// every core and pinned to two; against vipsthumbnail and ImageMagick, each reducing its decode as
// far as it can (ImageMagick told the fit by -define jpeg:size), on every core; with each side's
// processor time, its pictures' likeness (SSIM over red, green and blue against a Lanczos fit of
// the full decode) and their bytes. All sides run in turn in one run, so the ratios hold on a
// shared machine where absolute times do not. Then what the companion's memory budget costs: its
// peak memory against the budget on those photos and on 16 HEICs of 24 megapixels, and its time
// against the same rounds with the budget out of the way, or against another build of it; and
// its processor time on those HEICs against libheif's heif-convert decoding each into a JPEG.

#include "fixtures.h"
#include "jpegdecoder.h"
#include "memorybudget.h"
#include "picturefit.h"
#include "sizetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int photoCount = 16;
const int manyPhotoCount = 64;
// The two sizes phones take photos at, in turn.
const QSize phoneSizes[] = {QSize(4032, 3024), QSize(6000, 4000)};
const QSize rooms[] = {QSize(1920, 1080), QSize(1280, 720)};
const QSize heicSize(6000, 4000);
const int rounds = 5;
// A HEIC round takes seconds where a JPEG one takes a fraction of one.
const int heicRounds = 3;
// A start takes milliseconds, as long as the machine's noise.
const int startRounds = 50;
const int pinnedCores = 2;
const char quality[] = "90";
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

// The cores this process may run on; threads and programs started from here inherit them.
cpu_set_t currentCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        qFatal("cannot read the cores this process runs on: %s", std::strerror(errno));
    return cores;
}

void runOn(const cpu_set_t &cores)
{
    if (sched_setaffinity(0, sizeof cores, &cores) != 0)
        qFatal("cannot pin this process to its cores: %s", std::strerror(errno));
}

// The first of the cores given, as taskset -c would pin to them.
cpu_set_t firstCores(const cpu_set_t &all, int count)
{
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int core = 0; core < CPU_SETSIZE && CPU_COUNT(&first) < count; ++core) {
        if (CPU_ISSET(core, &all))
            CPU_SET(core, &first);
    }
    return first;
}

struct Photo
{
    QString path;
    QSize stored;
    bool turned = false;

    QSize upright() const { return turned ? stored.transposed() : stored; }
    // The size the companion fits it to in the room, before its trim.
    QSize fitted(const QSize &room) const { return PictureFit(room, false).scaledSize(upright()); }
    // The same in the stored orientation, as a decoder reduces it.
    QSize fittedStored(const QSize &room) const
    {
        return turned ? fitted(room).transposed() : fitted(room);
    }
    // The eighth of libjpeg's decode the companion takes.
    int eighths(const QSize &room) const
    {
        return JpegDecoder::eighthsFor(stored, fittedStored(room));
    }
};

// Photos 1 to 16 of the 64 are the smaller round's, each in both folders under one name.
QList<Photo> writePhotos(const QString &many, const QString &few)
{
    QList<int> seeds(manyPhotoCount);
    std::iota(seeds.begin(), seeds.end(), 1);
    // Every core, each with a whole photo of up to 96 MB being drawn.
    const QList<Photo> photos = QtConcurrent::blockingMapped(seeds, [&many](int seed) {
        Photo photo{QString("%1/IMG_%2.jpg").arg(many).arg(seed),
                    phoneSizes[seed % std::size(phoneSizes)], seed % 4 == 3};
        const QImage picture
                = VepraTest::makePicture(photo.stored, VepraTest::Pattern::PhotoLike, seed);
        if (!VepraTest::writeFile(photo.path,
                                  VepraTest::jpegWithOrientation(picture, photo.turned ? 6 : 1)))
            qFatal("cannot write %s", qPrintable(photo.path));
        return photo;
    });
    for (const Photo &photo : photos.first(photoCount)) {
        const QString link = QDir(few).filePath(QFileInfo(photo.path).fileName());
        if (::link(QFile::encodeName(photo.path).constData(), QFile::encodeName(link).constData())
            != 0)
            qFatal("cannot link %s: %s", qPrintable(link), std::strerror(errno));
    }
    return photos;
}

// libheif's encoder spreads one picture over most cores and takes some 600 MB for it: a few at
// once keep every core busy without taking gigabytes.
QList<Photo> writeHeics(const QString &folder)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QList<int> seeds(photoCount);
    std::iota(seeds.begin(), seeds.end(), 1);
    return QtConcurrent::blockingMapped(&pool, seeds, [&folder](int seed) {
        const Photo photo{QString("%1/IMG_%2.heic").arg(folder).arg(seed), heicSize};
        const QByteArray heic = VepraTest::heifEncoded(
                VepraTest::makePicture(heicSize, VepraTest::Pattern::PhotoLike, seed),
                VepraTest::HeifCodec::Hevc);
        if (heic.isEmpty() || !VepraTest::writeFile(photo.path, heic))
            qFatal("cannot write %s", qPrintable(photo.path));
        return photo;
    });
}

void checkFinished(QProcess &process, const QString &program)
{
    if (!process.waitForFinished(processTimeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), qPrintable(process.readAllStandardError()));
}

// Only pictures count: a baseline from before --no-answer-sheet writes its answer sheet too.
void checkWritten(const QString &folder, qsizetype count, const QString &program)
{
    const QFileInfoList written = QDir(folder).entryInfoList({"*.jpg", "*.png"}, QDir::Files);
    const bool complete = written.size() == count
            && std::all_of(written.cbegin(), written.cend(),
                           [](const QFileInfo &file) { return file.size() > 0; });
    if (!complete)
        qFatal("%s wrote %lld pictures", qPrintable(program), qlonglong(written.size()));
}

// What a side's run gives: how long it took and, where it is measured, the most memory the
// program held at any time.
struct Run
{
    double elapsed = 0;
    qint64 peak = 0;
};

double decodeInFull(const QList<Photo> &photos)
{
    QElapsedTimer timer;
    timer.start();
    for (const Photo &photo : photos) {
        if (QImage(photo.path).size() != photo.stored)
            qFatal("cannot decode %s", qPrintable(photo.path));
    }
    return double(timer.nsecsElapsed());
}

// What the program wrote, to tell why it failed.
QByteArray logged(const QString &log)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll().right(4096) : QByteArray();
}

// Started and waited for here, as it is timed alone. What it writes goes to the log, out of the
// table's way.
Run runAlone(const QString &program, const QStringList &arguments, const QString &log,
             int expectedStatus = 0)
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
    const QByteArray logName = QFile::encodeName(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int error = posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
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
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            qFatal("cannot wait for %s: %s", qPrintable(program), std::strerror(errno));
    }
    const double elapsed = double(timer.nsecsElapsed());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus)
        qFatal("%s failed with status %d:\n%s", qPrintable(program), status,
               logged(log).constData());
    return {elapsed};
}

// The program's run with its peak resident set, as GNU time tells it. A program started from
// here could not tell it itself: spawned without a copy of this process's memory, the child
// takes over its peak along with it, and this process holds gigabytes of photos at times.
Run runMeasured(const QString &program, const QStringList &arguments, const QString &log)
{
    const QString peakFile = log + ".peak";
    Run run = runAlone(QStandardPaths::findExecutable("time"),
                       QStringList{"-f", "%M", "-o", peakFile, program} + arguments, log);
    QFile peak(peakFile);
    peak.open(QIODevice::ReadOnly);
    bool read = false;
    // In kilobytes.
    run.peak = peak.readAll().trimmed().toLongLong(&read) * 1024;
    if (!read)
        qFatal("GNU time did not tell the peak of %s", qPrintable(program));
    return run;
}

// Measured, the round's peak memory comes with its time.
Run prepareAlone(const QString &program, const QStringList &options, const QSize &room,
                 const QString &photos, qsizetype count, const QString &round, bool measured)
{
    // No peer writes an answer sheet beside its pictures; a baseline from before it has none.
    const QStringList sheet = program == QLatin1String(VEPRA_PREPARE)
            ? QStringList("--no-answer-sheet")
            : QStringList();
    const QStringList arguments
            = QStringList{"--size", sizeText(room)} + sheet + options + QStringList{photos, round};
    const Run run = measured ? runMeasured(program, arguments, round + ".log")
                             : runAlone(program, arguments, round + ".log");
    checkWritten(round, count, program);
    return run;
}

// One job a photo, as many at once as there are cores to run on, each writing into the folder.
using PhotoJob = std::function<void(const Photo &photo, const QString &output)>;

Run runOnCores(const QList<Photo> &photos, const QString &folder, const PhotoJob &job)
{
    QDir().mkpath(folder);
    // Made here, so that its threads run where this one may.
    QThreadPool pool;
    const cpu_set_t cores = currentCores();
    pool.setMaxThreadCount(CPU_COUNT(&cores));
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, photos, [&](const Photo &photo) {
        job(photo, QDir(folder).filePath(QFileInfo(photo.path).fileName()));
    });
    return {double(timer.nsecsElapsed())};
}

// The peers as Debian installs them; ImageMagick by its own versioned name before convert,
// which the alternatives may give to GraphicsMagick.
struct Tools
{
    QString djpeg = QStandardPaths::findExecutable("djpeg");
    QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    QString vipsthumbnail = QStandardPaths::findExecutable("vipsthumbnail");
    QString magick = firstFound({"magick", "convert-im6.q16", "convert"});
    QString heifConvert = QStandardPaths::findExecutable("heif-convert");

    static QString firstFound(const QStringList &names)
    {
        for (const QString &name : names) {
            if (const QString found = QStandardPaths::findExecutable(name); !found.isEmpty())
                return found;
        }
        return QString();
    }
};

// One thread a program: one photo to a core already keeps every core busy, and threads of
// their own on top would only contend for them.
QProcessEnvironment singleThreaded()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MAGICK_THREAD_LIMIT", "1");
    environment.insert("VIPS_CONCURRENCY", "1");
    return environment;
}

void decodeAndEncode(const Tools &tools, const QSize &room, const Photo &photo,
                     const QString &output)
{
    QProcess decoder;
    QProcess encoder;
    decoder.setStandardOutputProcess(&encoder);
    encoder.setStandardOutputFile(output);
    decoder.start(tools.djpeg, {"-scale", QString("%1/8").arg(photo.eighths(room)), photo.path});
    encoder.start(tools.cjpeg, {"-quality", quality});
    checkFinished(decoder, "djpeg");
    checkFinished(encoder, "cjpeg");
}

void thumbnail(const Tools &tools, const QSize &room, const Photo &photo, const QString &output)
{
    QProcess vips;
    vips.setProcessEnvironment(singleThreaded());
    vips.start(
            tools.vipsthumbnail,
            {photo.path, "--size", sizeText(room), "-o", QString("%1[Q=%2]").arg(output, quality)});
    checkFinished(vips, "vipsthumbnail");
}

// Told the size to decode at, it reduces the decode as libjpeg allows it: by a whole factor.
void convertPhoto(const Tools &tools, const QSize &room, const Photo &photo, const QString &output)
{
    QProcess convert;
    convert.setProcessEnvironment(singleThreaded());
    convert.start(tools.magick,
                  {"-define", "jpeg:size=" + sizeText(photo.fittedStored(room)), photo.path,
                   "-auto-orient", "-resize", sizeText(room), "-quality", quality, output});
    checkFinished(convert, "convert");
}

// libheif's own decode of the whole picture into a JPEG, which it names by its suffix.
void convertHeic(const Tools &tools, const Photo &photo, const QString &output)
{
    const QFileInfo written(output);
    QProcess convert;
    convert.start(tools.heifConvert,
                  {"--quiet", "-q", quality, photo.path,
                   written.dir().filePath(written.completeBaseName() + ".jpg")});
    checkFinished(convert, "heif-convert");
}

// A side of a comparison, timed once a round into a folder of its own.
struct Side
{
    QString name;
    std::function<Run(const QString &output)> run;
};

// The companion's start on an empty folder, which it refuses, against its start that only
// prints its version, what it loads and sets up before it lists a file, and against another
// build's start on the folder, if one is named.
QList<Side> startSides(const QTemporaryDir &work, const QString &baseline)
{
    const QString empty = work.filePath("empty");
    QDir().mkpath(empty);
    const QString log = work.filePath("start.log");
    const auto onEmptyFolder = [=, &work](const QString &program) {
        return [=, &work](const QString &) {
            const int refused = 2;
            return runAlone(program, {"--size", sizeText(rooms[0]), empty, work.filePath("none")},
                            log, refused);
        };
    };
    QList<Side> sides{{"empty folder", onEmptyFolder(VEPRA_PREPARE)},
                      {"--version", [log](const QString &) {
                           return runAlone(VEPRA_PREPARE, {"--version"}, log);
                       }}};
    if (!baseline.isEmpty())
        sides.append({"baseline on the empty folder", onEmptyFolder(baseline)});
    return sides;
}

struct Timings
{
    QList<QList<double>> elapsed;
    QList<QList<double>> processorTimes;
    // The largest of each side's runs, the first one's too.
    QList<qint64> peaks;
    // Where each side's last round wrote its pictures.
    QStringList lastOutputs;
    double loadBefore = 0;
    double mostLoad = 0;

    double medianElapsed(qsizetype side) const { return median(elapsed.at(side)); }
    double medianProcessorTime(qsizetype side) const { return median(processorTimes.at(side)); }
};

// In turn, so that all sides see the same load on the machine; the first round warms the file
// cache and is not timed. Only the last round's pictures are kept.
Timings alternate(const QString &name, const QList<Side> &sides, int rounds,
                  const QTemporaryDir &work)
{
    Timings timings;
    timings.elapsed.resize(sides.size());
    timings.processorTimes.resize(sides.size());
    timings.peaks.resize(sides.size());
    timings.lastOutputs.resize(sides.size());
    timings.loadBefore = loadAverage();
    for (int i = 0; i <= rounds; ++i) {
        for (qsizetype side = 0; side < sides.size(); ++side) {
            const QString output
                    = work.filePath(QString("%1-%2-%3").arg(name, sides.at(side).name).arg(i));
            const double processorTime = childrenProcessorTime();
            const Run run = sides.at(side).run(output);
            timings.peaks[side] = std::max(timings.peaks.at(side), run.peak);
            if (i > 0) {
                timings.elapsed[side].append(run.elapsed);
                timings.processorTimes[side].append(childrenProcessorTime() - processorTime);
            }
            if (i < rounds)
                QDir(output).removeRecursively();
            else
                timings.lastOutputs[side] = output;
        }
        timings.mostLoad = std::max(timings.mostLoad, loadAverage());
    }
    return timings;
}

// A row of the table: the ratio, with its target if it has one.
QString targetRow(const QString &measurement, double ratio, const char *comparison, double target,
                  int decimals = 3)
{
    if (target <= 0)
        return QString("| %1 | %2 | — | — |").arg(measurement).arg(ratio, 0, 'f', decimals);
    const bool met = std::strcmp(comparison, ">=") == 0 ? ratio >= target : ratio <= target;
    return QString("| %1 | %2 | %3 %4 | %5 |")
            .arg(measurement)
            .arg(ratio, 0, 'f', decimals)
            .arg(comparison)
            .arg(target, 0, 'f', 2)
            .arg(met ? "met" : "not met");
}

QString peakRow(const QString &round, qint64 peak, qint64 budget)
{
    const double target = double(budget + overBudget) / double(budget);
    return targetRow(QString("Peak memory of %1 / the run's budget of %2 MB (%3 MB over allowed)")
                             .arg(round)
                             .arg(budget / megabyte)
                             .arg(overBudget / megabyte),
                     double(peak) / double(budget), "<=", target);
}

// To the millisecond, or to a tenth of one for a time of a few.
QString milliseconds(double nanoseconds)
{
    const double value = nanoseconds / 1e6;
    return QString::number(value, 'f', value < 100 ? 1 : 0);
}

// Each side's median time, with its processor time and its peak memory where they are known.
QString timesText(const QString &title, const QList<Side> &sides, const Timings &timings,
                  int rounds)
{
    QStringList times;
    for (qsizetype side = 0; side < sides.size(); ++side) {
        QString text = QString("%1 %2 ms")
                               .arg(sides.at(side).name)
                               .arg(milliseconds(timings.medianElapsed(side)));
        QStringList details;
        if (const double processorTime = timings.medianProcessorTime(side); processorTime > 0)
            details.append(QString("processor %1 ms").arg(milliseconds(processorTime)));
        if (const qint64 peak = timings.peaks.at(side); peak > 0)
            details.append(QString("peak %1 MB").arg(peak / megabyte));
        if (!details.isEmpty())
            text += QString(" (%1)").arg(details.join(", "));
        times.append(text);
    }
    return QString("%1: %2; medians of %3, load average %4 before, up to %5")
            .arg(title, times.join(", "))
            .arg(rounds)
            .arg(timings.loadBefore, 0, 'f', 1)
            .arg(timings.mostLoad, 0, 'f', 1);
}

// Lanczos-3 weights for each pixel of a line resampled from one length to another, the kernel
// widened by the reduction so that every pixel of the source counts.
struct Taps
{
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> lanczosTaps(int from, int to)
{
    const double scale = double(from) / double(to);
    const double width = std::max(scale, 1.0);
    const auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int out = 0; out < to; ++out) {
        const double centre = (out + 0.5) * scale;
        Taps &line = taps[size_t(out)];
        line.first = int(std::floor(centre - 3 * width));
        const int last = int(std::ceil(centre + 3 * width));
        double sum = 0;
        for (int in = line.first; in <= last; ++in) {
            const double x = (in + 0.5 - centre) / width;
            const double weight = std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
            line.weights.push_back(float(weight));
            sum += weight;
        }
        for (float &weight : line.weights)
            weight = float(weight / sum);
    }
    return taps;
}

// The picture, in eight-bit RGB, resampled by Lanczos-3 in each direction; the edges repeat.
QImage lanczosFit(const QImage &source, const QSize &size)
{
    const int channels = 3;
    const std::vector<Taps> across = lanczosTaps(source.width(), size.width());
    const std::vector<Taps> down = lanczosTaps(source.height(), size.height());
    std::vector<float> rows(size_t(size.width()) * size_t(source.height()) * channels);
    for (int y = 0; y < source.height(); ++y) {
        const uchar *line = source.constScanLine(y);
        float *row = rows.data() + size_t(y) * size_t(size.width()) * channels;
        for (int x = 0; x < size.width(); ++x) {
            const Taps &taps = across[size_t(x)];
            float sum[channels] = {};
            for (size_t i = 0; i < taps.weights.size(); ++i) {
                const int in = std::clamp(taps.first + int(i), 0, source.width() - 1);
                for (int c = 0; c < channels; ++c)
                    sum[c] += taps.weights[i] * line[in * channels + c];
            }
            std::copy(sum, sum + channels, row + size_t(x) * channels);
        }
    }
    QImage fitted(size, QImage::Format_RGB888);
    const size_t rowLength = size_t(size.width()) * channels;
    std::vector<float> sum(rowLength);
    for (int y = 0; y < size.height(); ++y) {
        const Taps &taps = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t i = 0; i < taps.weights.size(); ++i) {
            const int in = std::clamp(taps.first + int(i), 0, source.height() - 1);
            const float *row = rows.data() + size_t(in) * rowLength;
            for (size_t at = 0; at < rowLength; ++at)
                sum[at] += taps.weights[i] * row[at];
        }
        uchar *line = fitted.scanLine(y);
        for (size_t at = 0; at < rowLength; ++at)
            line[at] = uchar(std::clamp(std::lround(sum[at]), 0L, 255L));
    }
    return fitted;
}

// One channel of eight-bit RGB pictures as numbers.
std::vector<float> channel(const QImage &picture, int c)
{
    std::vector<float> values;
    values.reserve(size_t(picture.width()) * size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            values.push_back(line[x * 3 + c]);
    }
    return values;
}

// The plane blurred by the 11-tap Gaussian of sigma 1.5 over the windows that lie wholly
// inside it.
std::vector<float> windowed(const std::vector<float> &plane, int width, int height)
{
    const int taps = 11;
    float kernel[taps];
    float total = 0;
    for (int i = 0; i < taps; ++i) {
        kernel[i] = float(std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5)));
        total += kernel[i];
    }
    for (float &weight : kernel)
        weight /= total;
    const int across = width - taps + 1;
    const int down = height - taps + 1;
    std::vector<float> rows(size_t(across) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < across; ++x) {
            float sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += kernel[i] * plane[size_t(y) * size_t(width) + size_t(x + i)];
            rows[size_t(y) * size_t(across) + size_t(x)] = sum;
        }
    }
    std::vector<float> blurred(size_t(across) * size_t(down));
    for (int y = 0; y < down; ++y) {
        for (int x = 0; x < across; ++x) {
            float sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += kernel[i] * rows[size_t(y + i) * size_t(across) + size_t(x)];
            blurred[size_t(y) * size_t(across) + size_t(x)] = sum;
        }
    }
    return blurred;
}

// The structural similarity of two pictures of one size, as Wang, Bovik, Sheikh and
// Simoncelli define it, for each of red, green and blue, and their mean.
double ssim(const QImage &picture, const QImage &reference)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB888);
    const QImage b = reference.convertToFormat(QImage::Format_RGB888);
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> x = channel(a, c);
        const std::vector<float> y = channel(b, c);
        std::vector<float> xx(x.size()), yy(x.size()), xy(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            xx[i] = x[i] * x[i];
            yy[i] = y[i] * y[i];
            xy[i] = x[i] * y[i];
        }
        const int width = a.width();
        const int height = a.height();
        const std::vector<float> mx = windowed(x, width, height);
        const std::vector<float> my = windowed(y, width, height);
        const std::vector<float> mxx = windowed(xx, width, height);
        const std::vector<float> myy = windowed(yy, width, height);
        const std::vector<float> mxy = windowed(xy, width, height);
        double total = 0;
        for (size_t i = 0; i < mx.size(); ++i) {
            const double vx = mxx[i] - double(mx[i]) * mx[i];
            const double vy = myy[i] - double(my[i]) * my[i];
            const double cov = mxy[i] - double(mx[i]) * my[i];
            total += (2 * double(mx[i]) * my[i] + c1) * (2 * cov + c2)
                    / ((double(mx[i]) * mx[i] + double(my[i]) * my[i] + c1) * (vx + vy + c2));
        }
        sum += total / double(mx.size());
    }
    return sum / 3;
}

// What a side's pictures of a round are like: their mean likeness and their bytes.
struct Likeness
{
    double ssim = 0;
    qint64 bytes = 0;
};

// The photo a picture was made from: the companion puts the round's number before the name.
QString sourceName(const QString &written, bool numbered)
{
    const QString name = numbered ? written.section('-', 1) : written;
    return QFileInfo(name).completeBaseName() + ".jpg";
}

// Each side's pictures against the Lanczos fit of the full decode, upright, to the size the
// side wrote; the companion's pictures are trimmed from the fit as it trims them.
QList<Likeness> likeness(const QList<Photo> &photos, const QSize &room, const QStringList &outputs,
                         qsizetype numbered)
{
    struct Score
    {
        QList<double> ssim;
        QList<qint64> bytes;
    };
    // A full decode and its fits at once for a few photos, at up to a few hundred MB each.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<Score> scores = QtConcurrent::blockingMapped(
            &pool, photos, [&](const Photo &photo) {
                QImageReader reader(photo.path);
                reader.setAutoTransform(true);
                const QImage full = reader.read().convertToFormat(QImage::Format_RGB888);
                if (full.size() != photo.upright())
                    qFatal("cannot decode %s", qPrintable(photo.path));
                const QSize fitted = photo.fitted(room);
                const QImage fit = lanczosFit(full, fitted);
                Score score;
                const QString name = QFileInfo(photo.path).fileName();
                for (qsizetype side = 0; side < outputs.size(); ++side) {
                    const QFileInfoList written = QDir(outputs.at(side)).entryInfoList(QDir::Files);
                    const auto found = std::find_if(
                            written.cbegin(), written.cend(), [&](const QFileInfo &file) {
                                return sourceName(file.fileName(), side == numbered) == name;
                            });
                    if (found == written.cend())
                        qFatal("no picture made from %s in %s", qPrintable(name),
                               qPrintable(outputs.at(side)));
                    const QImage picture(found->filePath());
                    const QRect trimmed = PictureFit::trimmed(fitted);
                    QImage reference;
                    if (side == numbered && picture.size() == trimmed.size())
                        reference = fit.copy(trimmed);
                    else
                        reference
                                = picture.size() == fitted ? fit : lanczosFit(full, picture.size());
                    score.ssim.append(ssim(picture, reference));
                    score.bytes.append(found->size());
                }
                return score;
            });
    QList<Likeness> sides(outputs.size());
    for (qsizetype side = 0; side < outputs.size(); ++side) {
        for (const Score &score : scores) {
            sides[side].ssim += score.ssim.at(side) / double(scores.size());
            sides[side].bytes += score.bytes.at(side);
        }
    }
    return sides;
}

QString roundText(int count, const QSize &room)
{
    return QString("vepra-prepare, %1 JPEGs of 12 and 24 MP into %2")
            .arg(count)
            .arg(sizeText(room));
}

// The round with the machine's budget against the same with the budget out of the way and, if
// one is named, against another build, which may not have the option.
QList<Side> budgetSides(const QString &photos, const QSize &room, const QString &baseline)
{
    const auto prepare = [photos, room](const QString &program, const QStringList &options) {
        return [=](const QString &output) {
            return prepareAlone(program, options, room, photos, photoCount, output, true);
        };
    };
    QList<Side> sides{{"budget", prepare(VEPRA_PREPARE, {})},
                      {"unbounded", prepare(VEPRA_PREPARE, {"--memory", unbounded})}};
    if (!baseline.isEmpty())
        sides.append({"baseline", prepare(baseline, {})});
    return sides;
}

void addBudgetRows(QStringList *rows, const QString &round, const Timings &timings,
                   const QString &baseline)
{
    rows->append(targetRow(
            QString("%1 with the machine's budget / with --memory %2").arg(round, unbounded),
            timings.medianElapsed(0) / timings.medianElapsed(1), "<=", 1.1));
    if (!baseline.isEmpty())
        rows->append(targetRow(QString("%1 / the same by %2").arg(round, baseline),
                               timings.medianElapsed(0) / timings.medianElapsed(2), "", 0));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Tools tools;
    const std::pair<QString, const char *> peers[]
            = {{tools.djpeg, "libjpeg-turbo-progs"},
               {tools.cjpeg, "libjpeg-turbo-progs"},
               {tools.vipsthumbnail, "libvips-tools"},
               {tools.magick, "imagemagick"},
               {tools.heifConvert, "libheif-examples"},
               // GNU time tells the companion's peak.
               {QStandardPaths::findExecutable("time"), "time"}};
    for (const auto &[program, package] : peers) {
        if (program.isEmpty())
            qFatal("a tool is missing: install Debian's %s (scripts/bench does)", package);
    }
    // Before the photos are written, which keeps every core busy for a while.
    const double loadBefore = loadAverage();
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no temporary directory");
    const QString baseline = qEnvironmentVariable("VEPRA_PREPARE_BASELINE");
    if (!baseline.isEmpty() && !QFileInfo(baseline).isExecutable())
        qFatal("VEPRA_PREPARE_BASELINE names no program: %s", qPrintable(baseline));
    // First, while the machine is as quiet as this run leaves it.
    const QList<Side> starts = startSides(work, baseline);
    const Timings startTimings = alternate("start", starts, startRounds, work);
    const double startTime = startTimings.medianProcessorTime(0);
    const QString start = "vepra-prepare's start on an empty folder, processor time";
    QStringList rows{targetRow(start + " / its start for --version alone",
                               startTime / startTimings.medianProcessorTime(1), "<=", 1.1),
                     targetRow(start + " / 5 ms", startTime / 5e6, "<=", 1.0)};
    if (!baseline.isEmpty()) {
        rows.append(targetRow(QString("%1 / the same by %2").arg(start, baseline),
                              startTime / startTimings.medianProcessorTime(2), "", 0));
    }
    QStringList times{timesText("Starts", starts, startTimings, startRounds)};

    const QString many = work.filePath("photos-64");
    const QString few = work.filePath("photos-16");
    QDir().mkpath(many);
    QDir().mkpath(few);
    std::printf("Writing %d photos of 4032x3024 and 6000x4000, every fourth turned by its EXIF "
                "orientation (load average %.1f)\n",
                manyPhotoCount, loadBefore);
    std::fflush(stdout);
    const QList<Photo> manyPhotos = writePhotos(many, few);
    const QList<Photo> fewPhotos = manyPhotos.first(photoCount);

    const cpu_set_t allCores = currentCores();
    const int cores = CPU_COUNT(&allCores);
    const cpu_set_t pinned = firstCores(allCores, pinnedCores);

    for (const QSize &room : rooms) {
        const auto prepare = [room](const QString &photos, qsizetype count) {
            return [=](const QString &output) {
                return prepareAlone(VEPRA_PREPARE, {}, room, photos, count, output, false);
            };
        };
        using Job = void (*)(const Tools &, const QSize &, const Photo &, const QString &);
        const auto each = [&tools, room](const QList<Photo> &photos, Job job) {
            return [&tools, room, photos, job](const QString &output) {
                return runOnCores(photos, output, [&](const Photo &photo, const QString &out) {
                    job(tools, room, photo, out);
                });
            };
        };
        QList<Side> fewSides{{"vepra-prepare", prepare(few, photoCount)},
                             {"floor", each(fewPhotos, decodeAndEncode)},
                             {"vipsthumbnail", each(fewPhotos, thumbnail)},
                             {"convert", each(fewPhotos, convertPhoto)}};
        const bool firstRoom = room == rooms[0];
        if (firstRoom) {
            fewSides.append({"full decode one by one",
                             [&](const QString &) { return Run{decodeInFull(fewPhotos)}; }});
        }
        const QList<Side> manySides{{"vepra-prepare", prepare(many, manyPhotoCount)},
                                    {"floor", each(manyPhotos, decodeAndEncode)}};
        const QString name = sizeText(room);
        std::printf("Timing the rounds into %s, then comparing their pictures\n", qPrintable(name));
        std::fflush(stdout);
        const Timings fewTimings = alternate(name + "-16", fewSides, rounds, work);
        const Timings manyTimings = alternate(name + "-64", manySides, rounds, work);
        runOn(pinned);
        const Timings pinnedTimings = alternate(name + "-pinned", fewSides.first(2), rounds, work);
        runOn(allCores);
        // The floor's pictures are left at the size decoded, as a yardstick of speed only.
        const QList<qsizetype> compared{0, 2, 3};
        QStringList outputs;
        for (qsizetype side : compared)
            outputs.append(fewTimings.lastOutputs.at(side));
        const QList<Likeness> likenesses = likeness(fewPhotos, room, outputs, 0);

        QList<int> scales;
        for (const Photo &photo : manyPhotos) {
            if (!scales.contains(photo.eighths(room)))
                scales.append(photo.eighths(room));
        }
        std::sort(scales.begin(), scales.end());
        QStringList scaleTexts;
        for (int scale : std::as_const(scales))
            scaleTexts.append(QString("%1/8").arg(scale));
        const QString fewRound = roundText(photoCount, room);
        const QString manyRound = roundText(manyPhotoCount, room);
        const auto processor = [](const Timings &timings, qsizetype side) {
            return timings.medianProcessorTime(0) / timings.medianProcessorTime(side);
        };
        const auto elapsed = [](const Timings &timings, qsizetype side) {
            return timings.medianElapsed(0) / timings.medianElapsed(side);
        };
        const QString onCores = QString(", elapsed on %1 cores").arg(cores);
        rows.append(targetRow(
                QString("%1, processor time / the floor's: djpeg -scale %2 (as the "
                        "companion's decoder reduces each photo) into cjpeg -quality %3, a "
                        "pair a photo")
                        .arg(fewRound, scaleTexts.join(" or "), quality),
                processor(fewTimings, 1), "<=", 1.05));
        rows.append(targetRow(fewRound + onCores + " / the floor's", elapsed(fewTimings, 1),
                              "<=", 1.15));
        rows.append(targetRow(QString("%1, elapsed pinned to %2 cores / the floor's")
                                      .arg(fewRound)
                                      .arg(pinnedCores),
                              elapsed(pinnedTimings, 1), "<=", 1.0));
        rows.append(targetRow(manyRound + ", processor time / the floor's",
                              processor(manyTimings, 1), "<=", 1.05));
        rows.append(targetRow(manyRound + onCores + " / the floor's", elapsed(manyTimings, 1),
                              "<=", 1.15));
        rows.append(targetRow(
                QString("%1, processor time / vipsthumbnail's (--size %2, Q=%3), one a photo")
                        .arg(fewRound, name, quality),
                processor(fewTimings, 2), "", 0));
        rows.append(targetRow(fewRound + onCores + " / vipsthumbnail's", elapsed(fewTimings, 2), "",
                              0));
        rows.append(targetRow(
                QString("%1, processor time / ImageMagick's (convert -define jpeg:size=the "
                        "fit -auto-orient -resize %2 -quality %3), one a photo")
                        .arg(fewRound, name, quality),
                processor(fewTimings, 3), "", 0));
        rows.append(
                targetRow(fewRound + onCores + " / ImageMagick's", elapsed(fewTimings, 3), "", 0));
        rows.append(targetRow(
                fewRound
                        + ", mean SSIM (red, green and blue, against a Lanczos-3 fit of the "
                          "full decode) / vipsthumbnail's",
                likenesses.at(0).ssim / likenesses.at(1).ssim, ">=", 1.0, 4));
        rows.append(targetRow(fewRound + ", bytes written / vipsthumbnail's",
                              double(likenesses.at(0).bytes) / double(likenesses.at(1).bytes),
                              "<=", 1.0));
        if (firstRoom) {
            rows.append(targetRow(
                    fewRound + ", elapsed / decoding the photos in full one after another",
                    elapsed(fewTimings, 4), "<=", 0.35));
        }

        QStringList pictures;
        for (qsizetype side = 0; side < likenesses.size(); ++side) {
            pictures.append(QString("%1 SSIM %2, %3 kB")
                                    .arg(fewSides.at(compared.at(side)).name)
                                    .arg(likenesses.at(side).ssim, 0, 'f', 4)
                                    .arg(likenesses.at(side).bytes / 1024));
        }
        times.append(QString("%1, the 16 photos' pictures: %2").arg(name, pictures.join(", ")));
        times.append(timesText(QString("%1, 16 photos on %2 cores").arg(name).arg(cores), fewSides,
                               fewTimings, rounds));
        times.append(timesText(QString("%1, 64 photos on %2 cores").arg(name).arg(cores), manySides,
                               manyTimings, rounds));
        times.append(
                timesText(QString("%1, 16 photos pinned to %2 cores").arg(name).arg(pinnedCores),
                          fewSides.first(2), pinnedTimings, rounds));
    }

    // The budget's rounds after the others, since encoding the HEICs keeps every core busy for
    // a while.
    const QSize budgetRoom = rooms[0];
    const qint64 budget = MemoryBudget::forMachine(cores);
    const QList<Side> jpegSides = budgetSides(few, budgetRoom, baseline);
    const Timings jpegTimings = alternate("jpeg", jpegSides, rounds, work);
    const QString jpegRound = roundText(photoCount, budgetRoom);
    addBudgetRows(&rows, jpegRound, jpegTimings, baseline);
    rows.append(peakRow(jpegRound, jpegTimings.peaks.first(), budget));
    const QString heics = work.filePath("heics");
    QDir().mkpath(heics);
    std::printf("Writing %d HEICs of %s\n", photoCount, qPrintable(sizeText(heicSize)));
    std::fflush(stdout);
    const QList<Photo> heicPhotos = writeHeics(heics);
    QList<Side> heicSides = budgetSides(heics, budgetRoom, baseline);
    const qsizetype heifConvertSide = heicSides.size();
    heicSides.append({"heif-convert", [&tools, heicPhotos](const QString &output) {
                          return runOnCores(heicPhotos, output,
                                            [&](const Photo &photo, const QString &out) {
                                                convertHeic(tools, photo, out);
                                            });
                      }});
    const Timings heicTimings = alternate("heic", heicSides, heicRounds, work);
    const QString heicRound = QString("vepra-prepare, %1 HEICs of 24 MP into %2")
                                      .arg(photoCount)
                                      .arg(sizeText(budgetRoom));
    addBudgetRows(&rows, heicRound, heicTimings, baseline);
    rows.append(peakRow(heicRound, heicTimings.peaks.first(), budget));
    const auto againstHeifConvert = [&heicTimings, heifConvertSide](qsizetype side) {
        return heicTimings.medianProcessorTime(side)
                / heicTimings.medianProcessorTime(heifConvertSide);
    };
    rows.append(targetRow(
            QString("%1 with --memory %2, processor time / heif-convert's (-q %3, at the full "
                    "size: the floor of decoding, as it fits to no room), one a photo")
                    .arg(heicRound, unbounded, quality),
            againstHeifConvert(1), "<=", 1.0));
    rows.append(targetRow(heicRound + " with the machine's budget, processor time / heif-convert's",
                          againstHeifConvert(0), "", 0));

    std::printf("\n| Measurement | Ratio | Target | Met |\n| --- | ---: | ---: | --- |\n");
    for (const QString &row : std::as_const(rows))
        std::printf("%s\n", qPrintable(row));
    std::printf("\n");
    times.append(timesText("16 JPEGs with the budget", jpegSides, jpegTimings, rounds));
    times.append(timesText("16 HEICs with the budget, without and by heif-convert", heicSides,
                           heicTimings, heicRounds));
    for (const QString &line : std::as_const(times))
        std::printf("%s\n", qPrintable(line));
    return 0;
}
