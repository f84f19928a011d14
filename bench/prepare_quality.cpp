// The companion's pictures against what the best tools make of the same photos.
//
//   prepare_quality photos FOLDER COUNT   writes the first COUNT of prepare_bench's photos,
//                                         phone-sized photo-like JPEGs of 6000x4000 and
//                                         4032x3024 in turn, every fourth turned by EXIF, and
//                                         prints each one's name and upright size
//   prepare_quality ssim REFERENCE PICTURE
//                                         prints the SSIM of PICTURE against the middle of
//                                         REFERENCE, the mean of its red, green and blue
//
// bench/prepare-quality runs the tools and fits the references with them.

#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTextStream>

#include <cmath>
#include <vector>

namespace {

using Plane = std::vector<float>;

// The Gaussian window of the measure's authors: eleven taps, a deviation of one and a half.
Plane blurred(const Plane &plane, int width, int height)
{
    const int radius = 5;
    float taps[2 * radius + 1];
    float sum = 0;
    for (int tap = -radius; tap <= radius; ++tap)
        sum += taps[tap + radius] = std::exp(-tap * tap / (2 * 1.5f * 1.5f));
    for (float &tap : taps)
        tap /= sum;
    Plane across(plane.size());
    Plane result(plane.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float value = 0;
            for (int tap = -radius; tap <= radius; ++tap)
                value += taps[tap + radius] * plane[y * width + qBound(0, x + tap, width - 1)];
            across[y * width + x] = value;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float value = 0;
            for (int tap = -radius; tap <= radius; ++tap)
                value += taps[tap + radius] * across[qBound(0, y + tap, height - 1) * width + x];
            result[y * width + x] = value;
        }
    }
    return result;
}

double channelSsim(const QImage &a, const QImage &b, int shift)
{
    const int width = a.width();
    const int height = a.height();
    const size_t count = size_t(width) * height;
    Plane x(count), y(count), xx(count), yy(count), xy(count);
    for (int row = 0; row < height; ++row) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(row));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            const size_t at = size_t(row) * width + column;
            x[at] = float((lineA[column] >> shift) & 0xff);
            y[at] = float((lineB[column] >> shift) & 0xff);
            xx[at] = x[at] * x[at];
            yy[at] = y[at] * y[at];
            xy[at] = x[at] * y[at];
        }
    }
    const Plane mx = blurred(x, width, height), my = blurred(y, width, height);
    const Plane sxx = blurred(xx, width, height), syy = blurred(yy, width, height);
    const Plane sxy = blurred(xy, width, height);
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    for (size_t at = 0; at < count; ++at) {
        const double vx = sxx[at] - mx[at] * mx[at], vy = syy[at] - my[at] * my[at];
        const double cov = sxy[at] - mx[at] * my[at];
        total += (2 * mx[at] * my[at] + c1) * (2 * cov + c2)
                / ((mx[at] * mx[at] + my[at] * my[at] + c1) * (vx + vy + c2));
    }
    return total / double(count);
}

int photos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QTextStream out(stdout);
    // The photos of prepare_bench's rounds, so that both measure the same pictures.
    for (int seed = 1; seed <= count; ++seed) {
        const QSize size = seed % 2 ? QSize(6000, 4000) : QSize(4032, 3024);
        const bool turned = seed % 4 == 3;
        const QImage picture = VepraTest::makePicture(size, VepraTest::Pattern::PhotoLike, seed);
        const QString path
                = QDir(folder).filePath(QString("photo%1.jpg").arg(seed, 2, 10, QChar('0')));
        if (!VepraTest::writeFile(path, VepraTest::jpegWithOrientation(picture, turned ? 6 : 1)))
            return 1;
        const QSize upright = turned ? size.transposed() : size;
        out << QFileInfo(path).fileName() << ' ' << upright.width() << ' ' << upright.height()
            << '\n';
    }
    return 0;
}

int ssim(const QString &referencePath, const QString &picturePath)
{
    QImage reference(referencePath);
    QImage picture(picturePath);
    if (reference.isNull() || picture.isNull())
        return 1;
    const QSize size = reference.size().boundedTo(picture.size());
    const auto middle = [size](const QImage &image) {
        return image
                .copy(QRect(QPoint((image.width() - size.width()) / 2,
                                   (image.height() - size.height()) / 2),
                            size))
                .convertToFormat(QImage::Format_RGB32);
    };
    reference = middle(reference);
    picture = middle(picture);
    const double value = (channelSsim(reference, picture, 16) + channelSsim(reference, picture, 8)
                          + channelSsim(reference, picture, 0))
            / 3;
    QTextStream(stdout) << QString::number(value, 'f', 4) << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments.at(1) == "photos")
        return photos(arguments.at(2), arguments.at(3).toInt());
    if (arguments.size() == 4 && arguments.at(1) == "ssim")
        return ssim(arguments.at(2), arguments.at(3));
    QTextStream(stderr) << "usage: prepare_quality photos FOLDER COUNT | ssim REFERENCE PICTURE\n";
    return 2;
}
