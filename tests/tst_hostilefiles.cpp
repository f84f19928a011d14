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
    QStringList fifos;
    QList<SpecialFile> special;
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
    const QByteArray progressive = progressiveJpeg(picture);
    QImage commented = picture;
    commented.setText("Comment", "A short comment");
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty() && !bmp.isEmpty() && !progressive.isEmpty());
    const QList<HostileFile> hostile = hostileFiles();

    fifos << root.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifos.first()).constData(), 0600), 0);
    special = makeSpecialFiles(folder);
    QVERIFY(!special.isEmpty());
    for (const SpecialFile &file : std::as_const(special)) {
        if (file.fifo)
            fifos << folder.filePath(file.name);
    }

    const QList<QPair<QString, QByteArray>> contents
            = {{"empty.JPG", {}},
               {"empty.gif", {}},
               {"empty.bmp", {}},
               {"noise.png", noise(4096, 1)},
               {"noise.jpeg", noise(4096, 2)},
               {"noise.tiff", noise(4096, 3)},
               {"noise.xpm", noise(4096, 4)},
               {"noise.pbm", noise(4096, 5)},
               {"noise.gif", noise(16, 6)},
               {"good.png", png},
               {"with space.png", png},
               {QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88.jpg"),
                jpeg},
               {"%1 and %2.bmp", bmp},
               {"new\nline.png", png},
               {"dot.", png},
               {"notes.txt", png},
               {".hidden.png", png},
               {"progressive.jpg", progressive},
               {"comment.png", encoded(commented, "png")},
               {"picture.xpm", encoded(picture, "xpm")},
               {"webp.jpg", encoded(picture, "webp")}};
    for (const auto &[name, bytes] : contents)
        QVERIFY2(writeFile(folder.filePath(name), bytes), qPrintable(name));
    // Files made to defeat the reader's bounds one at a time, and ordinary ones that come
    // close to them.
    for (const HostileFile &file : hostile) {
        const QString path = folder.filePath(file.name);
        QVERIFY2(file.size == 0 ? writeFile(path, file.bytes)
                                : writeSparseFile(path, file.bytes, file.size),
                 qPrintable(file.name));
    }
    // The header alone is readable: it is the pixels that are refused.
    QCOMPARE(QImageReader(folder.filePath("huge.png")).size(), QSize(60000, 60000));
    QVERIFY(QFile::link(folder.filePath("gone.png"), folder.filePath("dangling.png")));
    QVERIFY(QFile::link(folder.filePath("loop b.png"), folder.filePath("loop a.png")));
    QVERIFY(QFile::link(folder.filePath("loop a.png"), folder.filePath("loop b.png")));
    QVERIFY(QFile::link(folder.filePath("self.png"), folder.filePath("self.png")));
    QVERIFY(QFile::link(folder.filePath("good.png"), folder.filePath("link.PNG")));

    // A FIFO itself, dangling links and link loops are not listed; links to a FIFO or a
    // device are, and give no picture.
    const QSize none(0, 0);
    corpus = {{"%1 and %2.bmp", {120, 90}},
              {"comment.png", {120, 90}},
              {"empty.bmp", none},
              {"empty.gif", none},
              {"empty.JPG", none},
              {"good.png", {120, 90}},
              {"link.PNG", {120, 90}},
              {"new\nline.png", {120, 90}},
              {"noise.gif", none},
              {"noise.jpeg", none},
              {"noise.pbm", none},
              {"noise.png", none},
              {"noise.tiff", none},
              {"noise.xpm", none},
              {"picture.xpm", {120, 90}},
              {"progressive.jpg", {120, 90}},
              {"webp.jpg", {120, 90}},
              {"with space.png", {120, 90}},
              {QString::fromUtf8("\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88.jpg"),
               {120, 90}}};
    for (const SpecialFile &file : std::as_const(special)) {
        if (!file.fifo)
            corpus.append({file.name, none});
    }
    // The game shows what the toolkit decodes of a file cut short, as far as it goes.
    for (const HostileFile &file : hostile)
        corpus.append({file.name, file.shown, !file.companionReason.isEmpty()});
    // In the order the game lists a folder: by name, whatever the letter case.
    std::sort(corpus.begin(), corpus.end(), [](const Entry &left, const Entry &right) {
        return QString::compare(left.name, right.name, Qt::CaseInsensitive) < 0;
    });

    // When a picture cannot be opened, the toolkit's reader tries its name with each suffix it
    // knows added. Root opens any file, so these count only for an ordinary user.
    QVERIFY(dir.mkpath("guess"));
    const QDir guess(root.filePath("guess"));
    QVERIFY(writeFile(guess.filePath("x.png"), png));
    QVERIFY(writeFile(guess.filePath("x.png.bmp"), bmp));
    QVERIFY(writeFile(guess.filePath("y.png"), png));
    for (const char *name : {"x.png", "y.png"})
        QVERIFY(QFile::setPermissions(guess.filePath(name), QFile::Permissions()));
    fifos << guess.filePath("y.png.jpg");
    QCOMPARE(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0644), 0);

    // Many small files, valid and not, among others that do not match.
    QVERIFY(dir.mkpath("many"));
    const QImage small = makePicture(QSize(16, 12), Qt::darkGreen);
    const QByteArray smallPng = encoded(small, "png");
    const QByteArray smallBmp = encoded(small, "bmp");
    const QByteArray junk = noise(64, 9);
    for (int i = 0; i < 5000; ++i) {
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
    const QList<std::tuple<const char *, QString, QSize, bool>> rows
            = {{"FIFO", "fifo", none, false},
               {"percent signs", "corpus/%1 and %2.bmp", picture, false},
               {"no suffix", "corpus/dot.", picture, false},
               {"progressive JPEG", "corpus/progressive.jpg", picture, false},
               {"PNG with a short comment", "corpus/comment.png", picture, false},
               {"XPM", "corpus/picture.xpm", picture, false},
               {"WebP named .jpg", "corpus/webp.jpg", picture, false},
               {"unreadable beside a picture named after it", "guess/x.png", none, true},
               {"unreadable beside a FIFO named after it", "guess/y.png", none, true}};
    for (const auto &[name, path, size, ordinaryUser] : rows)
        QTest::newRow(name) << root.filePath(path) << size << ordinaryUser;
    // The file dialog opens a folder rather than picking it.
    for (const SpecialFile &file : std::as_const(special)) {
        const QString path = root.filePath("corpus/" + file.name);
        if (!QFileInfo(path).isDir())
            QTest::newRow(qPrintable(file.description)) << path << none << false;
    }
    // What the reader refuses the game is a picture that shrinks the window to its bars.
    for (const HostileFile &file : hostileFiles()) {
        QTest::newRow(qPrintable(file.description))
                << root.filePath("corpus/" + file.name) << file.shown << false;
    }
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
    canvas->addImage(root.filePath("corpus/text.png"));
    const qint64 kept = heapInUse() - before;
    QVERIFY2(kept < 1024 * 1024, qPrintable(QString("%1 bytes kept").arg(kept)));
    navigateAll({{"text.png", {120, 90}}});
    QVERIFY(!watchdog.hasFired());
}

QTEST_MAIN(tst_HostileFiles)
#include "tst_hostilefiles.moc"
