// The colours of the companion's pictures of photos with a profile.
//
//   prepare_colour photos FOLDER   writes a photo-like picture of 12 megapixels as an Adobe RGB
//                                  JPEG, a Display P3 JPEG and a Display P3 HEIC into
//                                  FOLDER/tagged, and the same pixels without a profile into
//                                  FOLDER/plain, under the same names
//   prepare_colour psnr NAME PICTURE
//                                  prints the PSNR of PICTURE against the colours in sRGB of
//                                  the photo of that name, fitted to PICTURE's size
//
// bench/prepare-colour runs the companion on them.

#include "fixtures.h"

#include <QColorSpace>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

namespace {

const QSize photoSize(4000, 3000);

struct Photo
{
    const char *name;
    QColorSpace::NamedColorSpace space;
};

const Photo photos[] = {{"adobe.jpg", QColorSpace::AdobeRgb},
                        {"p3.jpg", QColorSpace::DisplayP3},
                        {"p3.heic", QColorSpace::DisplayP3}};

QImage pixels()
{
    return VepraTest::makePicture(photoSize, VepraTest::Pattern::PhotoLike, 5);
}

QByteArray encodedAs(const QString &name, const QImage &picture)
{
    return name.endsWith(".heic") ? VepraTest::heifEncoded(picture, VepraTest::HeifCodec::Hevc)
                                  : VepraTest::encoded(picture, "jpeg", 90);
}

int writePhotos(const QString &folder)
{
    for (const QString side : {"tagged", "plain"})
        QDir().mkpath(QDir(folder).filePath(side));
    for (const Photo &photo : photos) {
        QImage picture = pixels();
        const QString plain = QString("%1/plain/%2").arg(folder, photo.name);
        const QString tagged = QString("%1/tagged/%2").arg(folder, photo.name);
        if (!VepraTest::writeFile(plain, encodedAs(photo.name, picture)))
            qFatal("cannot write %s", qPrintable(plain));
        picture.setColorSpace(photo.space);
        if (!VepraTest::writeFile(tagged, encodedAs(photo.name, picture)))
            qFatal("cannot write %s", qPrintable(tagged));
    }
    return 0;
}

int psnr(const QString &name, const QString &picturePath)
{
    const QImage picture(picturePath);
    for (const Photo &photo : photos) {
        if (name != photo.name)
            continue;
        QImage source = pixels();
        source.setColorSpace(photo.space);
        const QImage expected = source.convertedToColorSpace(QColorSpace::SRgb)
                                        .scaled(picture.size(), Qt::KeepAspectRatioByExpanding,
                                                Qt::SmoothTransformation);
        // The round's picture is trimmed evenly on both sides.
        const QPoint offset((expected.width() - picture.width()) / 2,
                            (expected.height() - picture.height()) / 2);
        const QImage middle = expected.copy(QRect(offset, picture.size()));
        QTextStream(stdout) << QString::number(VepraTest::psnr(picture, middle), 'f', 1) << '\n';
        return 0;
    }
    qFatal("no photo named %s", qPrintable(name));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == "photos")
        return writePhotos(arguments.at(2));
    if (arguments.size() == 4 && arguments.at(1) == "psnr")
        return psnr(arguments.at(2), arguments.at(3));
    QTextStream(stderr) << "usage: prepare_colour photos FOLDER | psnr NAME PICTURE\n";
    return 2;
}
