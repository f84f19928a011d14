/*
 * Adds pictures the way a user does, by triggering a menu entry and answering its modal dialog,
 * and then judges the result by what the canvas shows. A test fills a scratch directory, opens a
 * Vepra window, runs the import inside answering(), and hands the window to walk(), which steps
 * through the list and collects the requested sizes. The sequence of sizes stands for the list: it
 * tells order, repeats and gaps, with 0 by 0 for an entry that gives no picture. Because walk()
 * starts the canvas and so changes the view, it has to come after the import and any check of the
 * untouched view.
 */
#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace VepraTest;

namespace {

// Compared as one whole string with the dialog's name filters, so the order of the patterns counts
// as much as their presence.
const char imageFilter[]
        = "Images (*.gif *.jpeg *.pbm *.bmp *.pgm *.ppm *.tiff *.xbm *.png *.xpm *.jpg)";

// Leaves a socket entry in the file system by binding an otherwise unused socket to the path.
// Gives false when the name is too long, or when the socket can't be created or bound.
bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The name and its closing zero must both fit the fixed array, hence >= and not >. Where
    // sun_path has 108 bytes, as on Linux, a name of 107 bytes is the longest that passes.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound
            = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    // Closing the descriptor doesn't remove the bound name, so the entry stays for the directory
    // listing to meet.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Steps through every picture from Start on and gives their sizes, checking the position text
// and that each is shown under covered tiles, or as bare background when it is null.
void walk(Vepra &window, QList<QSize> *sizes)
{
    // A failed check in here returns from walk() only. The caller goes on with the sizes gathered
    // so far, and its own comparison then runs on a shorter list.
    CanvasWidget *canvas = canvasOf(window);
    // The spy has to exist before start(), or the request for the first picture would be missed
    // and the count below would lag by one.
    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);
    const QStringList warnings = answering({}, [canvas] { canvas->start(); });
    // Starting an empty list brings up a warning and no resize request. That is a valid outcome
    // here, reported as an empty list of sizes.
    if (!warnings.isEmpty()) {
        QCOMPARE(warnings, QStringList("Warning"));
        QCOMPARE(resizes.size(), 0);
        sizes->clear();
        return;
    }
    const QString prefix = "Image 1/";
    const QString first = statusLabelOf(window)->text();
    QVERIFY2(first.startsWith(prefix), qPrintable(first));
    // The total is read from the text itself: "Image 1/3" leaves "3" after the prefix. Text that
    // is no number gives 0, so the loop doesn't run and no sizes are collected.
    const int count = first.mid(prefix.size()).toInt();
    for (int position = 1; position <= count; ++position) {
        // start() already shows the first picture, so a list of three needs just two calls of
        // next().
        if (position > 1)
            canvas->next();
        QCOMPARE(statusLabelOf(window)->text(), QString("Image %1/%2").arg(position).arg(count));
        // Each step must ask for exactly one resize, null pictures included. That makes the last
        // recorded request the one for this position.
        QCOMPARE(resizes.size(), position);
        const QSize size = requestedSize(resizes.last());
        const QColor corner = firstTileColor(canvas);
        if (size.isEmpty())
            QCOMPARE(corner, canvas->palette().color(QPalette::Window));
        else
            QCOMPARE(corner, QColor(Qt::white));
        sizes->append(size);
    }
}

} // namespace

// Every test function takes its rows from the function of the same name ending in _data. The
// scratch settings and folders are members so that they outlast the single rows, while each row
// asks m_directories for a directory of its own.
class tst_Import : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialog_data();
    void dialog();
    void cancelAddsNothing_data();
    void cancelAddsNothing();
    void directoryListing_data();
    void directoryListing();
    void importLeavesViewAlone_data();
    void importLeavesViewAlone();
    void fifoNeverOpened_data();
    void fifoNeverOpened();

private:
    ScratchSettings m_settings;
    ScratchFolders m_directories;
};

// A failure here keeps Qt Test from running the other test functions.
void tst_Import::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_directories.isValid());
}

void tst_Import::dialog_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QFileDialog::FileMode>("fileMode");
    QTest::addColumn<QFileDialog::Options>("options");
    // Empty where the dialog lists no files to filter.
    QTest::addColumn<QStringList>("nameFilters");
    QTest::addColumn<bool>("pickDirectory");
    // Whether the list holds an entry already, which the added picture must go after.
    QTest::addColumn<bool>("listHoldsOne");
    QTest::addColumn<QSize>("pictureSize");

    // The two rows also differ in how the list begins: the file goes behind an existing entry,
    // giving 0 by 0 and then 248 by 240, whereas the directory goes into an empty list and gives
    // 240 by 216 alone.
    QTest::newRow("file") << "Add file"
                          << "Open file" << QFileDialog::ExistingFile << QFileDialog::Options()
                          << QStringList(imageFilter) << false << true << QSize(248, 240);
    QTest::newRow("directory") << "Add directory"
                               << "Open directory" << QFileDialog::Directory
                               << QFileDialog::Options(QFileDialog::ShowDirsOnly) << QStringList()
                               << true << false << QSize(240, 216);
}

void tst_Import::dialog()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QFileDialog::FileMode, fileMode);
    QFETCH(QFileDialog::Options, options);
    QFETCH(QStringList, nameFilters);
    QFETCH(bool, pickDirectory);
    QFETCH(bool, listHoldsOne);
    QFETCH(QSize, pictureSize);

    const QString directory = m_directories.fresh();
    const QString picture = directory + "/chosen.png";
    QVERIFY(writePicture(picture, pictureSize));

    Vepra window;
    QList<QSize> expected;
    // A path with no file behind it still takes a place in the list and shows as a null picture,
    // which is enough to tell appending from inserting in front.
    if (listHoldsOne) {
        canvasOf(window)->addImage(picture + ".missing");
        expected.append(QSize(0, 0));
    }
    expected.append(pictureSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Runs while the dialog is open, the time when its properties can be read. A failed check
    // returns before a path is typed, so the dialog is not accepted by this lambda.
    const auto check = [&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->fileMode(), fileMode);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        if (!nameFilters.isEmpty())
            QCOMPARE(dialog->nameFilters(), nameFilters);
        QCOMPARE(dialog->options(), options);
        typePathAndAccept(modal, pickDirectory ? directory : picture);
    };
    // Comparing the whole list of titles also proves that one dialog opened and no warning
    // followed it.
    QCOMPARE(answering(check, [&] { entryOf(window, entry)->trigger(); }), QStringList(title));

    QList<QSize> sizes;
    walk(window, &sizes);
    QCOMPARE(sizes, expected);
}

// The empty list matters as a case of its own: there walk() must meet the warning, while with two
// pictures it must count to exactly two.
void tst_Import::cancelAddsNothing_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("before");

    QTest::newRow("file, empty list") << "Add file"
                                      << "Open file" << 0;
    QTest::newRow("file, two pictures") << "Add file"
                                        << "Open file" << 2;
    QTest::newRow("directory, empty list") << "Add directory"
                                           << "Open directory" << 0;
    QTest::newRow("directory, two pictures") << "Add directory"
                                             << "Open directory" << 2;
}

void tst_Import::cancelAddsNothing()
{
    QFETCH(QString, entry);
    QFETCH(QString, caption);
    QFETCH(int, before);

    const QString directory = m_directories.fresh();
    QVERIFY(writePicture(directory + "/p.png", QSize(240, 216)));
    QList<QSize> expected;
    Vepra window;
    // The picture offered in the dialog is the one already in the list. With before = 2 the walk
    // must give 240 by 216 twice; a third would mean the cancelled path was taken.
    for (int i = 0; i < before; ++i) {
        canvasOf(window)->addImage(directory + "/p.png");
        expected.append(QSize(240, 216));
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto typeAndCancel = [&](QWidget *modal) {
        // A path typed but not accepted must not count either.
        auto *edit = modal->findChild<QLineEdit *>("fileNameEdit");
        // The name searched for belongs to the line edit in Qt's own file dialog widget, so this
        // step depends on that dialog being used rather than a native one.
        QVERIFY(edit);
        edit->setText(entry == "Add file" ? directory + "/p.png" : directory);
        cancel(modal);
    };
    QCOMPARE(answering(typeAndCancel, [&] { entryOf(window, entry)->trigger(); }),
             QStringList(caption));

    QList<QSize> sizes;
    walk(window, &sizes);
    QCOMPARE(sizes, expected);
}

void tst_Import::directoryListing_data()
{
    // Entries: "name" is a picture, "name/" a directory, "name:text" a file holding that text,
    // "name->target" a symbolic link, "name=socket" a socket.
    QTest::addColumn<QStringList>("entries");
    // How many times the same directory is imported into one window.
    QTest::addColumn<int>("imports");
    QTest::addColumn<QStringList>("expected");

    // Byte order would put "B.png" first, since capitals sort before small letters; the expected
    // order starts with "a.gif".
    QTest::newRow("name order without regard to case")
            << QStringList({"c.JPG", "B.png", "a.gif"}) << 1
            << QStringList({"a.gif", "B.png", "c.JPG"});
    QTest::newRow("upper-case suffixes")
            << QStringList({"z.TIFF", "Y.Jpeg", "X.PNG", "w.BMP", "v.Gif"}) << 1
            << QStringList({"v.Gif", "w.BMP", "X.PNG", "Y.Jpeg", "z.TIFF"});
    // Created in reverse, so that the order of creation can't be mistaken for the order of names.
    QTest::newRow("every pattern")
            << QStringList({"k.jpg", "j.xpm", "i.png", "h.xbm", "g.tiff", "f.ppm", "e.pgm", "d.bmp",
                            "c.pbm", "b.jpeg", "a.gif"})
            << 1
            << QStringList({"a.gif", "b.jpeg", "c.pbm", "d.bmp", "e.pgm", "f.ppm", "g.tiff",
                            "h.xbm", "i.png", "j.xpm", "k.jpg"});
    QTest::newRow("hidden names left out")
            << QStringList({".hidden.png", ".jpg", "shown.png", ".dir.png/"}) << 1
            << QStringList({"shown.png"});
    // The suffix must match a pattern in full and at the end of the name: "p.tif" is not *.tiff,
    // and "png" has no dot. The SVG file has real content, which shows that the name decides.
    QTest::newRow("other suffixes left out")
            << QStringList({"p.tif", "q.webp", "r.svg:<svg xmlns='http://www.w3.org/2000/svg'/>",
                            "s.png", "t.png.bak", "u.pngx", "png", "v.ico"})
            << 1 << QStringList({"s.png"});
    // A directory with a matching name is listed as an entry without a picture, and nothing inside
    // it is looked for. The expected sizes are 0 by 0 and, for index 1, 248 by 208.
    QTest::newRow("subdirectory named like a picture")
            << QStringList({"holiday.png/", "photo.jpg", "plain/"}) << 1
            << QStringList({"holiday.png/", "photo.jpg"});
    // Listing goes by name alone, so unreadable and empty files keep their places as null
    // pictures.
    QTest::newRow("files that hold no picture")
            << QStringList({"notes.png:not a picture", "empty.gif:", "real.bmp"}) << 1
            << QStringList({"empty.gif:", "notes.png:not a picture", "real.bmp"});
    // Links are followed; entries that are neither files nor directories (sockets, dangling
    // links) are system entries, which the default listing leaves out.
    const QStringList links
            = {"b.png", "a.png->b.png", "c.png->missing.png", "d.png->/dev/null", "e.png->."};
    // Only the dangling link drops out. The links to a device and to the directory itself stay as
    // null pictures, and "a.png" has the size of its target, so the sizes are 240 by 200 twice and
    // then 0 by 0 twice.
    QTest::newRow("links") << links << 1
                           << QStringList({links.at(1), links.at(0), links.at(3), links.at(4)});
    QTest::newRow("socket named like a picture")
            << QStringList({"s.png=socket", "t.png"}) << 1 << QStringList({"t.png"});
    QTest::newRow("nothing matches")
            << QStringList({"readme.txt:hello", "sub/"}) << 1 << QStringList();
    QTest::newRow("empty directory") << QStringList() << 1 << QStringList();
    // A second import appends the whole listing again, with no merging of duplicates.
    QTest::newRow("same directory twice") << QStringList({"b.png", "a.png"}) << 2
                                          << QStringList({"a.png", "b.png", "a.png", "b.png"});
}

void tst_Import::directoryListing()
{
    QFETCH(QStringList, entries);
    QFETCH(int, imports);
    QFETCH(QStringList, expected);

    const QString directory = m_directories.fresh();
    // Keyed by the full entry text, such as "a.png->b.png", not by the file name. The expected
    // column must therefore repeat the entries letter for letter.
    QHash<QString, QSize> sizeOf;
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = entries.at(i);
        // Cuts the name off at the first marker, so "d.png->/dev/null" gives "d.png".
        const QString path = directory + '/' + entry.section(QRegularExpression("->|[:=/]"), 0, 0);
        // Anything but a picture, or a link to one, is null.
        QSize size(0, 0);
        // The kinds are told apart in this order, and a plain name comes last because it is what
        // remains when no marker is found.
        if (entry.endsWith('/')) {
            QVERIFY(QDir().mkdir(path));
        } else if (entry.contains("->")) {
            const QString target = entry.section("->", 1);
            QVERIFY(QFile::link(target, path));
            // A link takes the size of its target only if the target stands earlier in the list.
            // Targets that are not entries, like "missing.png" or ".", leave it at 0 by 0.
            size = sizeOf.value(target, size);
        } else if (entry.endsWith("=socket")) {
            QVERIFY(makeSocket(path));
        } else if (entry.contains(':')) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry.section(':', 1).toUtf8());
        } else {
            // The index makes each picture's size unique within its row: 240 by 200 for index 0,
            // 256 by 216 for index 2.
            size = QSize(240 + 8 * i, 200 + 8 * i);
            QVERIFY(writePicture(path, size));
        }
        sizeOf.insert(entry, size);
    }
    QList<QSize> expectedSizes;
    // An expected entry that was never created becomes -1 by -1, so a misspelt row can't pass as a
    // null picture.
    for (const QString &entry : std::as_const(expected))
        expectedSizes.append(sizeOf.value(entry, QSize(-1, -1)));

    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList dialogs
            = answering([&](QWidget *modal) { typePathAndAccept(modal, directory); },
                        [&] {
                            for (int i = 0; i < imports; ++i)
                                entryOf(window, "Add directory")->trigger();
                        });
    // One call of answering() spans all the imports, hence one title for each.
    QCOMPARE(dialogs.size(), imports);

    QList<QSize> sizes;
    walk(window, &sizes);
    QCOMPARE(sizes, expectedSizes);
}

// The directory holds the two pictures already in the list, and importing it adds both once more.
void tst_Import::importLeavesViewAlone_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("added");

    QTest::newRow("file") << "Add file" << 1;
    QTest::newRow("directory") << "Add directory" << 2;
}

void tst_Import::importLeavesViewAlone()
{
    QFETCH(QString, entry);
    QFETCH(int, added);

    const QString directory = m_directories.fresh();
    QVERIFY(writePicture(directory + "/a.png", QSize(256, 240)));
    QVERIFY(writePicture(directory + "/b.png", QSize(240, 256)));

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    canvas->addImage(directory + "/a.png");
    canvas->addImage(directory + "/b.png");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An uncovered picture is on display before the import, so the image kept below has content
    // that a stray repaint or cover would alter.
    canvas->start();
    canvas->clearMatrices();
    const QImage shown = canvas->grab().toImage();
    const QSize windowSize = window.size();

    // Created after the first grab, since grabbing paints the canvas as well.
    PaintCounter counter(canvas);

    // Both spies start after start() and clearMatrices(), so they record what the import causes
    // and nothing earlier.
    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);
    QSignalSpy statuses(canvas, &CanvasWidget::statusRequest);
    const auto accept = [&](QWidget *modal) {
        // Opening the dialog may itself repaint the canvas. Resetting just before the path is
        // accepted leaves only the paints from then on.
        counter.reset();
        typePathAndAccept(modal, entry == "Add file" ? directory + "/b.png" : directory);
    };
    const QStringList dialogs = answering(accept, [&] { entryOf(window, entry)->trigger(); });
    // Taken at once, before the later grab() adds a paint of its own.
    const int paints = counter.count();

    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(paints, 0);
    QCOMPARE(resizes.size(), 0);
    QCOMPARE(statuses.size(), 0);
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 1/2"));
    QCOMPARE(window.size(), windowSize);
    QCOMPARE(canvas->grab().toImage(), shown);

    // The next step counts the new pictures.
    canvas->next();
    // Counting starts from the two old pictures: one more gives "Image 2/3", two more give "Image
    // 2/4".
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 2/%1").arg(2 + added));
}

void tst_Import::fifoNeverOpened_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    // Whether the FIFO is reached through a link in a directory or typed into the file dialog.
    QTest::addColumn<bool>("throughDirectory");
    QTest::addColumn<QList<QSize>>("sizes");

    QTest::newRow("link in a directory")
            << "Add directory"
            << "Open directory" << true << QList<QSize>({QSize(0, 0), QSize(264, 248)});
    QTest::newRow("typed into the file dialog")
            << "Add file"
            << "Open file" << false << QList<QSize>({QSize(0, 0)});
}

// Opening a FIFO for reading normally blocks until a writer appears, so code that opened one would
// hang the window. The FIFO must instead take its place in the list as a null picture.
void tst_Import::fifoNeverOpened()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(bool, throughDirectory);
    QFETCH(QList<QSize>, sizes);

    const QString directory = m_directories.fresh();
    const QString fifo = directory + "/pipe.png";
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    if (throughDirectory) {
        // The FIFO itself is a system entry and not listed; the link to it is.
        QVERIFY(QFile::link("pipe.png", directory + "/x.png"));
        QVERIFY(writePicture(directory + "/y.png", QSize(264, 248)));
    }

    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Stays alive until the function ends, and so through the walk as well.
    HangWatchdog watchdog(30, {fifo}, "importing beside a FIFO");
    const QString path = throughDirectory ? directory : fifo;
    const QStringList dialogs = answering([&](QWidget *modal) { typePathAndAccept(modal, path); },
                                          [&] { entryOf(window, entry)->trigger(); });
    QVERIFY2(!watchdog.hasFreedReader(), "the FIFO was opened");
    QCOMPARE(dialogs, QStringList(title));

    QList<QSize> walked;
    walk(window, &walked);
    QCOMPARE(walked, sizes);
}

// Supplies main(). The moc output is included below because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_MAIN(tst_Import)
#include "tst_import.moc"
