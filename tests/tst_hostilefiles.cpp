// Folders as a quiz host might really pick them: broken, empty, huge, misnamed and special
// files. Each listed entry must add exactly one picture, and nothing may hang or crash.

#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QImageReader>
#include <QLabel>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

namespace {

// What an entry of a folder should give: a picture of a known size, none (0 by 0), or,
// for a truncated file, whatever part the decoder recovers but never a wrong size.
struct Entry
{
    QString name;
    // Compared with the size the canvas asks for when the entry is shown, so 0 by 0 stands for an
    // entry that is counted but gives no picture.
    QSize size;
    // Lets navigateAll accept 0 by 0 as well as the full size. A size between the two still fails.
    bool partial = false;
};

} // namespace

using namespace VepraTest;

// The fixtures are built once in initTestCase and shared by every case, while each case opens a
// Vepra of its own. The cases must therefore leave the files as they found them.
class tst_HostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importCorpus();
    void importSpecialFilesOneByOne_data();
    void importSpecialFilesOneByOne();
    void importManyEntries();
    void keepOnlyThePixels();

private:
    bool open(Vepra &vepra);
    bool import(const HangWatchdog &watchdog, const QString &command, const QString &path);
    void navigateAll(const QList<Entry> &entries);

    ScratchSettings settings;
    QTemporaryDir root;
    // Handed to the watchdog of each case, so every FIFO made in initTestCase has to be listed
    // here before the first case runs.
    QStringList fifos;
    // The entries in the order the window is expected to number them, since navigateAll compares
    // by position. An entry put in the wrong place fails even when its size is right.
    QList<Entry> corpus;
    QList<Entry> many;
    // These three point into the Vepra last given to open() and own nothing. They dangle once that
    // window goes out of scope, so each case calls open() before import() or navigateAll().
    Vepra *window = nullptr;
    CanvasWidget *canvas = nullptr;
    QLabel *status = nullptr;
};

void tst_HostileFiles::initTestCase()
{
    QVERIFY(startInScratch(root, settings));
    // The ordinary user that some cases run as reads the fixtures too.
    QVERIFY(QFile::setPermissions(
            root.path(), QFile::permissions(root.path()) | QFile::ReadOther | QFile::ExeOther));
    const QDir dir(root.path());
    QVERIFY(dir.mkpath("corpus"));
    const QDir folder(root.filePath("corpus"));

    const QImage picture = makePicture(QSize(120, 90), QColor(40, 90, 160));
    const QByteArray png = encoded(picture, "png");
    const QByteArray jpeg = encoded(picture, "jpeg");
    const QByteArray bmp = encoded(picture, "bmp");
    const QByteArray gif = tinyGif();
    const QByteArray progressive = progressiveJpeg(picture);
    // A copy, so that setting the text detaches it and the other fixtures encoded from the picture
    // stay without a comment.
    QImage commented = picture;
    commented.setText("Comment", "A short comment");
    // An encoding that came out empty would turn a good fixture into one more empty file, and its
    // case would then fail for a misleading reason.
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty() && !bmp.isEmpty() && !progressive.isEmpty());

    // The first lies outside the corpus and is reached through a link or by its own path; the
    // second sits in the folder under a picture's name. Opening a FIFO to read blocks until
    // something opens it to write, which is how a careless reader would hang.
    fifos << root.filePath("fifo") << folder.filePath("pipe.png");
    for (const QString &fifo : std::as_const(fifos))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // The names matter as much as the bytes: percent signs could be taken for placeholders, a
    // newline could split a list, and the suffixes come in both cases. "dot.", "notes.txt" and
    // ".hidden.png" hold a good PNG yet are absent from the expected corpus, because adding a
    // directory must pass them over.
    const QList<QPair<QString, QByteArray>> contents
            = {{"empty.png", {}},
               {"empty.JPG", {}},
               {"empty.gif", {}},
               {"empty.bmp", {}},
               {"noise.png", noise(4096, 1)},
               {"noise.jpeg", noise(4096, 2)},
               {"noise.tiff", noise(4096, 3)},
               {"noise.xpm", noise(4096, 4)},
               {"noise.pbm", noise(4096, 5)},
               {"noise.gif", noise(16, 6)},
               {"huge.png", hugePng()},
               {"good.png", png},
               {"with space.png", png},
               {QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88.jpg"),
                jpeg},
               {"%1 and %2.bmp", bmp},
               {"new\nline.png", png},
               {"dot.", png},
               {"notes.txt", png},
               {".hidden.png", png},
               {"loops.png", mngWithEndlessLoops()},
               // Some eight thousand scans of a 4-megapixel picture: a minute's decoding.
               {"scans.jpg",
                jpegWithRepeatedScans(makePicture(QSize(2048, 2048), QColor(90, 120, 40)), 8000)},
               // Libpng inflates at most 8 MB a chunk.
               {"text.png", pngWithText(encoded(makePicture(QSize(8, 8)), "png"), 8, 7000000)},
               {"progressive.jpg", progressive},
               {"comment.png", encoded(commented, "png")},
               {"picture.xpm", encoded(picture, "xpm")},
               {"webp.jpg", encoded(picture, "webp")}};
    for (const auto &[name, bytes] : contents)
        QVERIFY2(writeFile(folder.filePath(name), bytes), qPrintable(name));
    // Each is cut to half its bytes, which leaves the header's size readable in some formats but
    // the pixels incomplete. These are the entries marked partial in the corpus.
    const QList<QPair<QString, QByteArray>> truncated
            = {{"cut.png", png}, {"cut.jpg", jpeg}, {"cut.gif", gif}, {"cut.bmp", bmp}};
    for (const auto &[name, bytes] : truncated)
        QVERIFY(writeFile(folder.filePath(name), bytes.left(bytes.size() / 2)));
    // A string, a comment or a search for data that never ends, with 2 GiB of file to read.
    const QList<QPair<QString, QByteArray>> padded
            = {{"unterminated.xpm", "/* XPM */\nstatic char *picture[] = {\n\"1 1 1 1"},
               {"no data.xbm", "#define picture_width 8\n#define picture_height 8\n"},
               {"comment.pbm", "P1\n# "}};
    // The files are sparse, so they take hardly any disk space though they read as 2 GiB. The
    // shift needs qint64: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    for (const auto &[name, bytes] : padded)
        QVERIFY(writeSparseFile(folder.filePath(name), bytes, qint64(2) << 30));
    // The header alone is readable: it is the pixels that are refused.
    QCOMPARE(QImageReader(folder.filePath("huge.png")).size(), QSize(60000, 60000));
    // A directory with a picture's suffix is still expected in the listing, as an entry without a
    // picture.
    QVERIFY(folder.mkdir("folder.png"));
    QVERIFY(QFile::link(root.filePath("fifo"), folder.filePath("fifo link.png")));
    // Devices that never reach an end of file, so a reader that waits for one, or first loads the
    // whole file, would not return.
    QVERIFY(QFile::link("/dev/zero", folder.filePath("zero.gif")));
    QVERIFY(QFile::link("/dev/urandom", folder.filePath("urandom.jpg")));
    QVERIFY(QFile::link(folder.filePath("gone.png"), folder.filePath("dangling.png")));
    // The target does not exist yet, which a symbolic link allows. The next link closes the loop,
    // and the one after it points at itself.
    QVERIFY(QFile::link(folder.filePath("loop b.png"), folder.filePath("loop a.png")));
    QVERIFY(QFile::link(folder.filePath("loop a.png"), folder.filePath("loop b.png")));
    QVERIFY(QFile::link(folder.filePath("self.png"), folder.filePath("self.png")));
    QVERIFY(QFile::link(folder.filePath("good.png"), folder.filePath("link.PNG")));

    // A FIFO itself, dangling links and link loops are not listed; links to a FIFO or a
    // device are, and give no picture.
    const QSize none(0, 0);
    // The order ignores case, so "empty.JPG" stands between "empty.gif" and "empty.png", and the
    // name that begins with an accented letter comes after "zero.gif". A fixture added to the
    // folder needs its line here at the matching place, or every later entry is compared with the
    // wrong file.
    corpus = {{"%1 and %2.bmp", {120, 90}},
              {"comment.pbm", none},
              {"comment.png", {120, 90}},
              {"cut.bmp", {120, 90}, true},
              {"cut.gif", {1, 1}, true},
              {"cut.jpg", {120, 90}, true},
              {"cut.png", {120, 90}, true},
              {"empty.bmp", none},
              {"empty.gif", none},
              {"empty.JPG", none},
              {"empty.png", none},
              {"fifo link.png", none},
              {"folder.png", none},
              {"good.png", {120, 90}},
              {"huge.png", none},
              {"link.PNG", {120, 90}},
              {"loops.png", none},
              {"new\nline.png", {120, 90}},
              {"no data.xbm", none},
              {"noise.gif", none},
              {"noise.jpeg", none},
              {"noise.pbm", none},
              {"noise.png", none},
              {"noise.tiff", none},
              {"noise.xpm", none},
              {"picture.xpm", {120, 90}},
              {"progressive.jpg", {120, 90}},
              {"scans.jpg", none},
              {"text.png", {8, 8}},
              {"unterminated.xpm", none},
              {"urandom.jpg", none},
              {"webp.jpg", {120, 90}},
              {"with space.png", {120, 90}},
              {"zero.gif", none},
              {QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88.jpg"),
               {120, 90}}};

    // When a picture cannot be opened, the toolkit's reader tries its name with each suffix it
    // knows added. Root opens any file, so these count only for an ordinary user.
    QVERIFY(dir.mkpath("guess"));
    // Both x.png and y.png lose all permissions. If the reader guessed at other names, x.png would
    // give the 120 by 90 picture of x.png.bmp instead of none, and y.png would block on the FIFO
    // y.png.jpg.
    const QDir guess(root.filePath("guess"));
    QVERIFY(writeFile(guess.filePath("x.png"), png));
    QVERIFY(writeFile(guess.filePath("x.png.bmp"), bmp));
    QVERIFY(writeFile(guess.filePath("y.png"), png));
    for (const char *name : {"x.png", "y.png"})
        QVERIFY(QFile::setPermissions(guess.filePath(name), QFile::Permissions()));
    fifos << guess.filePath("y.png.jpg");
    // Readable by others, unlike the FIFOs above, so that the ordinary user could really open it
    // and hang there.
    QCOMPARE(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0644), 0);

    // Files made to defeat the reader's bounds one at a time, and ordinary ones that come
    // close to them.
    QVERIFY(dir.mkpath("hostile"));
    const QDir hostile(root.filePath("hostile"));
    // The side of the largest square picture that fits the allocation limit at 4 bytes a pixel.
    // With a limit of 256 MB, 268435456 / 4 is 67108864 pixels, whose root is 8192. Converting to
    // int rounds down, so the square does not exceed the limit.
    const int largest = int(std::sqrt((qint64(QImageReader::allocationLimit()) << 20) / 4.0));
    // Cut in its scan, not in its tables.
    const QByteArray photo = encoded(makePicture(QSize(300, 200), Pattern::PhotoLike, 1), "jpeg");
    // The comment in comment.jpg repeats the start-of-scan marker 150000 times, 300000 bytes in
    // all, so counting scans by searching the raw bytes would refuse a good picture. In vast.jpg,
    // 46000 x 46000 is 2116000000 pixels, just below 2^31: the count fits an int, but its size in
    // bytes does not.
    const QList<QPair<QString, QByteArray>> bounded = {
            {"comment.jpg", jpegWithComment(progressive, QByteArray("\xff\xda").repeated(150000))},
            {"fill.jpg", jpegWithFillBytes(progressive, 9)},
            {"plain.pbm", plainPbm(makePicture(QSize(600, 600), Pattern::Varied))},
            {"largest scans.jpg",
             jpegWithRepeatedScans(makePicture(QSize(largest, largest), Qt::darkRed), 90)},
            {"vast.jpg", jpegDeclaring(progressive, QSize(46000, 46000))},
            {"cut.jpg", photo.left(photo.size() / 2)}};
    for (const auto &[name, bytes] : bounded)
        QVERIFY2(writeFile(hostile.filePath(name), bytes), qPrintable(name));
    QVERIFY(writeSparseFile(hostile.filePath("hole.jpg"), jpegTables(jpeg), qint64(2) << 30));
    // The header claims 16777216 colours, as many as 4096 x 4096 pixels. The file's 4800 MB come
    // to 300 bytes for each colour, so its length alone does not disprove the claim.
    QVERIFY(writeSparseFile(hostile.filePath("colours.xpm"),
                            "/* XPM */\nstatic char *x[] = {\n\"4096 4096 16777216 4\",\n",
                            qint64(4800) << 20));
    // The sides are the largest that the allocation limit admits, so the size alone is no ground
    // for refusal. One pixel follows, then a comment that runs to the end of the file.
    QVERIFY(writeSparseFile(hostile.filePath("comment.ppm"),
                            "P3\n" + QByteArray::number(largest) + ' ' + QByteArray::number(largest)
                                    + "\n65535\n1 2 3 #",
                            qint64(600) << 20));

    // Many small files, valid and not, among others that do not match.
    QVERIFY(dir.mkpath("many"));
    const QImage small = makePicture(QSize(16, 12), Qt::darkGreen);
    const QByteArray smallPng = encoded(small, "png");
    const QByteArray smallBmp = encoded(small, "bmp");
    const QByteArray junk = noise(64, 9);
    for (int i = 0; i < 5000; ++i) {
        // Padded to four digits so that the order of names is the order of creation: unpadded,
        // "10" would sort before "2" and the list in many would not match.
        const QString stem = QString("%1").arg(i, 4, 10, QChar('0'));
        switch (i % 5) {
        case 0:
            QVERIFY(writeFile(root.filePath("many/" + stem + ".png"), smallPng));
            many << Entry{stem + ".png", small.size()};
            break;
        case 1:
            QVERIFY(writeFile(root.filePath("many/" + stem + ".BMP"), smallBmp));
            many << Entry{stem + ".BMP", small.size()};
            break;
        case 2:
            QVERIFY(writeFile(root.filePath("many/" + stem + ".jpg"), QByteArray()));
            many << Entry{stem + ".jpg", none};
            break;
        case 3:
            QVERIFY(writeFile(root.filePath("many/" + stem + ".gif"), junk));
            many << Entry{stem + ".gif", none};
            break;
        default:
            // Valid PNG data under a suffix that is not listed, hence no entry in many. It leaves
            // 4000 of the 5000 files to be counted.
            QVERIFY(writeFile(root.filePath("many/" + stem + ".txt"), smallPng));
        }
    }
}

// Points the shared pointers at this window and waits until it is on screen. False if it is not
// exposed in time or if its canvas or status label is not found, so callers check the result
// before using them.
bool tst_HostileFiles::open(Vepra &vepra)
{
    window = &vepra;
    vepra.show();
    canvas = canvasOf(vepra);
    status = statusLabelOf(vepra);
    return QTest::qWaitForWindowExposed(&vepra) && canvas && status;
}

// Picks the path in the command's dialog; false if the dialog would not take it or reading
// the files hung.
bool tst_HostileFiles::import(const HangWatchdog &watchdog, const QString &command,
                              const QString &path)
{
    // The watchdog is asked only after the choice has returned, since it is during the choice that
    // the files are read.
    return choose(*window, command, path) && !watchdog.hasFired();
}

// Walks the whole list from "Start" and expects exactly these entries, in this order, in the
// window last opened. A failed check returns from this method alone; the test is marked as failed,
// but its caller carries on.
void tst_HostileFiles::navigateAll(const QList<Entry> &entries)
{
    // Created after the import, so only the requests made while navigating are counted.
    QSignalSpy resized(canvas, &CanvasWidget::resizeRequest);
    const QString total = QString::number(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        entryOf(*window, i == 0 ? "Start" : "Next")->trigger();
        QCOMPARE(status->text(), QString("Image %1/%2").arg(i + 1).arg(total));
        // Each step must ask for one size, even for an entry without a picture, which asks for 0
        // by 0. Clearing the spy after reading it keeps the count at one for the next step.
        QCOMPARE(resized.size(), 1);
        const QSize size = requestedSize(resized.at(0));
        resized.clear();
        const Entry &entry = entries.at(i);
        // Nothing recovered from a truncated file is acceptable. Anything else falls through to
        // the comparison and must have the full size.
        if (entry.partial && size == QSize(0, 0))
            continue;
        QVERIFY2(size == entry.size,
                 qPrintable(QString("%1 gave %2x%3")
                                    .arg(entry.name)
                                    .arg(size.width())
                                    .arg(size.height())));
    }
    // Navigation wraps at both ends: from the last entry to the first, then back. One argument
    // fills both places of the last text, so two entries give "Image 2/2". The last entry is left
    // as the current one.
    entryOf(*window, "Next")->trigger();
    QCOMPARE(status->text(), "Image 1/" + total);
    entryOf(*window, "Previous")->trigger();
    QCOMPARE(status->text(), QString("Image %1/%1").arg(total));
}

void tst_HostileFiles::importCorpus()
{
    // Declared before the window, so it is destroyed after it and still stands guard while the
    // window is torn down. The same order is kept in the other cases.
    HangWatchdog watchdog(40, fifos, "reading a file");
    Vepra vepra;
    QVERIFY(open(vepra));

    QVERIFY(import(watchdog, "Add directory", root.filePath("corpus")));
    QCOMPARE(status->text(), QString("Ready."));
    navigateAll(corpus);

    // The same folder again adds every entry again.
    QVERIFY(import(watchdog, "Add directory", root.filePath("corpus")));
    // The second import goes after the first rather than being merged or dropped as duplicates:
    // with n entries in the folder, entry n + 1 is the first file again.
    navigateAll(corpus + corpus);

    // Every picture is drawn without trouble, whatever came of its file.
    entryOf(*window, "Start")->trigger();
    // One pass over the first copy is enough, as the second holds the same files. The click and
    // the grab also run on entries of size 0 by 0, where a null grab is accepted because the
    // canvas itself is empty.
    for (int i = 0; i < corpus.size(); ++i) {
        entryOf(*window, "Clear")->trigger();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(!canvas->grab().isNull() || canvas->size().isEmpty());
        entryOf(*window, "Next")->trigger();
    }
    QVERIFY(!watchdog.hasFired());
}

void tst_HostileFiles::importSpecialFilesOneByOne_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("ordinaryUser");

    const QSize none(0, 0);
    const QSize picture(120, 90);
    // Paths are relative to the scratch root. Some files that a directory import leaves out, such
    // as "pipe.png" and "dot.", are chosen directly here and must each add an entry.
    const QList<std::tuple<const char *, QString, QSize, bool>> rows
            = {{"FIFO", "fifo", none, false},
               {"FIFO under a picture name", "corpus/pipe.png", none, false},
               {"link to a FIFO", "corpus/fifo link.png", none, false},
               {"link to /dev/zero", "corpus/zero.gif", none, false},
               {"link to /dev/urandom", "corpus/urandom.jpg", none, false},
               {"huge header", "corpus/huge.png", none, false},
               {"zero bytes", "corpus/empty.png", none, false},
               {"percent signs", "corpus/%1 and %2.bmp", picture, false},
               {"no suffix", "corpus/dot.", picture, false},
               {"MNG with endless loops named .png", "corpus/loops.png", none, false},
               {"JPEG repeating short scans", "corpus/scans.jpg", none, false},
               {"PNG with large text", "corpus/text.png", QSize(8, 8), false},
               {"XPM string unterminated in 2 GiB", "corpus/unterminated.xpm", none, false},
               {"XBM with no data in 2 GiB", "corpus/no data.xbm", none, false},
               {"PBM comment through 2 GiB", "corpus/comment.pbm", none, false},
               {"progressive JPEG", "corpus/progressive.jpg", picture, false},
               {"PNG with a short comment", "corpus/comment.png", picture, false},
               {"XPM", "corpus/picture.xpm", picture, false},
               {"WebP named .jpg", "corpus/webp.jpg", picture, false},
               {"JPEG with a large comment", "hostile/comment.jpg", picture, false},
               {"JPEG with fill bytes before its markers", "hostile/fill.jpg", picture, false},
               {"plain PBM of 600x600", "hostile/plain.pbm", QSize(600, 600), false},
               {"JPEG cut short", "hostile/cut.jpg", QSize(300, 200), false},
               {"100 scans at the largest size", "hostile/largest scans.jpg", none, false},
               {"progressive JPEG declaring 46000x46000", "hostile/vast.jpg", none, false},
               {"JPEG tables, then a hole of 2 GiB", "hostile/hole.jpg", none, false},
               {"XPM claiming 16 million colours", "hostile/colours.xpm", none, false},
               {"PPM comment after the first pixel through 600 MB", "hostile/comment.ppm", none,
                false},
               {"unreadable beside a picture named after it", "guess/x.png", none, true},
               {"unreadable beside a FIFO named after it", "guess/y.png", none, true}};
    for (const auto &[name, path, size, ordinaryUser] : rows)
        QTest::newRow(name) << root.filePath(path) << size << ordinaryUser;
}

void tst_HostileFiles::importSpecialFilesOneByOne()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, ordinaryUser);

    HangWatchdog watchdog(20, fifos, "reading a file");
    // A lambda so that the same steps can run either directly or as another user. Its QVERIFY
    // returns from the lambda only, and its window is gone by the time it ends.
    const auto importAndNavigate = [&] {
        Vepra vepra;
        QVERIFY(open(vepra));

        QVERIFY(import(watchdog, "Add file", path));
        // A good picture after the special one shows that importing still works, and that the
        // first file added one entry and no more.
        QVERIFY(choose(*window, "Add file", root.filePath("corpus/good.png")));
        navigateAll({{path, size}, {"good.png", {120, 90}}});
    };
    if (!ordinaryUser)
        return importAndNavigate();

    const UserRun run = asOrdinaryUser(importAndNavigate);
    // Skipped rather than run as root, who would open x.png despite its permissions and get a
    // picture where none is expected.
    if (run == UserRun::CannotSwitch)
        VEPRA_SKIP("Root reads the file whatever its permissions and cannot become nobody");
    QVERIFY2(run == UserRun::Passed, "Failed as the user nobody, as printed above");
    QVERIFY(!watchdog.hasFired());
}

void tst_HostileFiles::importManyEntries()
{
    HangWatchdog watchdog(60, fifos, "reading a file");
    Vepra vepra;
    QVERIFY(open(vepra));

    QVERIFY(import(watchdog, "Add directory", root.filePath("many")));
    entryOf(*window, "Start")->trigger();
    // The total is written out instead of taken from many, so a mistake in building that list
    // cannot hide a wrong count. Four of every five files are listed: 5000 / 5 x 4 is 4000.
    QCOMPARE(status->text(), QString("Image 1/4000"));
    entryOf(*window, "Previous")->trigger();
    QCOMPARE(status->text(), QString("Image 4000/4000"));
    navigateAll(many);
}

// The picture is kept, its text neither inflated nor kept.
void tst_HostileFiles::keepOnlyThePixels()
{
    HangWatchdog watchdog(20, fifos, "reading a file");
    Vepra vepra;
    QVERIFY(open(vepra));

    const qint64 before = heapInUse();
    // Added straight to the canvas, after the window is open, so that neither the window nor a
    // file dialog counts towards the memory measured.
    canvas->addImage(root.filePath("corpus/text.png"));
    const qint64 kept = heapInUse() - before;
    // The pixels need about 8 x 8 x 4 = 256 bytes, which leaves ample room for bookkeeping, while
    // keeping even one text of 7000000 bytes would go over the bound.
    QVERIFY2(kept < 1024 * 1024, qPrintable(QString("%1 bytes kept").arg(kept)));
    // Without this check, a picture that had been refused would also pass, having kept no memory.
    navigateAll({{"text.png", {8, 8}}});
    QVERIFY(!watchdog.hasFired());
}

QTEST_MAIN(tst_HostileFiles)
#include "tst_hostilefiles.moc"
