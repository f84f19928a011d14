// Measures what a host waits for when turning a camera's folder into a round: vepra-prepare on
// 16 photos of 12 megapixels for a 1920x1040 canvas, against decoding the same files in full
// one after another, as the game's import does. Both run side by side in one run, so the
// ratio holds on a shared machine where absolute times do not.

#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

const int photoCount = 16;
const QSize photoSize(4000, 3000);
const int rounds = 5;
const double target = 0.35;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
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
    process.start(VEPRA_PREPARE, {"--size", "1920x1040", photos, round});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qFatal("vepra-prepare failed: %s", qPrintable(process.readAllStandardError()));
    const double elapsed = double(timer.nsecsElapsed());
    if (QDir(round).entryList(QDir::Files).size() != photoCount)
        qFatal("vepra-prepare wrote %lld pictures",
               qlonglong(QDir(round).entryList(QDir::Files).size()));
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no temporary directory");
    const QString photos = work.filePath("photos");
    QDir().mkpath(photos);
    std::printf("Writing %d photos of %dx%d\n", photoCount, photoSize.width(), photoSize.height());
    std::fflush(stdout);
    const QStringList paths = writePhotos(photos);

    // Alternating, so that both see the same load on the machine; the first pair warms the
    // file cache and is not counted.
    QList<double> decoded;
    QList<double> prepared;
    for (int i = 0; i <= rounds; ++i) {
        const double decode = decodeInFull(paths);
        const double prepare = prepareRound(photos, work.filePath(QString("round-%1").arg(i)));
        if (i == 0)
            continue;
        decoded.append(decode);
        prepared.append(prepare);
    }

    const double ratio = median(prepared) / median(decoded);
    std::printf("\n| Measurement | Ratio | Target | Met |\n| --- | ---: | ---: | --- |\n");
    std::printf("| vepra-prepare, 16 JPEGs of 12 MP into 1920x1040 / full decode one by one | "
                "%.3f | <= %.2f | %s |\n\n",
                ratio, target, ratio <= target ? "met" : "not met");
    std::printf("vepra-prepare %.0f ms, full decode %.0f ms (medians of %d)\n",
                median(prepared) / 1e6, median(decoded) / 1e6, rounds);
    return 0;
}
