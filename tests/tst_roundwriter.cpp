/*
 * Runs RoundWriter on real scratch folders and checks both the text it returns and what it leaves
 * on disk. Each test opens a fresh folder as a directory descriptor and hands it to the code under
 * test, which takes picture names relative to it. An empty string from write() means success, so
 * the tests compare with QString() there and with the exact message on failure. The _data
 * functions fill the rows that the test of the same name fetches.
 */
#include "filedescriptor.h"
#include "roundwriter.h"
#include "vepratestcore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace VepraTest;

namespace {

// O_DIRECTORY makes the open fail on anything but a folder. A failure is not reported here, so
// callers check isValid() before they use get().
FileDescriptor openFolder(const QString &path)
{
    return FileDescriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool holdsTemporaryFile(const QString &folder)
{
    const QStringList names = entries(folder);
    return std::any_of(names.begin(), names.end(), [](const QString &name) {
        return RoundWriter::isTemporaryName(QFile::encodeName(name));
    });
}

} // namespace

// What the round's pictures go through on their way into its folder.
class tst_RoundWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void neverReplaces_data();
    void neverReplaces();
    void plantedTemporaryLink_data();
    void plantedTemporaryLink();
    void abandonMidWrite();
    void wholePictures_data();
    void wholePictures();

private:
    // Shared by all the tests; fresh() numbers each folder, so asking for the same name again, as
    // the loop in abandonMidWrite() does, gives a new one.
    ScratchFolders folders;
};

void tst_RoundWriter::initTestCase()
{
    QVERIFY(folders.isValid());
}

void tst_RoundWriter::init()
{
    // Qt Test forgets these patterns when a test function ends, so they are set before each run
    // and not once in initTestCase().
    failOnOtherWarnings();
}

void tst_RoundWriter::neverReplaces_data()
{
    // What is at the picture's name before it is written.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");

    QTest::newRow("the same name written before") << "picture"
                                                  << "File exists";
    QTest::newRow("a folder") << "folder"
                              << "File exists";
    QTest::newRow("a link to the host's file") << "link"
                                               << "File exists";
    QTest::newRow("a name in a folder not there") << "missing"
                                                  << "No such file or directory";
}

// A picture takes its name only where nothing is, and a failure to give it that name is told
// with the system's reason and leaves nothing behind.
void tst_RoundWriter::neverReplaces()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);

    const QDir folder(folders.fresh("replace"));
    QVERIFY(folder.mkpath("round"));
    const QString round = folder.filePath("round");
    QVERIFY(writeFile(folder.filePath("host.jpg"), "the host's"));
    const FileDescriptor opened = openFolder(round);
    QVERIFY(opened.isValid());
    RoundWriter writer(opened.get());
    QString name = "001-a.jpg";
    // The "picture" row lets the same writer make the obstacle, so a writer must refuse even a
    // name it gave itself. The last branch puts nothing in the way but asks for gone/001-a.jpg,
    // whose folder is not made.
    if (obstacle == "picture")
        QCOMPARE(writer.write(name, "first"), QString());
    else if (obstacle == "folder")
        QVERIFY(folder.mkpath("round/" + name));
    else if (obstacle == "link")
        QVERIFY(QFile::link(folder.filePath("host.jpg"), folder.filePath("round/" + name)));
    else
        name = "gone/" + name;
    // Taken once the obstacle is in place, so that the comparison after the refused write also
    // shows up a leftover temporary file.
    const QStringList before = entries(round);

    QCOMPARE(writer.write(name, "second"), QString("cannot write %1: %2").arg(name, reason));
    QCOMPARE(entries(round), before);
    QCOMPARE(readText(folder.filePath("host.jpg")), QString("the host's"));
    if (obstacle == "picture")
        QCOMPARE(readText(folder.filePath("round/" + name)), QString("first"));
    else if (obstacle == "folder")
        QVERIFY(QFileInfo(folder.filePath("round/" + name)).isDir());
    else if (obstacle == "link")
        QVERIFY(QFileInfo(folder.filePath("round/" + name)).isSymLink());
}

void tst_RoundWriter::plantedTemporaryLink_data()
{
    // Whether the link leads to a file that is there.
    QTest::addColumn<bool>("existing");

    QTest::newRow("to the host's file") << true;
    QTest::newRow("to a file not there") << false;
}

// A link put at the name a picture is first written under sends nothing where it leads.
void tst_RoundWriter::plantedTemporaryLink()
{
    QFETCH(bool, existing);

    const QDir folder(folders.fresh("planted"));
    QVERIFY(folder.mkpath("round"));
    const QString round = folder.filePath("round");
    const QString host = folder.filePath("host.jpg");
    if (existing)
        QVERIFY(writeFile(host, "the host's"));
    // In process 4242 this is .vepra-prepare-4242-1.part. It has to change together with the
    // writer's naming: the check below sees that the pattern is recognised, not that the writer
    // tries this very name.
    const QString planted = QString(".vepra-prepare-%1-1.part").arg(::getpid());
    QVERIFY(RoundWriter::isTemporaryName(planted.toLatin1()));
    QVERIFY(QFile::link(host, QDir(round).filePath(planted)));
    const FileDescriptor opened = openFolder(round);
    QVERIFY(opened.isValid());
    RoundWriter writer(opened.get());

    QCOMPARE(writer.write("001-a.jpg", "picture"), QString());
    QCOMPARE(readText(QDir(round).filePath("001-a.jpg")), QString("picture"));
    // Names are sorted, and the dot comes before the digits, so the link is first. The exact list
    // also rules out a second temporary file left behind.
    QCOMPARE(entries(round), (QStringList{planted, "001-a.jpg"}));
    QVERIFY(QFileInfo(QDir(round).filePath(planted)).isSymLink());
    if (existing)
        QCOMPARE(readText(host), QString("the host's"));
    else
        QVERIFY(!QFileInfo::exists(host));
}

// Abandoned while a picture is being written, the writer takes it out of the folder at once,
// and the writing ends without giving it its name.
void tst_RoundWriter::abandonMidWrite()
{
    HangWatchdog watchdog(60, {}, "a write abandoned midway");
    // Each try writes more, until the abandon comes before the write is done.
    for (qsizetype size = qsizetype(64) << 20; size <= qsizetype(512) << 20; size *= 2) {
        // The sizes are 64, 128, 256 and 512 MiB, so there are four tries at most. Each has its
        // own folder and writer, because a writer that was abandoned refuses all further writes.
        const QString round = folders.fresh("abandon");
        const FileDescriptor opened = openFolder(round);
        QVERIFY(opened.isValid());
        RoundWriter writer(opened.get());
        const QByteArray bytes(size, 'x');
        std::atomic<bool> written{false};
        QString error;
        // The thread sets error before written, and this thread reads error only after join(), so
        // the plain QString needs no lock.
        std::thread writing([&] {
            error = writer.write("001-a.jpg", bytes);
            written = true;
        });
        // Waits until the temporary file shows up. The check of written ends the loop when the
        // write was too quick to be seen; without it the loop would spin until the watchdog
        // aborts.
        while (!written && !holdsTemporaryFile(round))
            std::this_thread::yield();
        writer.abandon();
        writing.join();

        // The picture got its name before the abandon could stop it, which is allowed; it must
        // then be the only entry, and a larger one is tried.
        if (error.isEmpty()) {
            QCOMPARE(entries(round), QStringList("001-a.jpg"));
            continue;
        }
        QCOMPARE(error, QString("interrupted"));
        QCOMPARE(entries(round), QStringList());
        QCOMPARE(writer.write("002-b.jpg", "picture"), QString("interrupted"));
        QCOMPARE(entries(round), QStringList());
        return;
    }
    QFAIL("Every write ended before it could be abandoned");
}

void tst_RoundWriter::wholePictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");

    const QImage picture = makePicture(QSize(96, 48), Pattern::PhotoLike, 1);
    const QByteArray jpeg = encoded(picture, "jpeg", 90);
    const QByteArray png
            = encoded(makePicture(QSize(96, 48), Pattern::Varied, 1, Alpha::Varied), "png");
    QTest::newRow("JPEG") << "001-a.jpg" << jpeg << true;
    QTest::newRow("PNG") << "001-a.png" << png << true;
    // As a large colour profile puts it.
    QTest::newRow("JPEG with its frame far in")
            << "001-a.jpg" << jpegWithComment(jpeg, QByteArray(300000, 'c')) << true;
    QTest::newRow("empty JPEG") << "001-a.jpg" << QByteArray() << false;
    QTest::newRow("empty PNG") << "001-a.png" << QByteArray() << false;
    QTest::newRow("JPEG cut short") << "001-a.jpg" << jpeg.left(jpeg.size() / 2) << false;
    QTest::newRow("JPEG without its end marker") << "001-a.jpg" << jpeg.chopped(2) << false;
    // The closing chunk of a PNG takes 12 bytes: 4 of length, 4 of type and 4 of checksum.
    // Chopping 12 removes exactly that chunk, and right(12) below keeps nothing else.
    QTest::newRow("PNG without its end chunk") << "001-a.png" << png.chopped(12) << false;
    QTest::newRow("PNG cut in its end chunk") << "001-a.png" << png.chopped(1) << false;
    QTest::newRow("end chunk alone") << "001-a.png" << png.right(12) << false;
    QTest::newRow("JPEG without its header") << "001-a.jpg" << noise(200, 3) + "\xFF\xD9" << false;
    QTest::newRow("JPEG with its header emptied")
            << "001-a.jpg" << QByteArray(2000, '\0') + jpeg.mid(2000) << false;
    QTest::newRow("JPEG of its markers alone")
            << "001-a.jpg" << QByteArray("\xFF\xD8\xFF\xD9") << false;
    QByteArray empty = png;
    // Width and height are bytes 16 to 23 of a PNG, after 8 bytes of signature and the first
    // chunk's 4 of length and 4 of type. Zeroing them gives 0 by 0 pixels with everything else
    // unchanged.
    empty.replace(16, 8, QByteArray(8, '\0'));
    QTest::newRow("PNG of no pixels") << "001-a.png" << empty << false;
    QTest::newRow("PNG with its header emptied")
            << "001-a.png" << QByteArray(24, '\0') + png.mid(24) << false;
    // From here on the contents are whole, and the name alone must get them refused.
    QTest::newRow("PNG named as a JPEG") << "001-a.jpg" << png << false;
    QTest::newRow("JPEG named as a PNG") << "001-a.png" << jpeg << false;
    QTest::newRow("a suffix the writer does not give") << "001-a.jpeg" << jpeg << false;
}

// What --continue takes for a picture an earlier run prepared: a file a power cut or a full
// disk cut short is not one.
void tst_RoundWriter::wholePictures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);

    const QDir folder(folders.fresh("whole"));
    QVERIFY(writeFile(folder.filePath(name), bytes));
    const FileDescriptor opened = openFolder(folder.path());
    QVERIFY(opened.isValid());
    QCOMPARE(RoundWriter::isWhole(opened.get(), QFile::encodeName(name)), whole);
}

QTEST_MAIN(tst_RoundWriter)
#include "tst_roundwriter.moc"
