#ifndef FIXTURES_H
#define FIXTURES_H

#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

// The files the tests and tools read, made by them: pictures, their encodings and noise.
// Only the toolkit's GUI module is needed, so that helper programs outside the widget tests
// can make the same pictures.
namespace VepraTest {

// What a test picture shows.
enum class Pattern {
    // Every pixel differs from its neighbours and no pixel is white, black or grey, so a
    // sample tells a covered tile from an uncovered one; the variant tints the whole picture,
    // so a sample also tells one picture from another.
    Varied,
    // Light falling smoothly across the frame, soft bands and sensor noise: it compresses and
    // decodes like a photograph, which neither flat colour nor white noise does. The variant
    // seeds it.
    PhotoLike,
    // Sky, sun and layered hills with soft edges, for the picture in the documentation.
    Landscape,
    // Every hue across the frame, saturated at the top and paler and darker down it, smooth
    // enough for lossy coding to keep: the colours that one colour space shows differently
    // from another.
    Colours,
};

// Whether a picture has an alpha channel, varying from pixel to pixel.
enum class Alpha { Opaque, Varied };

// A picture of one colour.
QImage makePicture(const QSize &size, const QColor &color = QColor(40, 120, 200));
// A picture with the given pattern.
QImage makePicture(const QSize &size, Pattern pattern, int variant = 0,
                   Alpha alpha = Alpha::Opaque);

// The picture in the format its suffix names. The toolkit writes no GIF, so such a file
// holds PNG data, which the reader recognises from the contents.
bool writePicture(const QString &path, const QImage &picture, int quality = -1);
// A picture of one colour.
bool writePicture(const QString &path, const QSize &size,
                  const QColor &color = QColor(40, 120, 200));
// Writes the picture unless the file is there already, and gives its path; a fixture that
// cannot be written ends the run.
QString pictureFile(const QString &path, const QImage &picture);

bool writeFile(const QString &path, const QByteArray &bytes);
// The bytes at the start of a file of the given size; the rest is a hole, which takes no room
// on disk and reads as zeros.
bool writeSparseFile(const QString &path, const QByteArray &bytes, qint64 size);

// The picture encoded in the format, or nothing if the toolkit cannot write it.
QByteArray encoded(const QImage &picture, const char *format, int quality = -1);

// The picture as a progressive JPEG, in the ten scans libjpeg writes for a colour picture.
QByteArray progressiveJpeg(const QImage &picture);

// Files made to hang a reader or swell its memory, and the odd but ordinary ones beside them.

// A PNG chunk of the type with its length and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);
// A well-formed PNG header for a picture far beyond the reader's allocation limit.
QByteArray hugePng();
// The PNG with compressed text chunks after its header, each inflating to the given size:
// zTXt chunks, or the iTXt chunks of international text.
QByteArray pngWithText(const QByteArray &png, int chunks, int size, bool international = false);
// An MNG whose nested loops each run two thousand million times around nothing.
QByteArray mngWithEndlessLoops();
// A one-pixel GIF, written out by hand since the toolkit cannot write GIF.
QByteArray tinyGif();
// The picture as a GIF of at most 256 colours, written out by hand: its codes are all of a
// pixel each, so it needs no compressor.
QByteArray gif(const QImage &picture);
// The picture as a BMP of at most 256 colours, its rows compressed as runs of one colour.
QByteArray runLengthBmp(const QImage &picture);
// The picture as an uncompressed TIFF of a strip a row with its directory first, as cameras
// write it, so that a cut leaves the directory whole; the compression and the bits of each
// sample that it declares may be others, its data staying as it is.
QByteArray tiffDirectoryFirst(const QImage &picture, quint16 compression = 1, quint16 bits = 8);
// The picture's progressive JPEG with its last scan, a short one, repeated before the end;
// each repeat's markers preceded by as many fill bytes as given.
QByteArray jpegWithRepeatedScans(const QImage &picture, int repeats, int fill = 0);
// The JPEG with fill bytes before each scan marker and before its end marker.
QByteArray jpegWithFillBytes(const QByteArray &jpeg, int fill);
// The JPEG with comment segments right after its start, together holding the text.
QByteArray jpegWithComment(const QByteArray &jpeg, const QByteArray &text);
// The JPEG with that many segments of the marker right after its start, each holding the
// payload.
QByteArray jpegWithSegments(const QByteArray &jpeg, uchar marker, const QByteArray &payload,
                            int count = 1);
// The JPEG's markers and tables up to its first scan, and nothing of the scans.
QByteArray jpegTables(const QByteArray &jpeg);
// The JPEG with another size written in its frame header, and its data left as it is.
QByteArray jpegDeclaring(const QByteArray &jpeg, const QSize &size);
// The sampling factors of each component of the JPEG's frame, as "HxV", found by walking its
// segments; nothing when it has no frame.
QStringList jpegSampling(const QByteArray &jpeg);
// The picture as a plain PBM, a character and a space a pixel: dark pixels are black.
QByteArray plainPbm(const QImage &picture);
// The picture as a plain PPM of 8-bit values.
QByteArray plainPpm(const QImage &picture);

// The same bytes for the same seed on every run.
QByteArray noise(int size, quint32 seed);

// A file made to hang a reader, swell its memory or crash it, or an odd but ordinary one
// beside them, and what it must come to in the game and in the companion.
struct HostileFile
{
    // Says what it is, for a test's row.
    QString description;
    // A name for it in a host's folder, with a suffix both programs list.
    QString name;
    QByteArray bytes;
    // The size of the file, the rest of it a hole; 0 for the bytes alone.
    qint64 size = 0;
    // What the game shows: a picture of this size, or none at 0 by 0.
    QSize shown;
    // What the reader says of a file that gives no picture; empty where any reason will do, as
    // the toolkit's words decide.
    QString reason = QString();
    // What the companion, which asks for whole pictures only, says where it says something
    // else, as of a picture the game shows in part.
    QString companionReason = QString();

    bool isRefused() const { return shown.isEmpty() || !companionReason.isEmpty(); }
    QString refusal() const { return companionReason.isEmpty() ? reason : companionReason; }
};
// Every such file the tests know, each made to defeat one of the reader's bounds, or to come
// close to one.
QList<HostileFile> hostileFiles();

// A file that no picture is, whatever its name says.
struct SpecialFile
{
    QString description;
    QString name;
    // A FIFO, which a test opens to let go a reader that would wait on it.
    bool fifo = false;
};
// Makes them in the folder under pictures' names: a folder, a FIFO, and links to the FIFO,
// to /dev/zero and to /dev/urandom. Empty if one cannot be made.
QList<SpecialFile> makeSpecialFiles(const QDir &folder);

// A file's name and contents.
struct NamedFile
{
    QString name;
    QByteArray bytes;
};
// A small whole picture of 72x48 pixels in each format and variant the reader takes, named by
// it with the format's suffix.
QList<NamedFile> formatSamples();
// So many damaged() copies of each of formatSamples(), named after it and their seed.
QList<NamedFile> damagedSamples(int each);
// The file with a few of its bytes changed, its end cut off, or both, as a bad disk or an
// unfinished copy leaves it: the same for the same seed on every run.
QByteArray damaged(const QByteArray &file, quint32 seed);
// The PNG with bytes of its compressed image data changed and its checksums made right again,
// so that it is libpng's decompressor that fails on it.
QByteArray pngWithDamagedData(const QByteArray &png);
// The picture as a TIFF of LZW-compressed strips, with bytes in them changed.
QByteArray tiffWithDamagedData(const QImage &picture);

// An entry of an EXIF directory whose value fits in two bytes.
struct ExifEntry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    quint16 value;
    // The last two of the four bytes in place of an offset: a long's high half when written
    // little-endian, or the third and fourth character of a short text.
    quint16 more = 0;
};

// The TIFF structure of an EXIF block: its header, then each directory, one after another.
QByteArray exifTiff(const QList<QList<ExifEntry>> &directories,
                    QDataStream::ByteOrder order = QDataStream::LittleEndian);

// An EXIF block as cameras write one for a photo in Adobe RGB that they store without a colour
// profile: the EXIF directory, after the first, says the colour space is uncalibrated
// (0xffff) and points to the interoperability directory, whose index of two characters and a
// digit is R03.
QByteArray adobeRgbMarkedTiff(quint16 colourSpace = 0xffff, const QByteArray &index = "R03",
                              QDataStream::ByteOrder order = QDataStream::LittleEndian);

// The picture as a JPEG file whose metadata says how to turn it for display, written the
// way a camera writes it: an APP1 segment right after the start of the image, holding one
// directory with the orientation tag alone.
QByteArray jpegWithOrientation(const QImage &picture, int orientation,
                               QDataStream::ByteOrder order = QDataStream::LittleEndian);

// A photo as a camera stores it, and where its two marks, a red and a blue block, land once it
// is turned upright: where they land tells every one of the eight orientations apart.
struct OrientedPhoto
{
    QString name;
    QByteArray bytes;
    QSize uprightSize;
    Qt::Corner redCorner;
    Qt::Corner blueCorner;
};

// Untagged JPEG and PNG, each of the eight orientations, and two written big-endian.
QList<OrientedPhoto> orientedPhotos();

// The codecs of HEIF files that phones write: HEVC in a HEIC, AV1 in an AVIF.
enum class HeifCodec { Hevc, Av1 };

// The picture as a HEIF file written by libheif's own encoder, its transparency included, or
// nothing if it cannot write one here. The orientation, numbered as a camera's metadata numbers it,
// says how the stored pixels are turned for display; the file records it as its rotation and mirror
// properties. A thumbnail, if given, is stored beside the picture as its thumbnail.
// A colour space the picture has is stored as its ICC profile. A picture of sixteen bits a
// channel is stored in ten.
QByteArray heifEncoded(const QImage &picture, HeifCodec codec, int orientation = 1,
                       const QImage &thumbnail = QImage());
// The picture as a HEIC whose colour is given by coding parameters alone, its 'nclx' box,
// with the primaries and transfer characteristics numbered as in H.273.
QByteArray heicWithNclx(const QImage &picture, int primaries, int transfer);
// The HEIF file with the size that each of its images declares (their ispe properties)
// replaced.
QByteArray withDeclaredSize(QByteArray heif, const QSize &size);
// The HEIC of one image, as heifEncoded() writes it, with the parameter sets of its
// configuration moved to the start of its coded data, where a decoder reads them just the
// same; the configuration keeps them as units of a type decoders skip.
QByteArray withParameterSetsInData(QByteArray heic);
// A HEIC in tiles, as phones write their photos: the HEICs of one image each, as heifEncoded()
// writes them, laid out in rows of so many columns and declared a picture of the size.
QByteArray heifGrid(const QList<QByteArray> &tiles, int columns, const QSize &size);
// An item of a HEIF file that heifFile() lays out, numbered from one in the order given.
struct HeifItem
{
    // Such as "hvc1" for an HEVC image, "grid" or "iden" for one derived from others.
    QByteArray type;
    // Whole boxes; a box that several items are given is stored once.
    QList<QByteArray> properties;
    // None gives the item no location.
    QByteArray data;
    // Of each type, such as "dimg" to the images it is derived from or "thmb" to the image
    // it is a thumbnail of, the items it refers to.
    QList<std::pair<QByteArray, QList<quint32>>> references;
    // Where its location says its data lies: 0 in the file, 1 in the meta box's own data
    // box, 2 in another item's data, which this item refers to as "iloc".
    int construction = 0;
    // A base offset for its data, with the extent's offset of four bytes making up the rest,
    // all taken modulo 2 to the 64th: anything but zero makes a sum that wraps.
    quint64 baseOffset = 0;
    // How far the extent's length runs past the data.
    quint32 excessLength = 0;
};

// A HEIF file of the items, which names the one numbered primary as its primary image.
QByteArray heifFile(const QList<HeifItem> &items, quint32 primary = 1);
// The image of a HEIC of one image, as heifEncoded() writes it, as an item of its own.
HeifItem heicItem(const QByteArray &heic);
// A property declaring an image of the size.
QByteArray heifSizeProperty(const QSize &size);
// The photo of orientedPhotos() as a HEIC in each of the eight orientations.
QList<OrientedPhoto> orientedHeifPhotos();
// What shows that the picture, its transparency included, is not the expected one within what
// lossy coding changes; empty if nothing does.
QString likenessMismatch(const QImage &actual, const QImage &expected);
// The peak signal-to-noise ratio of the picture's red, green and blue against the expected
// picture's of the same size, in decibels.
double psnr(const QImage &actual, const QImage &expected);
// Whether two colours are alike within what JPEG and scaling change.
bool similar(const QColor &actual, const QColor &expected);
// What shows that the picture is not the photo upright, at any scale and trimmed a little at
// its edges; empty if nothing does.
QString uprightMismatch(const QImage &shown, const OrientedPhoto &photo);

} // namespace VepraTest

Q_DECLARE_METATYPE(VepraTest::Pattern)
Q_DECLARE_METATYPE(VepraTest::Alpha)
Q_DECLARE_METATYPE(VepraTest::HeifCodec)
Q_DECLARE_METATYPE(VepraTest::OrientedPhoto)

#endif // FIXTURES_H
