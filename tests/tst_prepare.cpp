#include "canvasWidget.h"
#include "commandline.h"
#include "picturefit.h"
#include "room.h"
#include "sourcelisting.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace VepraTest;

namespace {

struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the real program, or another that runs it, to its end.
Run prepare(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            const QString &program = VEPRA_PREPARE)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
    } else {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every entry with its contents and time of last change.
QStringList snapshot(const QString &folder)
{
    QStringList lines;
    const QFileInfoList infos = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        QFile file(info.filePath());
        const QByteArray hash = file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                : QByteArray("unreadable");
        lines.append(QString("%1 %2 %3")
                             .arg(info.fileName(), QString::fromLatin1(hash),
                                  info.lastModified().toString(Qt::ISODateWithMs)));
    }
    return lines;
}

QColor roundColor(int index)
{
    return QColor::fromHsv(index * 360 / 13, 200, 220);
}

} // namespace

// The companion program that turns a host's photos into a round, run as the host runs it.
class tst_Prepare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void naturalOrder_data();
    void naturalOrder();
    void sizes_data();
    void sizes();
    void trimmedEvenly_data();
    void trimmedEvenly();
    void formats_data();
    void formats();
    void orientation_data();
    void orientation();
    void screenOption_data();
    void screenOption();
    void refusals_data();
    void refusals();
    void unreadableAmongGood();
    void sourcesOnlyRead();
    void progressLines_data();
    void progressLines();
    void helpAndVersion_data();
    void helpAndVersion();
    void manualPageOptions();
    void roomIsTheGamesCanvas_data();
    void roomIsTheGamesCanvas();
    void roomUnderUsualDesktop_data();
    void roomUnderUsualDesktop();
    void roomOfScreenAsked_data();
    void roomOfScreenAsked();
    void roundPlaysInGame();

private:
    ScratchSettings settings;
    ScratchFolders folders;
};

void tst_Prepare::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(folders.isValid());
    QVERIFY(QFileInfo(VEPRA_PREPARE).isExecutable());
    dropSizeHintWarnings();
}

void tst_Prepare::init()
{
    failOnOtherWarnings();
}

void tst_Prepare::naturalOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("numbers") << QStringList{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"}
                             << QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"};
    QTest::newRow("case ignored") << QStringList{"c.JPG", "B.png", "a.gif"}
                                  << QStringList{"a.gif", "B.png", "c.JPG"};
    QTest::newRow("leading zeros") << QStringList{"IMG_0011.jpg", "IMG_9.jpg", "IMG_010.jpg"}
                                   << QStringList{"IMG_9.jpg", "IMG_010.jpg", "IMG_0011.jpg"};
    QTest::newRow("beyond 64 bits")
            << QStringList{"n100000000000000000000.png", "n99999999999999999999.png"}
            << QStringList{"n99999999999999999999.png", "n100000000000000000000.png"};
    QTest::newRow("dates") << QStringList{"2024-1-10.jpg", "2023-12-31.jpg", "2024-1-9.jpg"}
                           << QStringList{"2023-12-31.jpg", "2024-1-9.jpg", "2024-1-10.jpg"};
    QTest::newRow("numbers and letters")
            << QStringList{"ab.png", "a1.png", "a.png"} << QStringList{"a.png", "a1.png", "ab.png"};
    QTest::newRow("accented, either case")
            << QStringList{"Äpfel 10.jpg", "äpfel 3.jpg", "Äpfel 2.jpg"}
            << QStringList{"Äpfel 2.jpg", "äpfel 3.jpg", "Äpfel 10.jpg"};
    QTest::newRow("equal to the eye") << QStringList{"img_2.jpg", "IMG_02.jpg", "IMG_2.jpg"}
                                      << QStringList{"IMG_02.jpg", "IMG_2.jpg", "img_2.jpg"};
}

void tst_Prepare::naturalOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);

    const QString folder = folders.fresh("names");
    for (const QString &name : std::as_const(names))
        QVERIFY(writeFile(QDir(folder).filePath(name), "listed by name only"));
    SourceListing listing;
    listing.add(folder);
    QStringList listed;
    for (const QString &path : listing.pictures())
        listed.append(QFileInfo(path).fileName());
    QCOMPARE(listed, expected);
    QVERIFY(listing.problems().isEmpty());
}

void tst_Prepare::sizes_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<QSize>("expected");

    // In a room of 480x264, which is 20x11 steps of 24.
    QTest::newRow("landscape, larger") << QSize(1200, 900) << false << QSize(336, 264);
    QTest::newRow("portrait, larger") << QSize(900, 1200) << false << QSize(192, 264);
    QTest::newRow("panorama, larger") << QSize(2400, 500) << false << QSize(480, 96);
    QTest::newRow("taller only") << QSize(400, 600) << false << QSize(168, 264);
    QTest::newRow("landscape, smaller") << QSize(300, 200) << false << QSize(288, 192);
    QTest::newRow("portrait, smaller") << QSize(200, 250) << false << QSize(192, 240);
    QTest::newRow("landscape, smaller, enlarged") << QSize(300, 200) << true << QSize(384, 264);
    QTest::newRow("portrait, smaller, enlarged") << QSize(200, 250) << true << QSize(192, 264);
    QTest::newRow("landscape, larger, enlarged") << QSize(1200, 900) << true << QSize(336, 264);
    QTest::newRow("the room itself") << QSize(480, 264) << false << QSize(480, 264);
    QTest::newRow("whole steps") << QSize(240, 144) << false << QSize(240, 144);
}

void tst_Prepare::sizes()
{
    QFETCH(QSize, source);
    QFETCH(bool, enlarge);
    QFETCH(QSize, expected);

    const QString folder = folders.fresh("size");
    const QString photo = QDir(folder).filePath("photo.jpg");
    QVERIFY(writePicture(photo, source));
    const QString round = QDir(folder).filePath("round");
    QStringList arguments{"--size", "480x264", photo, round};
    if (enlarge)
        arguments.prepend("--enlarge");

    const Run run = prepare(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(entries(round), QStringList("001-photo.jpg"));
    const QImage written(QDir(round).filePath("001-photo.jpg"));
    QCOMPARE(written.size(), expected);
    QVERIFY(similar(written.pixelColor(expected.width() / 2, expected.height() / 2),
                    QColor(40, 120, 200)));
}

void tst_Prepare::trimmedEvenly_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRect>("kept");

    QTest::newRow("even margins") << QSize(300, 200) << QRect(6, 4, 288, 192);
    QTest::newRow("odd margins") << QSize(301, 203) << QRect(6, 5, 288, 192);
    QTest::newRow("none") << QSize(240, 168) << QRect(0, 0, 240, 168);
}

// A transparent picture is written as PNG, so every pixel kept can be compared.
void tst_Prepare::trimmedEvenly()
{
    QFETCH(QSize, source);
    QFETCH(QRect, kept);

    const QString folder = folders.fresh("trim");
    const QString path = QDir(folder).filePath("glass.png");
    QVERIFY(writePicture(path, makePicture(source, Pattern::Varied, 3, Alpha::Varied)));
    const QString round = QDir(folder).filePath("round");

    const Run run = prepare({"--size", "480x264", path, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(entries(round), QStringList("001-glass.png"));
    const QImage written(QDir(round).filePath("001-glass.png"));
    QVERIFY(written.hasAlphaChannel());
    QCOMPARE(written.convertToFormat(QImage::Format_ARGB32),
             QImage(path).convertToFormat(QImage::Format_ARGB32).copy(kept));
}

void tst_Prepare::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("picture");
    // The name it gets in the round; empty when the folder's listing passes it over.
    QTest::addColumn<QString>("written");

    const QImage opaque = makePicture(QSize(96, 72), Pattern::Varied, 1);
    const QImage transparent = makePicture(QSize(96, 72), Pattern::Varied, 1, Alpha::Varied);
    QTest::newRow("jpeg") << "photo.jpeg" << opaque << "001-photo.jpg";
    QTest::newRow("upper-case suffix") << "PHOTO.JPG" << opaque << "001-PHOTO.jpg";
    QTest::newRow("tif") << "scan.tif" << opaque << "001-scan.jpg";
    QTest::newRow("webp") << "web.webp" << opaque << "001-web.jpg";
    QTest::newRow("bmp") << "paint.BMP" << opaque << "001-paint.jpg";
    QTest::newRow("png without transparency") << "chart.png" << opaque << "001-chart.jpg";
    QTest::newRow("png with an opaque alpha channel")
            << "chart.png" << opaque.convertToFormat(QImage::Format_ARGB32) << "001-chart.jpg";
    QTest::newRow("png with transparency") << "logo.png" << transparent << "001-logo.png";
    QTest::newRow("two dots") << "trip.2024.jpg" << opaque << "001-trip.2024.jpg";
    QTest::newRow("hidden") << ".thumbnail.jpg" << opaque << QString();
    QTest::newRow("not a picture's suffix") << "photo.jpg.txt" << opaque << QString();
    QTest::newRow("no suffix") << "photo" << opaque << QString();
}

void tst_Prepare::formats()
{
    QFETCH(QString, name);
    QFETCH(QImage, picture);
    QFETCH(QString, written);

    const QString suffix = QFileInfo(name).suffix().toLower();
    if (!written.isEmpty() && !QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
        QSKIP("The toolkit here reads no such files");
    const QString folder = folders.fresh("format");
    const QString photos = QDir(folder).filePath("photos");
    QVERIFY(QDir().mkpath(photos));
    // The listing goes by the suffix: a file it passes over holds a readable picture anyway.
    QVERIFY(writePicture(QDir(photos).filePath(name), picture));
    const QString round = QDir(folder).filePath("round");

    const Run run = prepare({"--size", "480x264", photos, round});
    if (written.isEmpty()) {
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains("no pictures"), qPrintable(run.errors));
        QVERIFY(!QFileInfo::exists(round));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(entries(round), QStringList(written));
    QImageReader reader(QDir(round).filePath(written));
    QCOMPARE(reader.format(), written.endsWith(".png") ? QByteArray("png") : QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(96, 72));
}

void tst_Prepare::orientation_data()
{
    QTest::addColumn<OrientedPhoto>("photo");

    const QList<OrientedPhoto> photos = orientedPhotos();
    for (const OrientedPhoto &photo : photos)
        QTest::newRow(qPrintable(photo.name)) << photo;
}

// Enlarged by half, the photos come out in whole steps of 24 and nothing is trimmed.
void tst_Prepare::orientation()
{
    QFETCH(OrientedPhoto, photo);

    const QString folder = folders.fresh("orientation");
    const QString path = QDir(folder).filePath(QString(photo.name).replace(' ', '-'));
    QVERIFY(writeFile(path, photo.bytes));
    const QString round = QDir(folder).filePath("round");

    const Run run = prepare({"--size", "144x144", "--enlarge", path, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList written = entries(round);
    QCOMPARE(written.size(), 1);
    QVERIFY2(written.first().endsWith(".jpg"), qPrintable(written.first()));

    QImageReader reader(QDir(round).filePath(written.first()));
    QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
    reader.setAutoTransform(false);
    const QImage stored = reader.read();
    QCOMPARE(stored.size(), photo.uprightSize * 3 / 2);
    const QString mismatch = uprightMismatch(stored, photo);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Prepare::screenOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("resolution");

    QTest::newRow("none") << QStringList() << true << QString() << QSize();
    QTest::newRow("name") << QStringList{"--screen", "HDMI-1"} << true << "HDMI-1" << QSize();
    QTest::newRow("name after equals") << QStringList{"--screen=X2"} << true << "X2" << QSize();
    QTest::newRow("name with digits and x")
            << QStringList{"--screen", "DP-1x2"} << true << "DP-1x2" << QSize();
    QTest::newRow("resolution") << QStringList{"--screen", "1920x1080"} << true << QString()
                                << QSize(1920, 1080);
    QTest::newRow("portrait resolution")
            << QStringList{"--screen=1080x1920"} << true << QString() << QSize(1080, 1920);
    QTest::newRow("resolution without height")
            << QStringList{"--screen", "1920x"} << false << QString() << QSize();
    QTest::newRow("width alone") << QStringList{"--screen", "1920"} << false << QString()
                                 << QSize();
    QTest::newRow("zero height") << QStringList{"--screen", "1920x0"} << false << QString()
                                 << QSize();
    QTest::newRow("overflowing") << QStringList{"--screen", "99999999999x1080"} << false
                                 << QString() << QSize();
    QTest::newRow("empty") << QStringList{"--screen", ""} << false << QString() << QSize();
    QTest::newRow("with size") << QStringList{"--screen", "X1", "--size", "800x600"} << false
                               << QString() << QSize();
}

void tst_Prepare::screenOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(QString, name);
    QFETCH(QSize, resolution);

    CommandLine commandLine;
    const CommandLine::Outcome outcome
            = commandLine.parse(QStringList{"vepra-prepare"} + arguments + QStringList{"a", "b"});
    if (!accepted) {
        QCOMPARE(outcome, CommandLine::Outcome::Error);
        QVERIFY2(commandLine.errorText().contains("--screen"), qPrintable(commandLine.errorText()));
        return;
    }
    QCOMPARE(outcome, CommandLine::Outcome::Run);
    QCOMPARE(commandLine.screenName(), name);
    QCOMPARE(commandLine.screenSize(), resolution);
    QVERIFY(!commandLine.size().isValid());
    QCOMPARE(commandLine.sources(), QStringList("a"));
    QCOMPARE(commandLine.target(), QString("b"));
}

void tst_Prepare::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The display the program is pointed at: this test's own, none, or one that is not there.
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");

    // SOURCE holds a picture, TARGET does not exist, FULL holds a file, FILE is one and BARE
    // holds no picture.
    QTest::newRow("target not empty")
            << QStringList{"--size", "480x264", "SOURCE", "FULL"} << QString() << "is not empty";
    QTest::newRow("target a file")
            << QStringList{"--size", "480x264", "SOURCE", "FILE"} << QString() << "is not a folder";
    QTest::newRow("no sources") << QStringList{"--size", "480x264", "TARGET"} << QString()
                                << "at least one picture";
    QTest::newRow("nothing") << QStringList() << QString() << "at least one picture";
    QTest::newRow("sources without pictures")
            << QStringList{"--size", "480x264", "BARE", "TARGET"} << QString() << "no pictures";
    QTest::newRow("size without height")
            << QStringList{"--size", "1920", "SOURCE", "TARGET"} << QString() << "WIDTHxHEIGHT";
    QTest::newRow("size in words")
            << QStringList{"--size", "wide", "SOURCE", "TARGET"} << QString() << "WIDTHxHEIGHT";
    QTest::newRow("negative size")
            << QStringList{"--size=-5x10", "SOURCE", "TARGET"} << QString() << "WIDTHxHEIGHT";
    QTest::newRow("overflowing size")
            << QStringList{"--size", "99999999999x1040", "SOURCE", "TARGET"} << QString()
            << "WIDTHxHEIGHT";
    QTest::newRow("size zero") << QStringList{"--size", "0x0", "SOURCE", "TARGET"} << QString()
                               << "too small";
    QTest::newRow("size below a step")
            << QStringList{"--size", "23x1040", "SOURCE", "TARGET"} << QString() << "too small";
    QTest::newRow("size missing") << QStringList{"SOURCE", "TARGET", "--size"} << QString()
                                  << "Missing value";
    QTest::newRow("unknown option")
            << QStringList{"--shrink", "SOURCE", "TARGET"} << QString() << "Unknown option";
    QTest::newRow("screen malformed") << QStringList{"--screen", "1920x", "SOURCE", "TARGET"}
                                      << QString() << "--screen takes";
    QTest::newRow("screen and size")
            << QStringList{"--screen", "1920x1080", "--size", "480x264", "SOURCE", "TARGET"}
            << QString() << "not both";
    QTest::newRow("screen unknown")
            << QStringList{"--screen", "HDMI-9", "SOURCE", "TARGET"} << QString()
            << "there is no screen named 'HDMI-9'; the screens here are:";
    QTest::newRow("screen too small")
            << QStringList{"--screen", "200x120", "SOURCE", "TARGET"} << QString() << "too small";
    QTest::newRow("screen unknown, target not empty")
            << QStringList{"--screen", "HDMI-9", "SOURCE", "FULL"} << QString() << "is not empty";
    QTest::newRow("display unreachable") << QStringList{"SOURCE", "TARGET"} << ":4077"
                                         << "cannot reach the display";
    QTest::newRow("no display to measure") << QStringList{"SOURCE", "TARGET"} << "none"
                                           << "--screen WIDTHxHEIGHT";
    QTest::newRow("no display for a named screen")
            << QStringList{"--screen", "HDMI-1", "SOURCE", "TARGET"} << "none"
            << "--screen WIDTHxHEIGHT";
}

void tst_Prepare::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("refusal"));
    QVERIFY(folder.mkpath("source") && folder.mkpath("full") && folder.mkpath("bare"));
    QVERIFY(writePicture(folder.filePath("source/photo.jpg"), QSize(300, 200)));
    QVERIFY(writeFile(folder.filePath("full/.keep"), "kept"));
    QVERIFY(writeFile(folder.filePath("file"), "a file"));
    QVERIFY(writeFile(folder.filePath("bare/notes.txt"), "no picture"));
    const QStringList before = snapshot(folder.path());
    const QStringList placeholders{"SOURCE", "TARGET", "FULL", "FILE", "BARE"};
    for (QString &argument : arguments) {
        if (placeholders.contains(argument))
            argument = folder.filePath(argument.toLower());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty()) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        if (display != "none")
            environment.insert("DISPLAY", display);
    }

    const Run run = prepare(arguments, environment);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    QCOMPARE(snapshot(folder.path()), before);
    QCOMPARE(entries(folder.filePath("full")), QStringList(".keep"));
}

void tst_Prepare::unreadableAmongGood()
{
    const QDir folder(folders.fresh("unreadable"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200), Qt::red));
    QVERIFY(writeFile(folder.filePath("photos/b.jpg"), noise(5000, 7)));
    QVERIFY(writePicture(folder.filePath("photos/c.png"), QSize(300, 200), Qt::green));
    QVERIFY(writePicture(folder.filePath("photos/d.png"), QSize(20, 20), Qt::blue));
    // A file named on the command line is taken whatever its name.
    QVERIFY(writeFile(folder.filePath("notes.txt"), "no picture"));
    const QString missing = folder.filePath("missing.jpg");
    const QString round = folder.filePath("round");

    const Run run = prepare({"--size", "480x264", folder.filePath("photos"),
                             folder.filePath("notes.txt"), missing, round});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(entries(round), (QStringList{"001-a.jpg", "003-c.jpg"}));
    QVERIFY(similar(QImage(folder.filePath("round/003-c.jpg")).pixelColor(10, 10), Qt::green));
    for (const QString &path : {folder.filePath("photos/b.jpg"), folder.filePath("photos/d.png"),
                                folder.filePath("notes.txt"), missing}) {
        // The path, and after it a reason.
        const QRegularExpression line("^vepra-prepare: " + QRegularExpression::escape(path)
                                              + ": \\S.*$",
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(run.errors).hasMatch(), qPrintable(path + " in:\n" + run.errors));
    }
    QVERIFY2(run.errors.contains("2 of 6 pictures"), qPrintable(run.errors));
}

void tst_Prepare::sourcesOnlyRead()
{
    const QDir folder(folders.fresh("sources"));
    QVERIFY(folder.mkpath("photos"));
    const QList<OrientedPhoto> photos = orientedPhotos();
    for (int i = 0; i < photos.size(); ++i)
        QVERIFY(writeFile(folder.filePath(QString("photos/%1.jpg").arg(i)), photos.at(i).bytes));
    QVERIFY(writePicture(folder.filePath("photos/large.png"), QSize(1000, 700)));
    QVERIFY(writeFile(folder.filePath("photos/broken.jpg"), noise(300, 3)));
    const QString single = folder.filePath("single.jpg");
    QVERIFY(writePicture(single, QSize(50, 50)));
    const QStringList photosBefore = snapshot(folder.filePath("photos"));
    const QStringList folderBefore = snapshot(folder.path());

    const Run run = prepare(
            {"--size", "480x264", folder.filePath("photos"), single, folder.filePath("round")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(snapshot(folder.filePath("photos")), photosBefore);
    QStringList folderAfter = snapshot(folder.path());
    QCOMPARE(folderAfter.size(), folderBefore.size() + 1);
    folderAfter.removeIf([](const QString &line) { return line.startsWith("round "); });
    QCOMPARE(folderAfter, folderBefore);
}

void tst_Prepare::progressLines_data()
{
    QTest::addColumn<bool>("terminal");

    QTest::newRow("into a log") << false;
    QTest::newRow("on a terminal") << true;
}

// Into a log each picture gets a line of its own; on a terminal one line keeps changing.
void tst_Prepare::progressLines()
{
    QFETCH(bool, terminal);

    const QDir folder(folders.fresh("progress"));
    QVERIFY(folder.mkpath("photos"));
    const QStringList names{"a.jpg", "b.png", "c.jpg"};
    for (const QString &name : names)
        QVERIFY(writePicture(folder.filePath("photos/" + name), QSize(100, 100)));
    const QStringList arguments{"--size", "480x264", folder.filePath("photos"),
                                folder.filePath("round")};

    QString shownText;
    if (terminal) {
        // script(1) gives the program a terminal and copies what it shows.
        if (QStandardPaths::findExecutable("script").isEmpty())
            QSKIP("script(1) is not installed");
        QStringList command{QString(VEPRA_PREPARE)};
        command.append(arguments);
        for (QString &word : command)
            word = "'" + word.replace("'", R"('\'')") + "'";
        const Run run = prepare({"-qec", command.join(' '), "/dev/null"},
                                QProcessEnvironment::systemEnvironment(), "script");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.output.trimmed().contains('\n'), qPrintable(run.output));
        shownText = run.output.split("\r\033[K").join('\n');
    } else {
        const Run run = prepare(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.errors.contains('\r'));
        shownText = run.errors;
    }

    const QRegularExpression progress("^([0-9]+)/3 (.+)$", QRegularExpression::MultilineOption);
    QStringList counts;
    QStringList shown;
    for (auto match = progress.globalMatch(shownText); match.hasNext();) {
        const QRegularExpressionMatch line = match.next();
        counts.append(line.captured(1));
        shown.append(line.captured(2));
    }
    QCOMPARE(counts, (QStringList{"1", "2", "3"}));
    shown.sort();
    QCOMPARE(shown, names);
    QVERIFY2(shownText.contains("3 of 3 pictures"), qPrintable(shownText));
}

void tst_Prepare::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("help") << "--help"
                          << QStringList{"SOURCE... TARGET", "--size <WIDTHxHEIGHT>",
                                         "--screen <NAME|WIDTHxHEIGHT>", "--enlarge"};
    QTest::newRow("short help") << "-h" << QStringList{"SOURCE... TARGET"};
    QTest::newRow("version") << "--version" << QStringList{"vepra-prepare " VEPRA_VERSION "\n"};
}

void tst_Prepare::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QStringList, expected);

    const Run run = prepare({option});
    QCOMPARE(run.exitCode, 0);
    for (const QString &text : std::as_const(expected))
        QVERIFY2(run.output.contains(text), qPrintable(run.output));
    QVERIFY(run.errors.isEmpty());
}

// The manual page offers exactly the long options that the program takes.
void tst_Prepare::manualPageOptions()
{
    QFile page(VEPRA_PREPARE_MANUAL_PAGE);
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const Run run = prepare({"--help"});
    QCOMPARE(run.exitCode, 0);

    const auto options = [](const QString &text, const QString &dashes) {
        QStringList names;
        const QRegularExpression option(dashes + "([a-z]+)");
        for (auto match = option.globalMatch(text); match.hasNext();)
            names.append(match.next().captured(1));
        names.sort();
        names.removeDuplicates();
        return names;
    };
    const QStringList offered = options(run.output, "--");
    QCOMPARE(offered, (QStringList{"enlarge", "help", "screen", "size", "version"}));
    QCOMPARE(options(QString::fromUtf8(page.readAll()), R"(\\-\\-)"), offered);
}

void tst_Prepare::roomIsTheGamesCanvas_data()
{
    QTest::addColumn<bool>("named");

    QTest::newRow("where the game opens") << false;
    QTest::newRow("the screen named") << true;
}

// A picture of the room's size makes the game's window exactly as large as the screen allows.
void tst_Prepare::roomIsTheGamesCanvas()
{
    QFETCH(bool, named);

    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(Room::screenNamed(screen->name()), screen);
    const QSize room = Room::measure(named ? screen : nullptr);
    const QSize available = screen->availableGeometry().size();
    QVERIFY(room.width() <= available.width() && room.height() < available.height());

    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasWidget *canvas = canvasOf(window);
    const QString path = QDir(folders.fresh("room")).filePath("room.png");
    QVERIFY(writePicture(path, room));
    canvas->addImage(path);
    canvas->start();
    // The default grid of 8 rounds the canvas down.
    const QSize fitted(room.width() / 8 * 8, room.height() / 8 * 8);
    QTRY_COMPARE(canvas->size(), fitted);
    QTRY_COMPARE(window.frameGeometry().size(), available - (room - fitted));
}

void tst_Prepare::roomUnderUsualDesktop_data()
{
    QTest::addColumn<QSize>("screen");

    QTest::newRow("projector") << QSize(1920, 1080);
    QTest::newRow("small projector") << QSize(1280, 720);
    QTest::newRow("portrait") << QSize(1080, 1920);
}

// For a screen that is not here, the game's window with a picture of the room's size leaves
// exactly the named margins of a usual desktop.
void tst_Prepare::roomUnderUsualDesktop()
{
    QFETCH(QSize, screen);

    const QSize room = Room::onScreenOfSize(screen);
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasWidget *canvas = canvasOf(window);
    const QString path = QDir(folders.fresh("desktop")).filePath("room.png");
    QVERIFY(writePicture(path, room));
    canvas->addImage(path);
    canvas->start();
    const QSize fitted(room.width() / 8 * 8, room.height() / 8 * 8);
    QTRY_COMPARE(canvas->size(), fitted);
    const QMargins desktop = Room::desktopMargins;
    QCOMPARE(window.size()
                     + QSize(desktop.left() + desktop.right(), desktop.top() + desktop.bottom()),
             screen - (room - fitted));
    QVERIFY(Room::panelHeight + Room::titleBarHeight + Room::borderWidth
            == desktop.top() + desktop.bottom());
}

void tst_Prepare::roomOfScreenAsked_data()
{
    QTest::addColumn<QStringList>("options");
    // The display the program is pointed at: this test's own, or none.
    QTest::addColumn<bool>("display");
    QTest::addColumn<QSize>("screen");

    QTest::newRow("where the game opens") << QStringList() << true << QSize();
    QTest::newRow("a projector") << QStringList{"--screen", "1920x1080"} << true
                                 << QSize(1920, 1080);
    QTest::newRow("a projector, without a display")
            << QStringList{"--screen", "1920x1080"} << false << QSize(1920, 1080);
}

// The program prepares for the room of the screen it is asked for.
void tst_Prepare::roomOfScreenAsked()
{
    QFETCH(QStringList, options);
    QFETCH(bool, display);
    QFETCH(QSize, screen);

    const QDir folder(folders.fresh("asked"));
    QVERIFY(writePicture(folder.filePath("photo.jpg"), QSize(4000, 3000)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
    }
    const Run run
            = prepare(options + QStringList{folder.filePath("photo.jpg"), folder.filePath("round")},
                      environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QSize room = screen.isValid() ? Room::onScreenOfSize(screen) : Room::measure();
    const QString within = QString("each within %1x%2 pixels").arg(room.width()).arg(room.height());
    QVERIFY2(run.errors.contains(within), qPrintable(run.errors));
    const QSize written = QImageReader(folder.filePath("round/001-photo.jpg")).size();
    QVERIFY(written.width() <= room.width() && written.height() <= room.height());
    QVERIFY(written.width() > room.width() - PictureFit::step
            || written.height() > room.height() - PictureFit::step);
}

// The program measures the room on this display, then the game imports the round through its
// own directory dialog and shows each picture whole, in the order of the names, upright.
void tst_Prepare::roundPlaysInGame()
{
    const QDir folder(folders.fresh("game"));
    QVERIFY(folder.mkpath("photos"));
    const QSize sizes[] = {{1600, 1200}, {1200, 1600}, {500, 300}, {3000, 1000}, {90, 700}};
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        const QString name = QString("photos/IMG_%1.%2").arg(i + 1).arg(i % 3 ? "jpg" : "png");
        QVERIFY(writePicture(folder.filePath(name), sizes[i % 5], roundColor(i)));
    }
    const OrientedPhoto turned = orientedPhotos().at(7);
    QCOMPARE(turned.name, QString("orientation 6"));
    QVERIFY(writeFile(folder.filePath("photos/IMG_13.jpg"), turned.bytes));
    const QString round = folder.filePath("round");

    const Run run = prepare({"--enlarge", folder.filePath("photos"), round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList written = entries(round);
    QCOMPARE(written.size(), count + 1);
    QCOMPARE(written.first(), QString("001-IMG_1.jpg"));
    QCOMPARE(written.last(), QString("013-IMG_13.jpg"));

    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasWidget *canvas = canvasOf(window);
    HangWatchdog watchdog(60);
    watchdog.setContext("the directory dialog");
    QVERIFY(choose(window, "Add directory", round));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char *grid : {"8x8", "6x6", "4x4"}) {
        entryOf(window, grid)->trigger();
        for (int i = 0; i <= count; ++i) {
            entryOf(window, i == 0 ? "Start" : "Next")->trigger();
            const QSize size = QImageReader(QDir(round).filePath(written.at(i))).size();
            QVERIFY(size.width() % 24 == 0 && size.height() % 24 == 0);
            QTRY_COMPARE(canvas->size(), size);
            QTRY_VERIFY2(window.frameGeometry().width() <= available.width()
                                 && window.frameGeometry().height() <= available.height(),
                         qPrintable(QString("%1 in a window of %2x%3")
                                            .arg(written.at(i))
                                            .arg(window.frameGeometry().width())
                                            .arg(window.frameGeometry().height())));
            entryOf(window, "Clear")->trigger();
            const QImage shown = grabbed(*canvas);
            if (i < count) {
                QVERIFY2(similar(shown.pixelColor(size.width() / 2, size.height() / 2),
                                 roundColor(i)),
                         qPrintable(written.at(i)));
            } else {
                const QString mismatch = uprightMismatch(shown, turned);
                QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
            }
        }
    }
}

QTEST_MAIN(tst_Prepare)
#include "tst_prepare.moc"
