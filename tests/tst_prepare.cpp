/*
 * Checks the picture-preparing program from outside and several of its parts from within. Many
 * tests fill a fresh scratch folder with generated pictures, start the program as a child process
 * and judge its exit code, its standard error and the files left in the round; others call the
 * encoder, listing, budget, resampler or batch runner directly. The helpers at the top start the
 * program and describe folders as lists of lines, so that two states can be compared. Exit code 1
 * marks a run that finished with failures, 2 a refusal. initTestCase() has to run first, as it may
 * change which program is started.
 */
#include "batchrun.h"
#include "commandline.h"
#include "filename.h"
#include "jpegdecoder.h"
#include "jpegencoder.h"
#include "jpegresampler.h"
#include "memorybudget.h"
#include "picturefit.h"
#include "picturereader.h"
#include "progress.h"
#include "round.h"
#include "sourcelisting.h"
#include "targetfolder.h"
#include "vepratestcore.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace VepraTest;

namespace {

using Run = ProgramRun;

// Runs the real program, or another that runs it, to its end.
// The program under test: as built, or the copy that anyone may run, which the suite makes when
// it runs as root and hands on to its runs as another user.
const char preparerCopy[] = "VEPRA_TEST_PREPARE_COPY";

// Read from the environment at each call and not kept, so that the value initTestCase() puts there
// as root holds for every later call. As a default argument of prepare() it is worked out anew at
// each call too. Without the variable the path is the one compiled in.
QString preparer()
{
    const QString copy = qEnvironmentVariable(preparerCopy);
    return copy.isEmpty() ? QString(VEPRA_PREPARE) : copy;
}

// Program and arguments are separate so that another program can stand in front of the real one:
// script, unshare, prlimit, setpriv and sh are started through here as well, with the real
// program's path among their arguments. The exit code is then the wrapper's, so a wrapper has to
// be called in a way that passes the inner one on.
Run prepare(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            const QString &program = preparer())
{
    return runProgram(program, arguments, environment);
}

// Runs the real program with arguments given as bytes, as a shell passes them: a name that is
// not UTF-8 cannot go through QProcess's text.
Run prepareBytes(const QList<QByteArray> &arguments)
{
    // sh -c takes the word after the command as $0, which is the program's path here, and exec
    // puts the program in the shell's place, so the exit code and standard error that come back
    // are the program's own.
    QString command = "exec \"$0\"";
    // Each byte becomes a backslash and three octal digits for printf, so the command is plain
    // ASCII whatever the name holds: é in Latin-1, byte 0xE9, is written \351. The double quotes
    // keep an empty argument or one with spaces as one word. A command substitution drops line
    // breaks at its very end, so an argument may hold a line break inside but must not end in one.
    for (const QByteArray &argument : arguments) {
        QString octal;
        // The cast to uchar comes before the one to uint because char may be signed: 0xE9 would
        // then be -23 and widen to a huge number instead of 233.
        for (const char byte : argument)
            octal += QString("\\%1").arg(uint(uchar(byte)), 3, 8, QChar('0'));
        command += QString(" \"$(printf '%1')\"").arg(octal);
    }
    // The path stands right after the command string, in the place of $0; the arguments themselves
    // are already part of the command, so none follow.
    return prepare({"-c", command, preparer()}, QProcessEnvironment::systemEnvironment(),
                   "/bin/sh");
}

// Runs the real program as an ordinary user; false, with nothing run, when that cannot be.
bool prepareAsOrdinaryUser(const QStringList &arguments, Run *run)
{
    // Filled by ordinaryUserCommand() with the words to put in front of the program's own command
    // line. A list left empty means that the program can be started as it is.
    QStringList words;
    if (!ordinaryUserCommand(&words))
        return false;
    if (words.isEmpty()) {
        *run = prepare(arguments);
    } else {
        // The first word is the program to start and leaves the list before the rest is joined:
        // what remains are its own options, and the real program with its arguments comes after
        // them.
        const QString program = words.takeFirst();
        *run = prepare(words + QStringList(preparer()) + arguments,
                       QProcessEnvironment::systemEnvironment(), program);
    }
    return true;
}

// Every entry with its contents and time of last change.
QStringList snapshot(const QString &folder)
{
    // Goes one level deep. A subfolder adds a line with its name and its time of last change but
    // nothing of what it holds, so a test that cares about the inside of a subfolder takes a
    // snapshot of that one too. Each line is the name, the hash and the time with single spaces
    // between, and callers pick lines out by the name they start with.
    QStringList lines;
    // Hidden brings in names with a leading dot, such as temporary files, and System brings in
    // sockets, FIFOs and links that lead nowhere, so anything left behind shows. Sorting by name
    // makes two snapshots of the same state equal as lists.
    const QFileInfoList infos = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        QFile file(info.filePath());
        // A folder cannot be opened as a file, nor can a file without read permission; both get
        // the same fixed word, which still compares equal between two snapshots and leaves the
        // time of last change to tell them apart.
        const QByteArray hash = file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                : QByteArray("unreadable");
        lines.append(QString("%1 %2 %3")
                             .arg(info.fileName(), QString::fromLatin1(hash),
                                  info.lastModified().toString(Qt::ISODateWithMs)));
    }
    return lines;
}

// The program writes this file into the round beside the pictures, so the helpers below set it
// apart when they count or check pictures.
const QString answerSheet = "Answers.pdf";

// The round's pictures in the folder, without its answer sheet.
QStringList pictures(const QString &round)
{
    // The list keeps the order that entries() gives. A round without the sheet passes through
    // unchanged, as removing what is not there does nothing, so the count is right for runs with
    // and without it.
    QStringList names = entries(round);
    names.removeOne(answerSheet);
    return names;
}

// Whether each file in the folder is a whole picture of a round: a JPEG ends with its end of
// image marker, a PNG with its IEND chunk; a picture cut short does not, and a temporary file
// has no round's name. The answer sheet ends as a PDF must.
QString notWhole(const QString &folder)
{
    // Returns the name of the first file that is not whole, or nothing when each one is, so a
    // comparison with an empty string prints the culprit when it fails. The pattern asks for
    // exactly three digits and so fits rounds of up to 999 pictures. A temporary name such as
    // .vepra-prepare-4242-1.part fails at its first character.
    const QRegularExpression roundName("^[0-9]{3}-.+\\.(jpg|png)$");
    for (const QString &name : entries(folder)) {
        if (name == answerSheet) {
            // White space is trimmed first because a PDF may have a line break after its last
            // marker.
            if (!readText(QDir(folder).filePath(name)).trimmed().endsWith("%%EOF"))
                return name;
            continue;
        }
        QFile file(QDir(folder).filePath(name));
        if (!roundName.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
            return name;
        const QByteArray bytes = file.readAll();
        // The ending for PNG takes in the four checksum bytes after the chunk's name, so a file
        // that lost just the last of them is caught as well.
        const QByteArray end = name.endsWith(".jpg") ? QByteArray("\xFF\xD9")
                                                     : QByteArray("IEND\xAE\x42\x60\x82");
        if (!bytes.endsWith(end))
            return name;
    }
    return {};
}

// Everything the program wrote to standard error is fit for a terminal: no control character
// but the line break, and each failure with the system's reason.
QString unfitMessages(const QString &errors)
{
    // Returns what is unfit, or nothing. The category covers the C1 range from U+0080 as well as
    // the characters below U+0020 and U+007F, so U+009B, which some terminals take as the start of
    // an escape sequence, counts too. A carriage return is reported as well: standard error is no
    // terminal in the runs checked here, and progress is then written line by line.
    for (const QChar character : errors) {
        if (character.category() == QChar::Other_Control && character != u'\n')
            return QString("control character U+%1").arg(character.unicode(), 4, 16, QChar('0'));
    }
    // Two phrases that stand in for a reason without giving one; a message with the system's own
    // words, such as "Permission denied", holds neither.
    for (const char *vague : {"File not found", "Unknown error"}) {
        if (errors.contains(vague))
            return vague;
    }
    return {};
}

// The first line of standard error that is none of the program's: a message that starts with
// its name, a progress line or the summary.
QString foreignLine(const QString &errors)
{
    // Matches the count at the start of a progress line, as in "3/12 IMG_1.jpg". It is static so
    // that the pattern is compiled once for all calls.
    static const QRegularExpression progress("^\\d+/\\d+ ");
    const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
    for (const QString &text : lines) {
        // A line counts as foreign when it fits none of the three shapes. A library that prints
        // straight to standard error is what this brings to light, since its words would stand on
        // a line without the program's name.
        if (!text.startsWith("vepra-prepare: ") && !progress.match(text).hasMatch()
            && !text.contains(" pictures prepared in "))
            return text;
    }
    return {};
}

// Lets the user nobody into the scratch folders, which root made for itself alone.
bool openToOrdinaryUser(const QString &folder, QFile::Permissions permissions)
{
    // The parent gets execute for others but no read: that is enough to pass through to a folder
    // whose name is known, and not to list what else is there. setPermissions() replaces the whole
    // mode, so the owner's bits have to be in both values or the suite would shut itself out.
    const QFile::Permissions traverse = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ExeGroup | QFile::ExeOther;
    return QFile::setPermissions(QFileInfo(folder).path(), traverse)
            && QFile::setPermissions(folder, permissions);
}

// Leaves a socket file at the path for the tests that meet something other than a picture. bind()
// is what creates the file, and closing the descriptor does not remove it, so afterwards nobody
// listens and opening it fails with "No such device or address".
bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Zeroed, so that the name copied in below is followed by a null byte. The length check keeps
    // room for it: with a sun_path of 108 bytes, a name of 107 is taken and one of 108 is refused.
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = socket >= 0
            && ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // Closed whether bind() worked or not, as bind() can fail on a socket that was opened.
    if (socket >= 0)
        ::close(socket);
    return bound;
}

// The file with the colour profile it holds overwritten by another of the same length.
QByteArray withProfile(QByteArray file, const QByteArray &held, const QByteArray &profile)
{
    // The lengths must match because the file states the size of its profile in front of it, and
    // other offsets may follow; a profile of the same length leaves every one of them true. A
    // profile that is not found as one unbroken run of bytes ends the whole program here, since a
    // row made without the change would check nothing.
    const qsizetype at = file.indexOf(held);
    if (at < 0 || held.size() != profile.size())
        qFatal("no such profile to overwrite");
    return file.replace(at, profile.size(), profile);
}

// The picture in the colour space, its pixels as they are.
QImage tagged(const QImage &picture, const QColorSpace &space)
{
    // setColorSpace() changes the label and leaves each pixel's numbers alone, which is what makes
    // the same chart mean other colours. To change the numbers and keep the look,
    // convertedToColorSpace() is called on the result.
    QImage image = picture;
    image.setColorSpace(space);
    return image;
}

} // namespace

// The companion program that turns a host's photos into a round, run as the host runs it.
class tst_Prepare : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name. initTestCase() runs once before the others, and a failure
    // in it keeps the tests from running; init() runs before each test and again for each of its
    // rows. A slot whose name ends in _data is no test: it fills the table from which its namesake
    // reads one row at a time with QFETCH, so the column names in the two have to agree.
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
    void jpegLayouts_data();
    void jpegLayouts();
    void jpegRefused();
    void jpegScaled_data();
    void jpegScaled();
    void orientation_data();
    void orientation();
    void colours_data();
    void colours();
    void screenOption_data();
    void screenOption();
    void refusals_data();
    void refusals();
    void unreadableAmongGood();
    void hostileAmongGood();
    void damagedFolder();
    void phonePhotos();
    void librariesLoaded_data();
    void librariesLoaded();
    void withoutModule_data();
    void withoutModule();
    void sourcesOnlyRead();
    void progressLines_data();
    void progressLines();
    void helpAndVersion_data();
    void helpAndVersion();
    void manualPageOptions();

    void fileNames_data();
    void fileNames();
    void fitted_data();
    void fitted();
    void progressFitsTerminal();
    void asOrdinaryUser_data();
    void asOrdinaryUser();
    void messages_data();
    void messages();
    void targetNames_data();
    void targetNames();
    void fullDisk();
    void latin1Names_data();
    void latin1Names();
    void cameraCard();
    void brokenPipe();
    void workerFailures();
    void lastWaveShared();
    void targetSwapped_data();
    void targetSwapped();
    void interrupted_data();
    void interrupted();
    void windowEndsOnSignal_data();
    void windowEndsOnSignal();
    void continueRefusals_data();
    void continueRefusals();
    void memoryBudget();
    void budgetShares();
    void scaledOnThread_data();
    void scaledOnThread();
    void scalingAbandoned();
    void encodedAsScaled_data();
    void encodedAsScaled();
    void budgetHoldsRun();
    void threadsRefused_data();
    void threadsRefused();
    void foldersOfTheHost_data();
    void foldersOfTheHost();
    void roundInItsSource();
    void continueAfterDamage_data();
    void continueAfterDamage();
    void unreadableSubfolder();
    void fewDescriptors();
    void roundNames_data();
    void roundNames();
    void longNames_data();
    void longNames();

private:
    // Both of these last as long as the test object; initTestCase() checks them before any test
    // relies on them. Each test then asks folders for a folder under a name of its own.
    ScratchSettings settings;
    ScratchFolders folders;
    // Holds the copy that anyone may run when the suite is root, and stays empty otherwise. The
    // folder is deleted with this object, so it has to be a member: a local variable in
    // initTestCase() would take the copy away before the first test.
    QTemporaryDir preparerFolder;
};

void tst_Prepare::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(folders.isValid());
    // An ordinary user may be unable to reach the place the program was built in. The copy goes in
    // with its on-screen module, which the program looks for relative to itself. The variable is
    // set after the copy is known to be there, and the check below then goes through preparer()
    // and so looks at whichever of the two will be used.
    if (::geteuid() == 0) {
        const QString copy = copyForAnyone(preparerFolder, VEPRA_PREPARE, {VEPRA_PREPARE_ONSCREEN});
        QVERIFY(!copy.isEmpty());
        qputenv(preparerCopy, QFile::encodeName(copy));
    }
    QVERIFY(QFileInfo(preparer()).isExecutable());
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

    // Digits are compared as numbers and not one by one: as plain text IMG_10 would come before
    // IMG_2, since 1 is less than 2.
    QTest::newRow("numbers") << QStringList{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"}
                             << QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"};
    QTest::newRow("case ignored") << QStringList{"c.JPG", "B.png", "a.gif"}
                                  << QStringList{"a.gif", "B.png", "c.JPG"};
    // Zeros in front do not count towards the value, so the order is 9, 10, 11 although the texts
    // are of different lengths.
    QTest::newRow("leading zeros") << QStringList{"IMG_0011.jpg", "IMG_9.jpg", "IMG_010.jpg"}
                                   << QStringList{"IMG_9.jpg", "IMG_010.jpg", "IMG_0011.jpg"};
    // Both numbers are above 18446744073709551615, the largest that 64 bits hold, so reading them
    // into an integer would overflow. They have 20 and 21 digits, and the one with more digits is
    // the larger.
    QTest::newRow("beyond 64 bits")
            << QStringList{"n100000000000000000000.png", "n99999999999999999999.png"}
            << QStringList{"n99999999999999999999.png", "n100000000000000000000.png"};
    QTest::newRow("dates") << QStringList{"2024-1-10.jpg", "2023-12-31.jpg", "2024-1-9.jpg"}
                           << QStringList{"2023-12-31.jpg", "2024-1-9.jpg", "2024-1-10.jpg"};
    // Shows what comes first where names part after a common start: the end of the stem, then a
    // digit, then a letter.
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
    // The files hold text and no picture: the listing goes by names and opens none of them to
    // decode, so the test stays quick and tells a fault of order from one of reading.
    for (const QString &name : std::as_const(names))
        QVERIFY(writeFile(QDir(folder).filePath(name), "listed by name only"));
    SourceListing listing;
    // add() answers with an empty text when the source could be listed and with the reason when
    // not. What it met inside without giving up goes to problems(), which is checked at the end.
    QVERIFY(listing.add(QFile::encodeName(folder)).isEmpty());
    QStringList listed;
    for (const QByteArray &path : listing.pictures())
        listed.append(QFileInfo(QFile::decodeName(path)).fileName());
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
    // Each row is the size that fits the room, cut down to whole steps of 24. Here 264/1200 is the
    // smaller factor and gives 198x264; 198 holds 8 steps, so the width becomes 192.
    QTest::newRow("portrait, larger") << QSize(900, 1200) << false << QSize(192, 264);
    // The width limits this one: 480/2400 gives 480x100, and 100 holds 4 steps, which is 96.
    QTest::newRow("panorama, larger") << QSize(2400, 500) << false << QSize(480, 96);
    // Narrower than the room and still scaled, because the height alone is too much: 400x600
    // becomes 176x264, and 176 is cut to 7 steps, 168.
    QTest::newRow("taller only") << QSize(400, 600) << false << QSize(168, 264);
    // Fits already and is not scaled, but is still cut: 300 to 12 steps, 288, and 200 to 8 steps,
    // 192.
    QTest::newRow("landscape, smaller") << QSize(300, 200) << false << QSize(288, 192);
    QTest::newRow("portrait, smaller") << QSize(200, 250) << false << QSize(192, 240);
    // With --enlarge the same picture grows by 264/200 to 396x264, and 396 holds 16 steps, 384.
    // The next row goes to 211x264 in the same way and is cut to 8 steps, 192.
    QTest::newRow("landscape, smaller, enlarged") << QSize(300, 200) << true << QSize(384, 264);
    QTest::newRow("portrait, smaller, enlarged") << QSize(200, 250) << true << QSize(192, 264);
    // The option changes nothing for a picture that has to shrink: the result is that of the first
    // row.
    QTest::newRow("landscape, larger, enlarged") << QSize(1200, 900) << true << QSize(336, 264);
    // This row and the next are in whole steps already, 20x11 and 10x6, so nothing is scaled and
    // nothing cut.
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
    QCOMPARE(pictures(round), QStringList("001-photo.jpg"));
    const QImage written(QDir(round).filePath("001-photo.jpg"));
    QCOMPARE(written.size(), expected);
    // The colour compared with is the one writePicture() paints when it is given none. It is
    // looked up in the middle, away from edges, and compared loosely, because JPEG does not keep
    // values exactly.
    QVERIFY(similar(written.pixelColor(expected.width() / 2, expected.height() / 2),
                    QColor(40, 120, 200)));
}

void tst_Prepare::trimmedEvenly_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRect>("kept");

    // The cut takes 300-288=12 columns, 6 on each side, and 200-192=8 rows, 4 at the top and 4 at
    // the bottom.
    QTest::newRow("even margins") << QSize(300, 200) << QRect(6, 4, 288, 192);
    // An odd rest cannot be halved: 301-288=13 leaves 6 at the left and 7 at the right, and
    // 203-192=11 leaves 5 at the top and 6 at the bottom. The smaller half is at the left and the
    // top.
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
    // The sources are smaller than the room and --enlarge is not given, so no row is scaled and
    // each pixel kept has to be the very one of the source.
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(pictures(round), QStringList("001-glass.png"));
    const QImage written(QDir(round).filePath("001-glass.png"));
    QVERIFY(written.hasAlphaChannel());
    // Both sides go to one format first, as images in different formats would not compare equal.
    // The source is read back from its file, so that both have been through a PNG.
    QCOMPARE(written.convertToFormat(QImage::Format_ARGB32),
             QImage(path).convertToFormat(QImage::Format_ARGB32).copy(kept));
}

void tst_Prepare::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("picture");
    // The name it gets in the round; empty when the folder's listing passes it over.
    QTest::addColumn<QString>("written");

    // 96x72 is 4x3 steps of 24 and fits the room, so these pictures are neither scaled nor cut and
    // only the format and the name can change.
    const QImage opaque = makePicture(QSize(96, 72), Pattern::Varied, 1);
    const QImage transparent = makePicture(QSize(96, 72), Pattern::Varied, 1, Alpha::Varied);
    QTest::newRow("jpeg") << "photo.jpeg" << opaque << "001-photo.jpg";
    QTest::newRow("upper-case suffix") << "PHOTO.JPG" << opaque << "001-PHOTO.jpg";
    QTest::newRow("tif") << "scan.tif" << opaque << "001-scan.jpg";
    QTest::newRow("webp") << "web.webp" << opaque << "001-web.jpg";
    QTest::newRow("bmp") << "paint.BMP" << opaque << "001-paint.jpg";
    QTest::newRow("png without transparency") << "chart.png" << opaque << "001-chart.jpg";
    // What decides between JPEG and PNG is whether a pixel is see-through and not whether the
    // format could hold transparency, so a channel that is opaque throughout gives a JPEG.
    QTest::newRow("png with an opaque alpha channel")
            << "chart.png" << opaque.convertToFormat(QImage::Format_ARGB32) << "001-chart.jpg";
    QTest::newRow("png with transparency") << "logo.png" << transparent << "001-logo.png";
    // The same alpha of 128 everywhere, so there is no fully clear and no fully opaque pixel to
    // find: being see-through in part is enough for PNG.
    QImage half(96, 72, QImage::Format_ARGB32);
    half.fill(QColor(200, 80, 40, 128));
    QTest::newRow("png half transparent") << "glass.png" << half << "001-glass.png";
    // Only the last suffix is replaced; the first dot and what follows it belong to the name.
    QTest::newRow("two dots") << "trip.2024.jpg" << opaque << "001-trip.2024.jpg";
    QTest::newRow("hidden") << ".thumbnail.jpg" << opaque << QString();
    QTest::newRow("not a picture's suffix") << "photo.jpg.txt" << opaque << QString();
    QTest::newRow("a format the toolkit has and this program does not read")
            << "icon.ico" << opaque << QString();
    QTest::newRow("no suffix") << "photo" << opaque << QString();
}

void tst_Prepare::formats()
{
    QFETCH(QString, name);
    QFETCH(QImage, picture);
    QFETCH(QString, written);

    const QString suffix = QFileInfo(name).suffix().toLower();
    // Asked only for rows that are to be read. A file that the listing passes over is not decoded,
    // so its row holds whatever the toolkit supports.
    if (!written.isEmpty() && !QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
        VEPRA_SKIP("The toolkit here reads no such files");
    const QString folder = folders.fresh("format");
    const QString photos = QDir(folder).filePath("photos");
    QVERIFY(QDir().mkpath(photos));
    // The listing goes by the suffix: a file it passes over holds a readable picture anyway.
    QVERIFY(writePicture(QDir(photos).filePath(name), picture));
    const QString round = QDir(folder).filePath("round");

    const Run run = prepare({"--size", "480x264", photos, round});
    if (written.isEmpty()) {
        // Nothing to prepare is a refusal, found before anything is written: the exit code is 2
        // and the round's folder has not even been made.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains("no pictures"), qPrintable(run.errors));
        QVERIFY(!QFileInfo::exists(round));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(pictures(round), QStringList(written));
    QImageReader reader(QDir(round).filePath(written));
    QCOMPARE(reader.format(), written.endsWith(".png") ? QByteArray("png") : QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(96, 72));
    // Chroma kept whole.
    if (written.endsWith(".jpg")) {
        QFile file(QDir(round).filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One entry for each component of the JPEG, across by down. 1x1 for all three means that
        // the two colour components are stored at full resolution beside the brightness.
        QCOMPARE(jpegSampling(file.readAll()), QStringList({"1x1", "1x1", "1x1"}));
    }
}

// Each layout the library reads rows of in place, and the others through a copy.
void tst_Prepare::jpegLayouts_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QStringList>("sampling");

    const QStringList colour{"1x1", "1x1", "1x1"};
    // One flat colour, so the comparison in the middle of the picture tells a mix-up of channels,
    // such as red for blue in BGR888, from the small losses of JPEG.
    const QImage flat = makePicture(QSize(40, 24), QColor(40, 120, 200));
    const QList<std::pair<const char *, QImage::Format>> formats{
            {"RGB32", QImage::Format_RGB32},
            {"ARGB32", QImage::Format_ARGB32},
            {"premultiplied ARGB32", QImage::Format_ARGB32_Premultiplied},
            {"RGBX8888", QImage::Format_RGBX8888},
            {"RGBA8888", QImage::Format_RGBA8888},
            {"RGB888", QImage::Format_RGB888},
            {"BGR888", QImage::Format_BGR888},
            {"RGB16, copied", QImage::Format_RGB16},
            {"RGBA64, copied", QImage::Format_RGBA64}};
    for (const auto &[name, format] : formats)
        QTest::newRow(name) << flat.convertToFormat(format) << colour;
    QImage tagged = flat;
    tagged.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("colour profile") << tagged << colour;
    // Grey pictures have to come out with a single component, whichever of the three grey layouts
    // they come in, a palette made up of greys among them.
    const QImage grey = makePicture(QSize(40, 24), QColor(90, 90, 90));
    QTest::newRow("grey") << grey.convertToFormat(QImage::Format_Grayscale8) << QStringList("1x1");
    QTest::newRow("grey of 16 bits")
            << grey.convertToFormat(QImage::Format_Grayscale16) << QStringList("1x1");
    QTest::newRow("grey palette") << grey.convertToFormat(QImage::Format_Indexed8,
                                                          Qt::ThresholdDither)
                                  << QStringList("1x1");
}

void tst_Prepare::jpegLayouts()
{
    QFETCH(QImage, picture);
    QFETCH(QStringList, sampling);

    JpegEncoder encoder(90);
    // encode() answers with an empty text on success and with the reason otherwise; the file's
    // bytes stay with the encoder and are fetched by bytes().
    QCOMPARE(encoder.encode(picture), QString());
    QCOMPARE(jpegSampling(encoder.bytes()), sampling);
    QBuffer buffer;
    buffer.setData(encoder.bytes());
    QImageReader reader(&buffer, "jpeg");
    const QImage written = reader.read();
    QVERIFY2(!written.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(written.size(), picture.size());
    // The encoder by itself keeps a profile that the picture carries. Rounds come out without one
    // because the picture has been converted and its profile dropped before it gets there.
    QCOMPARE(written.colorSpace(), picture.colorSpace());
    // The middle of the 40x24 pictures. The tolerance of 2 in each channel is for rounding between
    // RGB and the brightness and colour values that a JPEG stores.
    const QColor expected = picture.pixelColor(20, 12);
    const QColor read = written.pixelColor(20, 12);
    for (const auto &[left, right] :
         {std::pair{expected.red(), read.red()}, std::pair{expected.green(), read.green()},
          std::pair{expected.blue(), read.blue()}}) {
        QVERIFY2(qAbs(left - right) <= 2, qPrintable(read.name() + " for " + expected.name()));
    }
}

// A picture the library cannot write is that picture's failure, and the next one is written.
void tst_Prepare::jpegRefused()
{
    JpegEncoder encoder(90);
    // 65500 is the most that libjpeg takes in either direction, and 70000 is beyond it. The
    // message has to name the limit, and no bytes may be left, or a caller that did not look at
    // the error could write a broken file. The same encoder is then used again, which shows that
    // the failure left no state behind.
    const QString error = encoder.encode(makePicture(QSize(70000, 8)));
    QVERIFY2(error.contains("65500"), qPrintable(error));
    QVERIFY(encoder.bytes().isEmpty());
    QCOMPARE(encoder.encode(makePicture(QSize(48, 24))), QString());
    QCOMPARE(QImage::fromData(encoder.bytes(), "jpeg").size(), QSize(48, 24));
}

// Photos are decoded at a fraction of their size and scaled down to the room row by row.
void tst_Prepare::jpegScaled_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QStringList>("sampling");

    // 960x720 goes into the room at 264/720, which gives 352x264, a little over a third of the
    // size. A decoder may thus read it at half size and scale the rest of the way.
    const QImage photo = makePicture(QSize(960, 720), Pattern::PhotoLike, 4);
    const QStringList colour{"1x1", "1x1", "1x1"};
    QTest::newRow("baseline") << encoded(photo, "jpeg", 92) << colour;
    QTest::newRow("progressive") << progressiveJpeg(photo) << colour;
    QTest::newRow("grey") << encoded(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg", 92)
                          << QStringList("1x1");
}

void tst_Prepare::jpegScaled()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QStringList, sampling);

    const QString folder = folders.fresh("scaled");
    const QString path = QDir(folder).filePath("photo.jpg");
    QVERIFY(writeFile(path, jpeg));
    const QString round = QDir(folder).filePath("round");
    const Run run = prepare({"--size", "480x264", path, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QFile file(QDir(round).filePath("001-photo.jpg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(jpegSampling(written), sampling);

    // Fitted to 352x264, then trimmed to 336 across.
    const QImage picture = QImage::fromData(written).convertToFormat(QImage::Format_RGB32);
    // The reference takes the long way: decode whole, scale with the toolkit, then keep 336
    // columns from column 8 on, as 352-336=16 is cut evenly. It is not what the program does step
    // by step, so the two can only be alike and not equal.
    const QImage expected
            = QImage::fromData(jpeg)
                      .scaled(352, 264, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .copy(8, 0, 336, 264)
                      .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), expected.size());
    // Summed in 64 bits over the three channels of every pixel.
    qint64 difference = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const auto *other = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            difference += qAbs(qRed(line[x]) - qRed(other[x]))
                    + qAbs(qGreen(line[x]) - qGreen(other[x]))
                    + qAbs(qBlue(line[x]) - qBlue(other[x]));
        }
    }
    // Divided by 3 channels times 336x264 pixels, which is 266,112 values, so the limit of 3 is an
    // average of three levels out of 255. A picture shifted by some pixels, with channels swapped
    // or with a row missing would be well above it where it has detail.
    const double mean = double(difference) / (3.0 * picture.width() * picture.height());
    QVERIFY2(mean < 3, qPrintable(QString::number(mean)));
}

void tst_Prepare::orientation_data()
{
    addPhotoRows(orientedPhotos());
}

// Enlarged by half, the photos come out in whole steps of 24 and nothing is trimmed.
void tst_Prepare::orientation()
{
    QFETCH(OrientedPhoto, photo);

    const QString folder = folders.fresh("orientation");
    // The photo's name doubles as the file's name, spaces made into hyphens.
    const QString path = QDir(folder).filePath(QString(photo.name).replace(' ', '-'));
    QVERIFY(writeFile(path, photo.bytes));
    const QString round = QDir(folder).filePath("round");

    // The room is 6x6 steps of 24. An upright size of 48x96 grows to 72x144, which is 3x6 steps,
    // so each corner of the photo is still there to be compared.
    const Run run = prepare({"--size", "144x144", "--enlarge", path, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList written = pictures(round);
    QCOMPARE(written.size(), 1);
    QVERIFY2(written.first().endsWith(".jpg"), qPrintable(written.first()));

    QImageReader reader(QDir(round).filePath(written.first()));
    // The pixels have been turned for good, so the file must not also ask to be turned: a viewer
    // that honours the tag would otherwise turn the picture a second time.
    QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
    // Reads the pixels as they are stored, so that the comparison cannot be put right by the
    // reader.
    reader.setAutoTransform(false);
    const QImage stored = reader.read();
    QCOMPARE(stored.size(), photo.uprightSize * 3 / 2);
    const QString mismatch = uprightMismatch(stored, photo);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Prepare::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The values the file holds, and the picture's colours in sRGB.
    QTest::addColumn<QImage>("stored");
    QTest::addColumn<QImage>("expected");

    const QImage chart = makePicture(QSize(192, 144), Pattern::Colours);
    const QImage translucent = makePicture(QSize(192, 144), Pattern::Colours, 0, Alpha::Varied);
    // The picture as it is meant to look: the values are labelled with the space they are written
    // in and then converted, which gives other values for the same colours.
    const auto inSrgb = [](const QImage &picture, const QColorSpace &space) {
        return tagged(picture, space).convertedToColorSpace(QColorSpace::SRgb);
    };
    const QColorSpace adobe(QColorSpace::AdobeRgb);
    const QColorSpace p3(QColorSpace::DisplayP3);
    QTest::newRow("Adobe RGB JPEG") << "DSC_0001.JPG" << encoded(tagged(chart, adobe), "jpeg", 95)
                                    << chart << inSrgb(chart, adobe);
    QTest::newRow("Display P3 PNG")
            << "screen.png" << encoded(tagged(chart, p3), "png") << chart << inSrgb(chart, p3);
    QTest::newRow("Display P3 PNG with transparency")
            << "sticker.png" << encoded(tagged(translucent, p3), "png") << translucent
            << inSrgb(translucent, p3);
    // 16 bits a channel, with the stored and the expected picture both worked out from the deep
    // version.
    const QImage deep = chart.convertToFormat(QImage::Format_RGBA64);
    QTest::newRow("Display P3 PNG of 16 bits")
            << "deep.png" << encoded(tagged(deep, p3), "png") << deep << inSrgb(deep, p3);
    // At the size shown, so that its palette is kept.
    const QImage palette = chart.scaled(96, 72).convertToFormat(
            QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QTest::newRow("Display P3 PNG of a palette")
            << "chart.png" << encoded(tagged(palette, p3), "png") << palette << inSrgb(palette, p3);
    const QColorSpace proPhoto(QColorSpace::ProPhotoRgb);
    QTest::newRow("ProPhoto TIFF") << "scan.tif" << encoded(tagged(chart, proPhoto), "tiff")
                                   << chart << inSrgb(chart, proPhoto);
    QTest::newRow("Display P3 WebP")
            << "web.webp" << encoded(tagged(chart, p3), "webp", 95) << chart << inSrgb(chart, p3);
    QTest::newRow("Display P3 HEIC")
            << "IMG_0001.HEIC" << heifEncoded(tagged(chart, p3), HeifCodec::Hevc) << chart
            << inSrgb(chart, p3);
    QTest::newRow("Adobe RGB AVIF")
            << "photo.avif" << heifEncoded(tagged(chart, adobe), HeifCodec::Av1) << chart
            << inSrgb(chart, adobe);
    // Primaries and transfer characteristics numbered as in H.273.
    QTest::newRow("HEIC in Display P3 by coding parameters")
            << "IMG_0002.HEIC" << heicWithNclx(chart, 12, 13) << chart << inSrgb(chart, p3);
    // The toolkit has no ready-made name used here for this space, so it is given by its white
    // point, then red, green and blue, and a linear curve.
    const QColorSpace linear2020(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292),
                                 QPointF(0.170, 0.797), QPointF(0.131, 0.046),
                                 QColorSpace::TransferFunction::Linear);
    QTest::newRow("HEIC in linear BT.2020 by coding parameters")
            << "IMG_0003.HEIC" << heicWithNclx(chart, 9, 8) << chart << inSrgb(chart, linear2020);
    // What is expected is the chart itself, so a picture marked with the BT.709 curve is shown
    // with its values as they stand and not converted. The same holds for one whose colour is left
    // unspecified.
    QTest::newRow("HEIC in BT.709 by coding parameters")
            << "IMG_0004.HEIC" << heicWithNclx(chart, 1, 1) << chart << chart;
    QTest::newRow("HEIC of unspecified colour by coding parameters")
            << "IMG_0005.HEIC" << heicWithNclx(chart, 2, 2) << chart << chart;
    // Primaries of a number that H.273 leaves reserved, which libheif writes none of.
    QByteArray reserved = heicWithNclx(chart, 12, 13);
    // The eight letters searched for are the box's type and the kind of colour information, four
    // each; the primaries follow straight after as a 16-bit number with the high byte first, hence
    // the offset of 8 and qToBigEndian(). An unknown number has to leave the values as they stand.
    qToBigEndian(quint16(3), reserved.data() + reserved.indexOf("colrnclx") + 8);
    QTest::newRow("HEIC of reserved primaries by coding parameters")
            << "IMG_0006.HEIC" << reserved << chart << chart;
    QTest::newRow("sRGB JPEG") << "srgb.jpg"
                               << encoded(tagged(chart, QColorSpace::SRgb), "jpeg", 95) << chart
                               << chart;
    QTest::newRow("JPEG without a profile")
            << "plain.jpg" << encoded(chart, "jpeg", 95) << chart << chart;
    // Makes a JPEG without a profile that states its colour space in an EXIF block alone. The
    // length of 6 is given because the text holds two null bytes, at the first of which a plain
    // conversion would stop.
    const auto cameraJpeg = [&chart](quint16 colourSpace) {
        return jpegWithSegments(encoded(chart, "jpeg", 95), 0xe1,
                                QByteArray("Exif\0\0", 6) + adobeRgbMarkedTiff(colourSpace), 1);
    };
    QTest::newRow("Adobe RGB JPEG marked in its EXIF block")
            << "DSC_0002.JPG" << cameraJpeg(0xffff) << chart << inSrgb(chart, adobe);
    QTest::newRow("sRGB JPEG marked in its EXIF block")
            << "DSC_0003.JPG" << cameraJpeg(1) << chart << chart;
    // Taken as a picture without one is, and prepared all the same.
    const QByteArray adobeJpeg = encoded(tagged(chart, adobe), "jpeg", 95);
    // The same bytes that the JPEG holds, which is what lets withProfile() find them in the file.
    const QByteArray adobeProfile = adobe.iccProfile();
    QByteArray broken = adobeProfile;
    // Four letters replaced by four others: the signature that each ICC profile must have is gone,
    // while the length and everything else stay true. Damage of another length would be refused by
    // withProfile().
    broken.replace(broken.indexOf("acsp"), 4, "xxxx");
    QTest::newRow("JPEG with a broken profile")
            << "broken.jpg" << withProfile(adobeJpeg, adobeProfile, broken) << chart << chart;
    // Its profile right after its header, where the toolkit writes one.
    const QByteArray brokenPng
            = encoded(chart, "png")
                      .insert(33,
                              pngChunk("iCCP",
                                       QByteArray("Broken", 7) + '\0' + qCompress(broken).mid(4)));
    // The profile was put in at byte 33, where the chunk after the header begins: 8 bytes of
    // signature, then 4 of length, 4 of type, 13 of data and 4 of checksum. The length of 7 takes
    // in the null byte that ends the name, and the next byte is the compression method.
    // qCompress() puts four bytes of its own before the zlib stream, which mid(4) drops.
    QTest::newRow("PNG with a broken profile") << "broken.png" << brokenPng << chart << chart;
    QByteArray misnumbered = adobeJpeg;
    // The marker text has 11 letters and a null byte, so the byte 12 further on is the part's
    // number, counted from 1. Part 2 of 1 makes no whole profile, and the picture is then taken as
    // one without.
    misnumbered[misnumbered.indexOf("ICC_PROFILE") + 12] = 2;
    QTest::newRow("JPEG with its profile's one part numbered second")
            << "parts.jpg" << misnumbered << chart << chart;
    QByteArray cmyk = adobeProfile;
    // Bytes 16 to 19 of a profile's header name the kind of colour it describes. The picture has
    // three components, so a profile for four cannot be applied to it.
    cmyk.replace(16, 4, "CMYK");
    QTest::newRow("JPEG with a CMYK profile")
            << "print.jpg" << withProfile(adobeJpeg, adobeProfile, cmyk) << chart << chart;
}

// Every picture comes out in the colours of sRGB, as the game shows it, without a profile.
void tst_Prepare::colours()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, stored);
    QFETCH(QImage, expected);

    // The encoding helpers give no bytes for a format that cannot be written here, and the row is
    // then skipped and not failed.
    if (bytes.isEmpty())
        VEPRA_SKIP("The toolkit or libheif here writes no such files");
    const QString folder = folders.fresh("colours");
    const QString path = QDir(folder).filePath(name);
    QVERIFY(writeFile(path, bytes));
    const QString round = QDir(folder).filePath("round");

    // The charts are 192x144 in all but the palette's row, so the program scales them by exactly
    // half and nothing is cut. The references are scaled to the same size before they are
    // compared.
    const Run run = prepare({"--size", "96x72", path, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList written = pictures(round);
    QCOMPARE(written.size(), 1);
    QImageReader reader(QDir(round).filePath(written.first()));
    const QImage shown = reader.read();
    QCOMPARE(shown.size(), QSize(96, 72));
    const auto fitted = [&shown](const QImage &picture) {
        return picture.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // Likeness is measured in decibels of signal to noise, higher being closer. Equality cannot be
    // asked for, as scaling and JPEG both change values a little.
    const double likeness = psnr(shown, fitted(expected));
    QVERIFY2(likeness >= 35, qPrintable(QString("%1 dB").arg(likeness)));
    // Where the colours differ, the values as they stand would be seen to.
    if (stored != expected) {
        // Checks the test's own data: the unconverted values have to be clearly unlike the
        // expected ones, below 30 dB, while the program's result has to reach 35. Without that gap
        // a program that ignored profiles could pass.
        const double unconverted = psnr(fitted(stored), fitted(expected));
        QVERIFY2(unconverted < 30, qPrintable(QString("%1 dB unconverted").arg(unconverted)));
    }
    // A picture without a profile is commonly taken as sRGB, and the values are in sRGB by now, so
    // none is needed.
    QVERIFY(!shown.colorSpace().isValid());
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
    // Digits around an x do not make a resolution when other characters stand in front of them, so
    // this is still a screen's name.
    QTest::newRow("name with digits and x")
            << QStringList{"--screen", "DP-1x2"} << true << "DP-1x2" << QSize();
    QTest::newRow("resolution") << QStringList{"--screen", "1920x1080"} << true << QString()
                                << QSize(1920, 1080);
    QTest::newRow("portrait resolution")
            << QStringList{"--screen=1080x1920"} << true << QString() << QSize(1080, 1920);
    // Text that begins like a resolution and is not finished is an error and is not looked up as
    // the name of a screen. The next row treats a lone number the same way.
    QTest::newRow("resolution without height")
            << QStringList{"--screen", "1920x"} << false << QString() << QSize();
    QTest::newRow("width alone") << QStringList{"--screen", "1920"} << false << QString()
                                 << QSize();
    QTest::newRow("zero height") << QStringList{"--screen", "1920x0"} << false << QString()
                                 << QSize();
    // More than a 32-bit integer holds, so the conversion itself has to notice it; a number that
    // wrapped around could pass as some other width.
    QTest::newRow("overflowing") << QStringList{"--screen", "99999999999x1080"} << false
                                 << QString() << QSize();
    // 16384 is allowed each way and 16385 is not, which this row and the next two pin down from
    // both sides.
    QTest::newRow("the largest") << QStringList{"--screen", "16384x16384"} << true << QString()
                                 << QSize(16384, 16384);
    QTest::newRow("wider than the largest")
            << QStringList{"--screen", "16385x1080"} << false << QString() << QSize();
    QTest::newRow("taller than the largest")
            << QStringList{"--screen", "1920x16385"} << false << QString() << QSize();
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
    // The first word stands for the program's name, as in a real command line. The two at the end
    // are the source and the target, the last one being the target.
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
    // --size and --screen exclude each other, so a command line with a screen has to leave the
    // size invalid, which tells the caller to work the canvas out from the screen.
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

    // SOURCE holds a picture, TARGET and MISSING do not exist, FULL holds a file, FILE is one,
    // BARE holds no picture and LINK is a symbolic link to an empty folder.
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
    // Zero is well formed, so the complaint is about what it means and not about how it is
    // written. The next row stays one pixel under a step of 24, the smallest picture there can be.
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
    // Two things are wrong here, and the message shows which is looked at first: the target,
    // before any screen is searched for.
    QTest::newRow("screen unknown, target not empty")
            << QStringList{"--screen", "HDMI-9", "SOURCE", "FULL"} << QString() << "is not empty";
    QTest::newRow("display unreachable") << QStringList{"SOURCE", "TARGET"} << ":4077"
                                         << "cannot reach the display";
    QTest::newRow("no display to measure") << QStringList{"SOURCE", "TARGET"} << "none"
                                           << "--screen WIDTHxHEIGHT";
    QTest::newRow("no display for a named screen")
            << QStringList{"--screen", "HDMI-1", "SOURCE", "TARGET"} << "none"
            << "--screen WIDTHxHEIGHT";
    QTest::newRow("source missing")
            << QStringList{"--size", "480x264", "SOURCE", "MISSING", "TARGET"} << QString()
            << "missing: No such file or directory";
    // The missing source is reported although no display can be reached either, so the sources are
    // looked at before the display is needed.
    QTest::newRow("source missing, without a display") << QStringList{"MISSING", "TARGET"} << "none"
                                                       << "missing: No such file or directory";
    QTest::newRow("target a symbolic link") << QStringList{"--size", "480x264", "SOURCE", "LINK"}
                                            << QString() << "link is a symbolic link";
    QTest::newRow("target below a file")
            << QStringList{"--size", "480x264", "SOURCE", "FILE/round"} << QString()
            << "cannot make " + QString("FILE/round") + ": Not a directory";
    QTest::newRow("size beyond the largest")
            << QStringList{"--size", "16385x1040", "SOURCE", "TARGET"} << QString() << "too large";
    QTest::newRow("size too tall")
            << QStringList{"--size", "100x20000", "SOURCE", "TARGET"} << QString() << "too large";
    // The largest 32-bit number is read without overflow, so the limit itself has to stop it. Any
    // arithmetic on such a size before the check, such as enlarging to it, would overflow.
    QTest::newRow("size far beyond the largest")
            << QStringList{"--size", "2147483647x2147483647", "--enlarge", "SOURCE", "TARGET"}
            << QString() << "at most 16384x16384";
    QTest::newRow("screen far beyond the largest")
            << QStringList{"--screen", "2147483647x2147483647", "--enlarge", "SOURCE", "TARGET"}
            << QString() << "at most 16384x16384";
    QTest::newRow("memory in words")
            << QStringList{"--memory", "lots", "--size", "480x264", "SOURCE", "TARGET"} << QString()
            << "--memory takes a number of megabytes, at least 16, not 'lots'";
    QTest::newRow("memory below the least")
            << QStringList{"--memory", "15", "--size", "480x264", "SOURCE", "TARGET"} << QString()
            << "at least 16, not '15'";
    // The text is repeated as it was typed and not as a number that had wrapped around.
    QTest::newRow("memory overflowing")
            << QStringList{"--memory", "99999999999", "--size", "480x264", "SOURCE", "TARGET"}
            << QString() << "at least 16, not '99999999999'";
}

void tst_Prepare::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("refusal"));
    QVERIFY(makeRefusalCases(folder.path()));
    const QStringList before = snapshot(folder.path());
    const QStringList placeholders{"SOURCE", "TARGET", "FULL", "FILE", "BARE", "MISSING", "LINK"};
    // Words in capitals become paths in the test's folder. The part before the first slash is
    // looked up and made lower case and the rest is kept, so FILE/round becomes file/round below
    // the folder, while options and sizes match no placeholder and stay.
    for (QString &argument : arguments) {
        const QString head = argument.section('/', 0, 0);
        if (placeholders.contains(head))
            argument = folder.filePath(head.toLower() + argument.mid(head.size()));
    }
    message.replace("FILE/round", folder.filePath("file/round"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty()) {
        // All three are taken away, as any one of them would let the toolkit find a display or do
        // without. For "none" they stay away; otherwise DISPLAY is set to the address given, where
        // no server answers.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        if (display != "none")
            environment.insert("DISPLAY", display);
    }

    const Run run = prepare(arguments, environment);
    // 2 stands for a refusal: the command line or the folders do not allow the run, and nothing
    // has been written. Help and other output on standard output would be a sign of another path
    // taken.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    // The snapshot does not look into subfolders, so the folder that was full and the empty one
    // are looked into separately below.
    QCOMPARE(snapshot(folder.path()), before);
    QCOMPARE(entries(folder.filePath("full")), QStringList(".keep"));
    QVERIFY(entries(folder.filePath("empty")).isEmpty());
}

void tst_Prepare::unreadableAmongGood()
{
    const QDir folder(folders.fresh("unreadable"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200), Qt::red));
    QVERIFY(writeFile(folder.filePath("photos/b.jpg"), noise(5000, 7)));
    QVERIFY(writePicture(folder.filePath("photos/c.png"), QSize(300, 200), Qt::green));
    // 20x20 decodes without trouble and is still refused, since it does not hold a single step of
    // 24 and would have to be cut to nothing.
    QVERIFY(writePicture(folder.filePath("photos/d.png"), QSize(20, 20), Qt::blue));
    // A file named on the command line is taken whatever its name.
    QVERIFY(writeFile(folder.filePath("notes.txt"), "no picture"));
    const QString round = folder.filePath("round");

    const Run run = prepare(
            {"--size", "480x264", folder.filePath("photos"), folder.filePath("notes.txt"), round});
    QCOMPARE(run.exitCode, 1);
    // Numbers go by place among the sources and are given out before anything is decoded: b is the
    // second and fails, so c stays 003 and the gap remains. A round continued later can thus find
    // each picture under the same name.
    QCOMPARE(pictures(round), (QStringList{"001-a.jpg", "003-c.jpg"}));
    QVERIFY(similar(QImage(folder.filePath("round/003-c.jpg")).pixelColor(10, 10), Qt::green));
    for (const QString &path : {folder.filePath("photos/b.jpg"), folder.filePath("photos/d.png"),
                                folder.filePath("notes.txt")}) {
        // The path, and after it a reason.
        const QRegularExpression line("^vepra-prepare: " + QRegularExpression::escape(path)
                                              + ": \\S.*$",
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(run.errors).hasMatch(), qPrintable(path + " in:\n" + run.errors));
    }
    // Five sources, with the noise, the tiny picture and the text failing, leave two. The run goes
    // on past each failure and says so with exit code 1.
    QVERIFY2(run.errors.contains("2 of 5 pictures"), qPrintable(run.errors));
}

// Files made to hang the program, swell its memory or play half-decoded: each is named with
// its reason and left out, at once, and the photos beside them make the round.
void tst_Prepare::hostileAmongGood()
{
    const QDir folder(folders.fresh("hostile"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"),
                         makePicture(QSize(300, 200), Pattern::PhotoLike, 4)));
    const QList<HostileFile> files = hostileFiles();
    QStringList prepared{"a.jpg"};
    // A file with a size of its own is written sparse: it claims that many bytes and takes up next
    // to no disk. Not each of them is to be refused; those that can be prepared are collected for
    // the comparison below.
    for (const HostileFile &file : files) {
        const QString path = folder.filePath("photos/" + file.name);
        QVERIFY(file.size == 0 ? writeFile(path, file.bytes)
                               : writeSparseFile(path, file.bytes, file.size));
        if (!file.isRefused())
            prepared.append(file.name);
    }
    // Named on the command line, as a folder's listing passes over anything but files; a
    // folder named is one more source.
    QStringList special;
    // What cannot be in the folder's listing is named one by one. A folder among them is left out,
    // because naming it would add whatever it holds to the sources and upset the count.
    for (const SpecialFile &file : makeSpecialFiles(folder)) {
        if (!QFileInfo(folder.filePath(file.name)).isDir())
            special.append(folder.filePath(file.name));
    }
    QVERIFY(!special.isEmpty());
    const QString round = folder.filePath("round");

    const Run run = prepare(QStringList{"--size", "480x264", folder.filePath("photos")} + special
                            + QStringList(round));
    QCOMPARE(run.exitCode, 1);
    QStringList written;
    // From an entry such as 001-a.jpg the first four characters, the number and its hyphen, are
    // dropped and then the last suffix, which leaves "a". The suffix has to go on both sides
    // because a PNG or another format may have become a JPEG.
    for (const QString &entry : pictures(round))
        written.append(entry.mid(4).section('.', 0, -2));
    QStringList stems;
    for (const QString &name : std::as_const(prepared))
        stems.append(name.section('.', 0, -2));
    // Both lists are sorted the same way, as one is in the order of the round and the other in
    // that of the samples.
    written.sort();
    stems.sort();
    QCOMPARE(written, stems);
    // Each refusal names its file, then its reason; libpng's and libtiff's words come after
    // the program's, not on a line of their own.
    for (const HostileFile &file : files) {
        if (!file.isRefused())
            continue;
        const QString path = QDir(folder.filePath("photos")).filePath(file.name);
        // The lookahead asks for a reason that starts right after the colon and the space; the
        // words that the sample calls for may then come anywhere on the same line. Names and words
        // are escaped, as they may hold characters that mean something in a pattern.
        const QRegularExpression line("^vepra-prepare: " + QRegularExpression::escape(path)
                                              + ": (?=\\S).*"
                                              + QRegularExpression::escape(file.refusal()) + ".*$",
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(run.errors).hasMatch(),
                 qPrintable(file.description + " in:\n" + run.errors));
    }
    for (const QString &path : std::as_const(special))
        QVERIFY2(run.errors.contains(path + ": not a regular file"), qPrintable(run.errors));
    QCOMPARE(foreignLine(run.errors), QString());
    // The total is the samples, the one good photo and the special files; the folder itself is not
    // counted.
    QVERIFY2(run.errors.contains(QString("%1 of %2 pictures")
                                         .arg(prepared.size())
                                         .arg(files.size() + 1 + special.size())),
             qPrintable(run.errors));
    // Measured over the child processes, as the decoding happens there. Shifting by 20 turns
    // megabytes into bytes, and back for the message.
    const qint64 peak = childrenPeakMemory();
    QVERIFY2(peak < qint64(640) << 20, qPrintable(QString("%1 MB at the peak").arg(peak >> 20)));
}

// Hundreds of damaged pictures of every format the program reads: it goes through them all and
// writes nothing but its own lines about them, each refusal naming its file and why in plain
// words.
void tst_Prepare::damagedFolder()
{
    const QDir folder(folders.fresh("damaged"));
    QVERIFY(folder.mkpath("photos"));
    const QList<NamedFile> files = damagedSamples(40);
    for (const NamedFile &file : files)
        QVERIFY(writeFile(folder.filePath("photos/" + file.name), file.bytes));
    const QString photos = folder.filePath("photos");
    const QString round = folder.filePath("round");

    const Run run = prepare({"--size", "480x264", photos, round});
    // Damage may still leave a picture readable, so some files come out and some do not; with at
    // least one failure the exit code is 1.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QString());
    QCOMPARE(foreignLine(run.errors), QString());
    QCOMPARE(unfitMessages(run.errors), QString());
    // Every line of the program's own has to be a refusal of one file straight in this folder,
    // with a reason behind the colon. Any other message under the program's name, even a sensible
    // one, fails the test.
    const QRegularExpression refusal("^vepra-prepare: " + QRegularExpression::escape(photos)
                                     + "/[^/]+: (.+)$");
    const QStringList lines = run.errors.split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.startsWith("vepra-prepare: "))
            continue;
        const QRegularExpressionMatch match = refusal.match(line);
        // The words ruled out are the toolkit's general ones for a failed read, which tell a host
        // nothing about the file.
        QVERIFY2(match.hasMatch() && !match.captured(1).contains("Unable to read image data"),
                 qPrintable(line));
    }
    // How many pictures survive the damage depends on the decoders installed, so the number is
    // counted in the folder and compared with what the program claims.
    const QString summary = QString("%1 of %2 pictures prepared in ")
                                    .arg(pictures(round).size())
                                    .arg(files.size());
    QVERIFY2(run.errors.contains(summary), qPrintable(run.errors));
}

// A folder as a phone's photos come off it: HEIC and AVIF beside a JPEG, one portrait, one
// with a thumbnail, and three that cannot be had.
void tst_Prepare::phonePhotos()
{
    const QDir folder(folders.fresh("phone"));
    QVERIFY(folder.mkpath("photos"));
    const auto picture
            = [](int variant) { return makePicture(QSize(96, 72), Pattern::Varied, variant); };
    // Taken by its place in the list; the comparison of the name right after it stops the test if
    // the list is ever put in another order.
    const OrientedPhoto portrait = orientedHeifPhotos().at(5);
    QCOMPARE(portrait.name, QString("HEIC, orientation 6"));
    const QByteArray heic = heifEncoded(picture(1), HeifCodec::Hevc);
    // The last three fail in different ways: one has lost its second half, one declares far more
    // pixels than it codes, and one declares far fewer. The last matters for memory, as a decoder
    // that trusted 64x64 would go on to unpack 6000x6000.
    const QList<std::pair<QString, QByteArray>> files{
            {"IMG_1.HEIC", heic},
            {"IMG_2.avif", heifEncoded(picture(2), HeifCodec::Av1)},
            {"IMG_3.jpg", encoded(picture(3), "jpeg", 95)},
            {"IMG_4.heif", portrait.bytes},
            {"IMG_5.hif",
             heifEncoded(picture(5), HeifCodec::Hevc, 1, makePicture(QSize(48, 36), Qt::red))},
            {"IMG_6.heic", heic.left(heic.size() / 2)},
            {"IMG_7.heic", withDeclaredSize(heic, QSize(30000, 30000))},
            {"IMG_8.heic",
             withDeclaredSize(heifEncoded(makePicture(QSize(6000, 6000)), HeifCodec::Hevc),
                              QSize(64, 64))},
    };
    for (const auto &[name, bytes] : files) {
        // Unlike in the test of colours, a format that cannot be written here is a failure and not
        // a reason to skip.
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        QVERIFY(writeFile(folder.filePath("photos/" + name), bytes));
    }
    const QString round = folder.filePath("round");

    const Run run = prepare({"--size", "480x264", folder.filePath("photos"), round});
    QCOMPARE(run.exitCode, 1);
    const QStringList written{"001-IMG_1.jpg", "002-IMG_2.jpg", "003-IMG_3.jpg", "004-IMG_4.jpg",
                              "005-IMG_5.jpg"};
    QCOMPARE(pictures(round), written);
    // The fourth file, at index 3, is the portrait and is checked by itself below. The variant
    // that was drawn is one more than the index. At 96x72 these pictures are whole steps already,
    // so they have been encoded again but not scaled.
    for (int i : {0, 1, 2, 4}) {
        const QString mismatch
                = likenessMismatch(QImage(QDir(round).filePath(written.at(i))), picture(i + 1));
        QVERIFY2(mismatch.isEmpty(), qPrintable(written.at(i) + ": " + mismatch));
    }
    QImageReader reader(QDir(round).filePath(written.at(3)));
    QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
    const QImage upright = reader.read();
    // Upright it is 48x96, which is 2x4 steps, so nothing is cut. The file has to be stored
    // upright with no turn left to make.
    QCOMPARE(upright.size(), QSize(48, 96));
    const QString mismatch = uprightMismatch(upright, portrait);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    for (const char *name : {"IMG_6.heic", "IMG_7.heic", "IMG_8.heic"}) {
        const QRegularExpression line(
                "^vepra-prepare: " + QRegularExpression::escape(folder.filePath("photos/") + name)
                        + ": \\S.*$",
                QRegularExpression::MultilineOption);
        QVERIFY2(line.match(run.errors).hasMatch(), qPrintable(run.errors));
    }
    // The two odd sizes have to be in the messages, so the refusal shows which claim was not
    // believed.
    QVERIFY2(run.errors.contains("30000x30000"), qPrintable(run.errors));
    QVERIFY2(run.errors.contains("declaring 64x64 pixels that codes 6000x6000"),
             qPrintable(run.errors));
    QVERIFY2(run.errors.contains("5 of 8 pictures"), qPrintable(run.errors));
}

// Neither libheif, which sets up its decoders as it loads, nor the toolkit's image-format
// plug-ins are loaded before a file needs them, so that the start takes milliseconds: as the
// dynamic loader traces what it loads.
void tst_Prepare::librariesLoaded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("exitCode");
    // Parts of the paths of the libraries that the run loads, and that it leaves alone.
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("notLoaded");

    const QString heif = "libheif.so";
    const QString plugins = "/imageformats/";
    // Only the window and measuring the screen need the widgets.
    const QString widgets = "libQt6Widgets.so";
    const QImage picture = makePicture(QSize(96, 72), Pattern::Varied, 1);
    // The folder holds no picture by its suffix, so the run is refused with 2 and must get that
    // far without loading a decoder.
    QTest::newRow("no picture") << "notes.txt" << QByteArray("a note") << 2 << QStringList()
                                << QStringList{heif, plugins, widgets};
    // Photos are read without the toolkit's decoders, which other pictures take.
    QTest::newRow("a JPEG") << "photo.jpg" << encoded(picture, "jpeg") << 0 << QStringList()
                            << QStringList{heif, plugins, widgets};
    QTest::newRow("a PNG") << "picture.png" << encoded(picture, "png") << 0 << QStringList{plugins}
                           << QStringList{heif, widgets};
    QTest::newRow("a HEIC") << "photo.heic" << heifEncoded(picture, HeifCodec::Hevc) << 0
                            << QStringList{heif} << QStringList{widgets};
}

void tst_Prepare::librariesLoaded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, exitCode);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, notLoaded);

    const QDir folder(folders.fresh("loaded"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(!bytes.isEmpty());
    QVERIFY(writeFile(folder.filePath("photos/" + name), bytes));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Asks the dynamic loader to report each library as it loads it, whether at the start or later
    // through dlopen(). The variables reach the program alone, through its own environment.
    environment.insert("LD_DEBUG", "files");
    // The loader adds the process's number.
    environment.insert("LD_DEBUG_OUTPUT", folder.filePath("trace"));

    // The answer sheet's fonts and platform load libraries of their own.
    const Run run = prepare({"--no-answer-sheet", "--size", "480x264", folder.filePath("photos"),
                             folder.filePath("round")},
                            environment);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    const QStringList traces = folder.entryList({"trace.*"}, QDir::Files);
    // Each process that loads libraries writes a trace of its own, so a single file also shows
    // that the program started no other program.
    QCOMPARE(traces.size(), 1);
    QFile traceFile(folder.filePath(traces.first()));
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(traceFile.readAll());
    for (const QString &library : std::as_const(loaded))
        QVERIFY2(trace.contains(library), qPrintable(library));
    // An absence proves something only because the rows that do load a library find the same piece
    // of its path in their trace.
    for (const QString &library : std::as_const(notLoaded))
        QVERIFY2(!trace.contains(library), qPrintable(library));
}

// The window and measuring the screen come from a module beside the program. Without it, a
// canvas given exactly is still prepared, and what needs the window system is refused before
// anything is written.
void tst_Prepare::withoutModule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("canvas given") << QStringList{"--size", "480x264", "SOURCE", "TARGET"} << 0
                                  << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
    // The %1 is filled with the module's path when the message is compared, as the path is not
    // known before the copy has been made.
    QTest::newRow("screen measured")
            << QStringList{"SOURCE", "TARGET"} << 2
            << "cannot load what measures the screen: %1: cannot open shared object file";
    QTest::newRow("screen of a size")
            << QStringList{"--screen", "1920x1080", "SOURCE", "TARGET"} << 2
            << "cannot load what measures the screen: %1: cannot open shared object file";
    QTest::newRow("window") << QStringList{"--window", "SOURCE"} << 2
                            << "cannot load the window: %1: cannot open shared object file";
}

void tst_Prepare::withoutModule()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // A copy of its own, since the module is about to be deleted: taking it from the program the
    // other tests use would break those that need a display or the window.
    const QTemporaryDir programFolder;
    const QString alone = copyForAnyone(programFolder, VEPRA_PREPARE, {VEPRA_PREPARE_ONSCREEN});
    QVERIFY(!alone.isEmpty());
    // Where the program looks for the module, relative to itself.
    const QString module = QDir::cleanPath(QFileInfo(alone).dir().filePath(
            QFileInfo(VEPRA_PREPARE)
                    .dir()
                    .relativeFilePath(QDir::cleanPath(VEPRA_PREPARE_ONSCREEN))));
    // The path was worked out by taking the module's place relative to the program as built and
    // applying it to the copy. Removing fails where there is no such file, so this also proves
    // that the path is the right one.
    QVERIFY(QFile::remove(module));
    const QDir folder(folders.fresh("alone"));
    QVERIFY(makeRefusalCases(folder.path()));
    // The patterns cover the whole word, so an option or a path that merely contains it stays as
    // it is.
    arguments.replaceInStrings(QRegularExpression("^SOURCE$"), folder.filePath("source"));
    arguments.replaceInStrings(QRegularExpression("^TARGET$"), folder.filePath("target"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform that needs no display, so that a failure can come from the missing module and not
    // from a missing screen.
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    const Run run = prepare(arguments, environment, alone);
    QCOMPARE(run.exitCode, exitCode);
    if (message.isEmpty()) {
        QVERIFY2(!run.errors.contains("cannot load"), qPrintable(run.errors));
        // Of the rows that succeed, the one with a single argument asks for the version and makes
        // no round.
        if (arguments.size() > 1)
            QCOMPARE(pictures(folder.filePath("target")).size(), 1);
        return;
    }
    // The message has to come first on standard error, before any progress or other complaint, as
    // the run must stop there.
    QVERIFY2(run.errors.startsWith("vepra-prepare: " + message.arg(module)),
             qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    QVERIFY(!QFileInfo::exists(folder.filePath("target")));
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
    // Two snapshots, one of the photos and one of the folder around them, as neither looks below
    // its own level.
    const QStringList photosBefore = snapshot(folder.filePath("photos"));
    const QStringList folderBefore = snapshot(folder.path());

    const Run run = prepare(
            {"--size", "480x264", folder.filePath("photos"), single, folder.filePath("round")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(snapshot(folder.filePath("photos")), photosBefore);
    QStringList folderAfter = snapshot(folder.path());
    // Exactly one entry more, the round. Its line is then taken out and the rest must be
    // unchanged. That includes the line for the photos' folder with its time of last change, so
    // even a file made there for a moment and removed again would show.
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
            VEPRA_SKIP("script(1) is not installed");
        // The command goes through a shell inside script, so each word is put in single quotes; a
        // single quote in a word ends the quoting, adds an escaped one and starts again.
        QStringList command{preparer()};
        command.append(arguments);
        for (QString &word : command)
            word = "'" + word.replace("'", R"('\'')") + "'";
        // -q keeps script's own messages out, -e passes on the exit code of the command, -c runs
        // it, and the copy that script would keep goes to /dev/null.
        const Run run = prepare({"-qec", command.join(' '), "/dev/null"},
                                QProcessEnvironment::systemEnvironment(), "script");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.output.trimmed().contains('\n'), qPrintable(run.output));
        // Each redraw goes back to the start of the line and clears it to its end. Splitting there
        // and joining with line breaks gives the same shape as a log, so one pattern reads both.
        shownText = run.output.split("\r\033[K").join('\n');
    } else {
        const Run run = prepare(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.errors.contains('\r'));
        shownText = run.errors;
    }

    // The count and the name are taken apart because just one of them has a fixed order: pictures
    // are prepared side by side and may finish in any order, while the count has to go 1, 2, 3.
    // The names are therefore sorted before they are compared.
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
    // Help that was asked for is output and no error: it goes to standard output, where it can be
    // piped on, and the exit code is 0.
    QVERIFY(run.errors.isEmpty());
}

// The manual page offers exactly the long options that the program takes.
void tst_Prepare::manualPageOptions()
{
    QFile page(VEPRA_PREPARE_MANUAL_PAGE);
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const Run run = prepare({"--help"});
    QCOMPARE(run.exitCode, 0);

    // The page writes each hyphen of an option's name as an escaped one.
    const auto options = [](const QString &text, const QString &hyphen) {
        QStringList names;
        // Two hyphens and then words of small letters with single hyphens between. The hyphen is
        // passed in as a pattern, so the same code reads the program's help and the page, in which
        // no-answer-sheet stands with a backslash before each hyphen and is changed back before it
        // is kept.
        const QRegularExpression option(hyphen + hyphen + "([a-z]+(?:" + hyphen + "[a-z]+)*)");
        for (auto match = option.globalMatch(text); match.hasNext();)
            names.append(match.next().captured(1).replace(QRegularExpression(hyphen), "-"));
        names.sort();
        names.removeDuplicates();
        return names;
    };
    const QStringList offered = options(run.output, "-");
    // The list is spelled out as well as compared with the page, so that a pattern which found
    // nothing in either text could not make them agree. An option added to the program has to be
    // added here and on the page.
    QCOMPARE(offered,
             (QStringList{"continue", "enlarge", "help", "memory", "no-answer-sheet", "screen",
                          "size", "version", "window"}));
    QCOMPARE(options(QString::fromUtf8(page.readAll()), R"(\\-)"), offered);
}

void tst_Prepare::fileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("inRound");

    QTest::newRow("plain") << QByteArray("IMG_2.jpg") << "IMG_2.jpg"
                           << "IMG_2.jpg";
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.jpg") << "café.jpg"
                           << "café.jpg";
    // A lone 0xE9 is not valid UTF-8. On the terminal it is shown as an escape, so that the byte
    // can be told, and in the round it is read as Latin-1, which gives é.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.jpg") << "caf\\xE9.jpg"
                             << "café.jpg";
    // A name that truly holds the replacement character in valid UTF-8 is left as it is, and so
    // stays different from one with an undecodable byte in the same place.
    QTest::newRow("replacement character") << QByteArray("caf\xEF\xBF\xBD.jpg") << "caf\uFFFD.jpg"
                                           << "caf\uFFFD.jpg";
    QTest::newRow("escape sequence")
            << QByteArray("x\x1B]0;owned\x07.jpg") << "x\\x1B]0;owned\\x07.jpg"
            << "x\x1B]0;owned\x07.jpg";
    QTest::newRow("line break") << QByteArray("two\nlines") << "two\\x0Alines"
                                << "two\nlines";
    // The text is split in two because an escape such as \xAE takes in every hexadecimal digit
    // that follows, and the e of the next part is one. The character itself would turn the rest of
    // the line around on a terminal, so its three bytes are printed as escapes.
    QTest::newRow("right-to-left override") << QByteArray("gpj.\xE2\x80\xAE"
                                                          "exe")
                                            << "gpj.\\xE2\\x80\\xAEexe"
                                            << "gpj.\u202Eexe";
    // A backslash is itself escaped, so a name that contains the four characters \x41 cannot be
    // mistaken on the terminal for one with an escaped byte.
    QTest::newRow("backslash") << QByteArray("a\\x41") << "a\\x5Cx41"
                               << "a\\x41";
    QTest::newRow("C1 control") << QByteArray("a\xC2\x9B"
                                              "1m")
                                << "a\\xC2\\x9B1m"
                                << "a\u009B1m";
    // Two bytes that a careless decoder would read as a slash, which would split the name into a
    // folder and a file. They are invalid as UTF-8 and are read as two Latin-1 characters instead.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << "a\\xC0\\xAF"
                                    << "a\u00C0\u00AF";
    // Half of a surrogate pair written out as three bytes is not valid UTF-8 either, and falls
    // back to three Latin-1 characters.
    QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80") << "a\\xED\\xA0\\x80"
                                       << "a\u00ED\u00A0\u0080";
    // The first two bytes of a character of three; the end of the name must not be read past, nor
    // the rest dropped.
    QTest::newRow("cut short") << QByteArray("a\xE2\x82") << "a\\xE2\\x82"
                               << "a\u00E2\u0082";
    QTest::newRow("beyond the plane") << QByteArray("\xF0\x9F\x93\xB7.jpg") << "📷.jpg"
                                      << "📷.jpg";
}

// A name turns into text for the command line and back into the same bytes, and prints
// without reaching the terminal raw.
void tst_Prepare::fileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, printed);
    QFETCH(QString, inRound);

    // The round trip has to be exact for every name, as the bytes that come back are what the file
    // is opened by; text that merely looks the same would name another file or none.
    QCOMPARE(FileName::encoded(FileName::decoded(name)), name);
    QCOMPARE(FileName::printable(name), printed);
    QCOMPARE(FileName::forRound(name), inRound);
    // A lone surrogate would make no UTF-8 at all.
    QStringDecoder strict(QStringDecoder::Utf8);
    const QString again = strict(FileName::forRound(name).toUtf8());
    QVERIFY(!strict.hasError());
    QCOMPARE(again, inRound);
}

void tst_Prepare::fitted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fits") << "3/12 IMG_1.jpg" << 20 << "3/12 IMG_1.jpg";
    // The text has 14 characters: a line as wide as the room is left whole.
    QTest::newRow("exactly") << "3/12 IMG_1.jpg" << 14 << "3/12 IMG_1.jpg";
    // 13 columns hold the count and its space, 5, the three dots and the last 5 characters. The
    // cut comes after the count, so that the number and the suffix both stay readable.
    QTest::newRow("elided in the middle") << "3/12 a-long-name.jpg" << 13 << "3/12 ...e.jpg";
    // Each of the Han characters takes two columns. The result is 11 columns wide: count and space
    // 4, dots 3, suffix 4. One column of the 12 stays empty because the next character would need
    // two.
    QTest::newRow("wide characters") << "1/1 写真写真写真.jpg" << 12 << "1/1 ....jpg";
    // With less room than the three dots take, only as many dots as fit are left, and with none
    // the text is empty.
    QTest::newRow("narrower than the ellipsis") << "1/1 a.jpg" << 2 << "..";
    QTest::newRow("no room") << "1/1 a.jpg" << 0 << "";
}

void tst_Prepare::fitted()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, expected);

    QCOMPARE(Progress::fitted(text, columns), expected);
}

// On a narrow terminal every progress line fits, however long the name: a line that wraps
// leaves its first part behind each time it is redrawn.
void tst_Prepare::progressFitsTerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        VEPRA_SKIP("script(1) is not installed");
    const QDir folder(folders.fresh("narrow"));
    QVERIFY(folder.mkpath("photos"));
    const QString longName = QString("a-name-much-wider-than-the-terminal-").repeated(3) + ".jpg";
    for (const QString &name : {longName, QString("b.jpg"), QString("写真").repeated(30) + ".jpg"})
        QVERIFY(writePicture(folder.filePath("photos/" + name), QSize(100, 100)));
    // The size is set on the terminal that script provides, inside it, before exec puts the
    // program in the shell's place; the program then finds 40 columns when it asks.
    const QString command
            = QString("stty cols 40 rows 20; exec '%1' --size 480x264 '%2' '%3'")
                      .arg(preparer(), folder.filePath("photos"), folder.filePath("round"));

    const Run run = prepare({"-qec", command, "/dev/null"},
                            QProcessEnvironment::systemEnvironment(), "script");
    QCOMPARE(run.exitCode, 0);
    const QStringList shown = run.output.split("\r\033[K");
    int progressLines = 0;
    for (const QString &line : shown) {
        if (!QRegularExpression("^[0-9]+/3 ").match(line).hasMatch())
            continue;
        ++progressLines;
        int columns = 0;
        // Counts columns and not characters: code points from U+1100 on are taken as two wide,
        // which holds for the Han characters used here. toUcs4() gives whole characters, so a
        // surrogate pair would not be counted twice.
        for (const uint character : line.trimmed().toUcs4())
            columns += character < 0x1100 ? 1 : 2;
        // Strictly less than 40, so that the last column stays free and the cursor has no reason
        // to move to the next line.
        QVERIFY2(columns < 40, qPrintable(line));
    }
    // One line for each picture was looked at; without this count the loop would also pass if the
    // pattern had matched nothing.
    QCOMPARE(progressLines, 3);
}

void tst_Prepare::asOrdinaryUser_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // In a folder the ordinary user may write to: photos holds a picture, closed is an empty
    // folder that user may not write to, unlisted one that user may write to but not read,
    // secret.jpg a picture and private a folder that user may not read, and photos/hidden.jpg
    // a picture in a folder that user may not read.
    QTest::newRow("target cannot be written")
            << "photos"
            << "closed" << 2 << "cannot write into %T: Permission denied";
    QTest::newRow("target cannot be made")
            << "photos"
            << "closed/round" << 2 << "cannot make %T: Permission denied";
    QTest::newRow("target cannot be read")
            << "photos"
            << "unlisted" << 2 << "cannot open %T: Permission denied";
    // A source named on the command line that cannot be read refuses the whole run with 2. The
    // same fault in a file found inside a folder, in the last row, costs that one picture and
    // gives 1.
    QTest::newRow("source cannot be read")
            << "secret.jpg"
            << "round" << 2 << "secret.jpg: cannot read it: Permission denied";
    QTest::newRow("source folder cannot be read")
            << "private"
            << "round" << 2 << "private: cannot read this folder: Permission denied";
    QTest::newRow("picture in a folder cannot be read")
            << "photos"
            << "round" << 1 << "photos/locked.jpg: Permission denied";
}

void tst_Prepare::asOrdinaryUser()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("user"));
    QVERIFY(folder.mkpath("photos") && folder.mkpath("closed") && folder.mkpath("unlisted")
            && folder.mkpath("private"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("photos/locked.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("secret.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("private/b.jpg"), QSize(300, 200)));
    // The folders belong to the user running the suite, so for the user nobody the bits for others
    // decide. This set lets that user read, write and pass through; the next lacks writing.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther;
    // The test's own folder stays writable for others because some rows have the round made
    // directly in it; the restrictions then sit on the entries one by one.
    QVERIFY(openToOrdinaryUser(folder.path(), open));
    QVERIFY(QFile::setPermissions(folder.filePath("photos"), readOnly));
    QVERIFY(QFile::setPermissions(folder.filePath("photos/a.jpg"), readOnly));
    QVERIFY(QFile::setPermissions(folder.filePath("closed"), readOnly));
    // Write and execute without read: files can be made in it by name, but it cannot be listed, so
    // the program cannot tell whether it is empty.
    QVERIFY(QFile::setPermissions(folder.filePath("unlisted"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::WriteOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(folder.filePath("private"), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(folder.filePath("secret.jpg"), QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(folder.filePath("photos/locked.jpg"), QFile::ReadOwner));
    // Taken after the permissions are set and before the run. A refusal has to leave the folder
    // exactly so, times included, which also rules out a trial file made and removed beside the
    // sources.
    const QStringList before = snapshot(folder.path());
    message.replace("%T", folder.filePath(target));

    Run run;
    if (!prepareAsOrdinaryUser(
                {"--size", "480x264", folder.filePath(source), folder.filePath(target)}, &run))
        VEPRA_SKIP("Root reads and writes whatever the permissions, and cannot switch to the user "
                   "nobody");
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QCOMPARE(unfitMessages(run.errors), QString());
    if (exitCode == 2) {
        QCOMPARE(snapshot(folder.path()), before);
    } else {
        // The second photo sorts after a.jpg and is the one that cannot be opened, so 001 is there
        // and 002 is missing.
        QCOMPARE(pictures(folder.filePath(target)), QStringList("001-a.jpg"));
        QVERIFY2(run.errors.contains("1 of 2 pictures"), qPrintable(run.errors));
    }
}

void tst_Prepare::messages_data()
{
    QTest::addColumn<QByteArray>("name");
    // What the file is: a picture, an empty file, a socket or a FIFO.
    QTest::addColumn<QString>("kind");
    // Whether it is named on the command line, or lies in a folder that is.
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Holds a colour change, a bell and a sequence that sets a window's title. The expected text
    // has the same characters with each control byte written as an escape and the printable ones
    // left alone.
    const QByteArray escapes("x\x1B[31m\x07\x1B]0;title\x07.jpg");
    const QString printed("x\\x1B[31m\\x07\\x1B]0;title\\x07.jpg");
    QTest::newRow("escape sequences in a folder") << escapes << "picture" << false << 0 << printed;
    QTest::newRow("escape sequences named") << escapes << "picture" << true << 0 << printed;
    QTest::newRow("line break") << QByteArray("two\nlines.jpg") << "picture" << false << 0
                                << "two\\x0Alines.jpg";
    // A socket cannot be opened at all. In a folder it costs one picture; named by itself it is a
    // source that cannot be read, which refuses the run.
    QTest::newRow("socket in a folder")
            << QByteArray("s.jpg") << "socket" << false << 1 << "s.jpg: No such device or address";
    QTest::newRow("socket named") << QByteArray("s.jpg") << "socket" << true << 2
                                  << "s.jpg: cannot read it: No such device or address";
    QTest::newRow("FIFO in a folder")
            << QByteArray("f.jpg") << "fifo" << false << 1 << "f.jpg: not a regular file";
    // Named or not, a FIFO gives 1: it could be opened, so it is turned down when its turn to be
    // prepared comes and not when the sources are looked at.
    QTest::newRow("FIFO named") << QByteArray("f.jpg") << "fifo" << true << 1
                                << "f.jpg: not a regular file";
    QTest::newRow("empty file in a folder")
            << QByteArray("e.jpg") << "empty" << false << 1 << "e.jpg: an empty file";
    QTest::newRow("empty file named")
            << QByteArray("e.jpg") << "empty" << true << 1 << "e.jpg: an empty file";
}

// Each message names the file as it is, escaped where it would reach the terminal raw, with
// the system's own reason.
void tst_Prepare::messages()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(bool, named);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("messages"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200)));
    // Put together as bytes and not as text, so that the name reaches the file system just as the
    // row gives it.
    const QByteArray path = QFile::encodeName(folder.filePath("photos/")) + name;
    if (kind == "picture") {
        QFile file(QFile::decodeName(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(encoded(makePicture(QSize(300, 200)), "jpeg")) > 0);
    } else if (kind == "empty") {
        QVERIFY(writeFile(QFile::decodeName(path), QByteArray()));
    } else if (kind == "socket") {
        QVERIFY(makeSocket(QFile::decodeName(path)));
    } else {
        // Opening a FIFO to read waits until someone opens it to write, and nobody will here. A
        // program that did so without care would hang in this row.
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    }
    const QByteArray round = QFile::encodeName(folder.filePath("round"));

    // Through the shell, since the names hold bytes that must arrive unchanged. When the folder is
    // named, the good photo beside the odd file is prepared too.
    const Run run = named ? prepareBytes({"--size", "480x264", path, round})
                          : prepareBytes({"--size", "480x264",
                                          QFile::encodeName(folder.filePath("photos")), round});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QCOMPARE(unfitMessages(run.errors), QString());
}

void tst_Prepare::targetNames_data()
{
    QTest::addColumn<QString>("name");

    // Every text of the program's own is filled in once, so a name with %1 in it stays as it
    // is.
    QTest::newRow("named like a format") << "round%1 %2";
    // What making the folders above it met on the way is no failure of the folder itself.
    QTest::newRow("in folders not there yet") << "new/deeper/round";
}

// The round goes into the folder named, made if need be.
void tst_Prepare::targetNames()
{
    QFETCH(QString, name);

    const QDir folder(folders.fresh("target"));
    const QString photo = folder.filePath("photo.jpg");
    QVERIFY(writePicture(photo, QSize(300, 200)));
    const QString round = folder.filePath(name);

    const Run run = prepare({"--size", "480x264", photo, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(pictures(round), QStringList("001-photo.jpg"));
    // Joined with plus signs. With arg(), a folder named round%1 %2 that was put in first would
    // offer its own %1 to the next value, which is the very mix-up that the row checks the program
    // for.
    const QString summary = "1 of 1 pictures prepared in " + round + ", each within 480x264 pixels";
    QVERIFY2(run.errors.contains(summary), qPrintable(run.errors));
}

// A disk that fills up fails the pictures that do not fit, with the system's reason, and leaves
// no part of one behind.
void tst_Prepare::fullDisk()
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        VEPRA_SKIP("unshare(1) is not installed");
    const QDir folder(folders.fresh("full"));
    QVERIFY(folder.mkpath("photos") && folder.mkpath("disk") && folder.mkpath("copy"));
    // Quality 100 on pictures full of detail, already at the size of the room. The run has to be
    // unable to fit all six into 96 kB, and some may well fit.
    for (int i = 0; i < 6; ++i)
        QVERIFY(writePicture(folder.filePath(QString("photos/%1.jpg").arg(i)),
                             makePicture(QSize(480, 264), Pattern::PhotoLike, i), 100));
    // A small disk of its own, mounted where only this process sees it; the round is copied
    // out before it goes. Said once it is there: unshare itself fails where the root is no
    // mount point, as in a bare chroot.
    const QString mounted = "a small disk of its own\n";
    // Inside the script $1 is the small disk, $2 the place for the copy, $3 the program and $4 the
    // photos; the word sh before them fills $0. The program's own exit status is kept in a
    // variable, as the copying after it would overwrite it, and is what the script ends with. 77
    // and 78 tell a mount or a copy that failed from the program's own codes.
    const QString script = "mount -t tmpfs -o size=96k vepra \"$1\" || exit 77\n"
                           "printf '"
            + mounted
            + "'\n"
              "\"$3\" --size 480x264 \"$4\" \"$1/round\"\n"
              "status=$?\n"
              "cp -a \"$1/round\" \"$2\" || exit 78\n"
              "exit $status";
    const Run run = prepare({"-m", "sh", "-c", script, "sh", folder.filePath("disk"),
                             folder.filePath("copy"), preparer(), folder.filePath("photos")},
                            QProcessEnvironment::systemEnvironment(), "unshare");
    // The line comes out right after the mount has worked. Without it the fault lies with the
    // machine or the rights of the user and not with the program, so the test is skipped.
    if (!run.output.startsWith(mounted))
        VEPRA_SKIP(qPrintable("No small disk of its own can be mounted here: "
                              + run.errors.trimmed()));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(": No space left on device"), qPrintable(run.errors));
    QCOMPARE(unfitMessages(run.errors), QString());
    const QString copy = folder.filePath("copy/round");
    // Fewer than six and not an exact number, as it depends on how well the pictures compress.
    // What did get a name has to be whole, and a temporary file left behind would be reported by
    // notWhole().
    QVERIFY(pictures(copy).size() < 6);
    QCOMPARE(notWhole(copy), QString());
}

void tst_Prepare::latin1Names_data()
{
    QTest::addColumn<bool>("named");

    QTest::newRow("in a folder") << false;
    QTest::newRow("on the command line") << true;
}

// A name in Latin-1 is read as the file it names, not its sibling that the name becomes when
// read as UTF-8, and its picture takes a name in the round that is valid UTF-8.
void tst_Prepare::latin1Names()
{
    QFETCH(bool, named);

    const QDir folder(folders.fresh("latin1"));
    QVERIFY(folder.mkpath("photos"));
    const QByteArray photos = QFile::encodeName(folder.filePath("photos"));
    // é as the single byte 0xE9, which is invalid as UTF-8; beside it lies a file whose name is
    // what a decoder makes of it.
    const QByteArray latin1 = photos + "/caf\xE9.jpg";
    // The toolkit cannot name this file to remove it with its folder.
    const auto removeLatin1 = qScopeGuard([&latin1] { ::unlink(latin1.constData()); });
    QFile file(QFile::decodeName(latin1));
    // Makes sure of the trap: read as UTF-8 the name turns into exactly the sibling's. A program
    // that went through such text would open the green picture instead of the red one.
    QCOMPARE(file.fileName(), folder.filePath("photos/caf\uFFFD.jpg"));
    {
        // Made with the system's own call, since the toolkit would write to the sibling's name.
        // O_EXCL fails if the file is there already, so the red picture cannot land in an older
        // file.
        const int descriptor = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(descriptor >= 0);
        const QByteArray bytes = encoded(makePicture(QSize(300, 200), Qt::red), "jpeg");
        QCOMPARE(::write(descriptor, bytes.constData(), size_t(bytes.size())),
                 ssize_t(bytes.size()));
        ::close(descriptor);
    }
    QVERIFY(writePicture(folder.filePath("photos/caf\uFFFD.jpg"), QSize(300, 200), Qt::green));
    const QByteArray round = QFile::encodeName(folder.filePath("round"));

    const Run run = prepareBytes({"--size", "480x264", named ? latin1 : photos, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains("caf\\xE9.jpg"), qPrintable(run.errors));
    const QStringList written = pictures(QFile::decodeName(round));
    if (named) {
        // Named alone it is the single picture. In the other row the folder is listed and both
        // files are prepared, each under its own name and with its own colour.
        QCOMPARE(written, QStringList("001-café.jpg"));
    } else {
        // U+FFFD comes after é whatever the case.
        QCOMPARE(written, (QStringList{"001-café.jpg", "002-caf\uFFFD.jpg"}));
        QVERIFY(similar(QImage(folder.filePath("round/002-caf\uFFFD.jpg")).pixelColor(10, 10),
                        Qt::green));
    }
    QVERIFY(similar(QImage(folder.filePath("round/001-café.jpg")).pixelColor(10, 10), Qt::red));
}

// A camera card's DCIM folder keeps its photos in subfolders, numbered on; the round plays
// them in the order they were taken, hidden folders left out and each folder once.
void tst_Prepare::cameraCard()
{
    const QDir card(folders.fresh("card"));
    // The numbers run on from folder to folder but start again in the second, so sorting by file
    // name alone would put 0001 before 0998. Folder 100 has to be finished before 101 begins.
    const QStringList photos{"DCIM/100CANON/IMG_0998.JPG", "DCIM/100CANON/IMG_0999.JPG",
                             "DCIM/101CANON/IMG_0001.JPG", "DCIM/101CANON/IMG_0002.JPG",
                             "DCIM/101CANON/IMG_0010.JPG"};
    for (int i = 0; i < photos.size(); ++i) {
        QVERIFY(card.mkpath(QFileInfo(photos.at(i)).path()));
        QVERIFY(writePicture(card.filePath(photos.at(i)), QSize(300, 200), roundColor(i)));
    }
    QVERIFY(card.mkpath("DCIM/.thumbnails") && card.mkpath("DCIM/MISC"));
    // A hidden folder with a name that also occurs among the photos: if it were walked, the count
    // and the numbers would be off. The text file beside it is passed over without a word.
    QVERIFY(writePicture(card.filePath("DCIM/.thumbnails/IMG_0001.JPG"), QSize(30, 30)));
    QVERIFY(writeFile(card.filePath("DCIM/MISC/AUTPRINT.MRK"), "print order"));
    // A link back up is left out, as any link to a folder is.
    QVERIFY(QFile::link(card.filePath("DCIM"), card.filePath("DCIM/101CANON/up")));
    const QString round = card.filePath("round");

    const Run run = prepare({"--size", "480x264", card.filePath("DCIM"), round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The link is named relative to the source, and what it points to is given as the link holds
    // it. It is a notice and no failure, so the exit code above is still 0.
    QVERIFY2(run.errors.contains("a link to a folder, left out: 101CANON/up -> "
                                 + card.filePath("DCIM") + "\n"),
             qPrintable(run.errors));
    const QStringList written = pictures(round);
    QCOMPARE(written,
             (QStringList{"001-IMG_0998.jpg", "002-IMG_0999.jpg", "003-IMG_0001.jpg",
                          "004-IMG_0002.jpg", "005-IMG_0010.jpg"}));
    // Each photo was painted in a colour of its own, so the contents can be checked against the
    // order and not just the names.
    for (int i = 0; i < written.size(); ++i) {
        QVERIFY2(similar(QImage(QDir(round).filePath(written.at(i))).pixelColor(10, 10),
                         roundColor(i)),
                 qPrintable(written.at(i)));
    }
}

// When standard error goes away, as with 2>&1 | head -n 1, the round is still finished.
void tst_Prepare::brokenPipe()
{
    const QDir folder(folders.fresh("pipe"));
    QVERIFY(folder.mkpath("photos"));
    for (int i = 0; i < 6; ++i)
        QVERIFY(writePicture(folder.filePath(QString("photos/%1.jpg").arg(i)), QSize(300, 200)));
    // The reading end is closed before the program starts, so its first message already meets a
    // broken pipe and nothing depends on timing.
    int ends[2];
    QVERIFY(::pipe(ends) == 0);
    ::close(ends[0]);
    const int writeEnd = ends[1];
    QProcess process;
    // Runs in the child between fork and exec, after QProcess has set up the standard streams, so
    // the broken pipe replaces the one QProcess had put there. dup2() is allowed at that point,
    // where little else is.
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    process.start(preparer(),
                  {"--size", "480x264", folder.filePath("photos"), folder.filePath("round")});
    const bool finished = process.waitForFinished(60000);
    ::close(writeEnd);
    QVERIFY(finished);
    // By default a write to such a pipe kills the process with SIGPIPE, which would show here as a
    // crash. The program has to carry on and end with 0.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(pictures(folder.filePath("round")).size(), 6);
    QCOMPARE(notWhole(folder.filePath("round")), QString());
}

// Whatever a worker throws is that picture's failure, said with the others, and the count of
// pictures prepared leaves it out.
void tst_Prepare::workerFailures()
{
    const QList<PictureJob> jobs{{"good.jpg", "001-good"},
                                 {"memory.jpg", "002-memory"},
                                 {"exception.jpg", "003-exception"},
                                 {"anything.jpg", "004-anything"}};
    // A temporary file without a name stands in for standard error. Being no terminal, it gets one
    // line for each picture.
    std::FILE *stream = std::tmpfile();
    QVERIFY(stream);
    int prepared = 0;
    {
        // The inner block ends the progress display before the file is read, so whatever it still
        // had to write is there. The stream itself stays open and belongs to the test.
        Progress progress(stream);
        BatchRun batch(
                [](const PictureJob &job) -> PictureResult {
                    // Each name brings out one kind of failure: no memory, an ordinary exception
                    // with a text, and a thrown number, which no handler for std::exception would
                    // catch. One that escaped from a worker thread would end the whole process.
                    if (job.source == "memory.jpg")
                        throw std::bad_alloc();
                    if (job.source == "exception.jpg")
                        throw std::runtime_error("decoder gave up");
                    if (job.source == "anything.jpg")
                        throw 42;
                    return {job.stem + ".jpg", QString()};
                },
                &progress);
        prepared = batch.run(jobs);
    }
    std::rewind(stream);
    QByteArray written;
    char buffer[4096];
    while (const size_t count = std::fread(buffer, 1, sizeof buffer, stream))
        written.append(buffer, qsizetype(count));
    std::fclose(stream);
    const QString errors = QString::fromUtf8(written);

    QCOMPARE(prepared, 1);
    for (const char *line : {"vepra-prepare: memory.jpg: not enough memory\n",
                             "vepra-prepare: exception.jpg: decoder gave up\n",
                             "vepra-prepare: anything.jpg: an unexpected failure\n"})
        QVERIFY2(errors.contains(line), qPrintable(errors));
    // The count in the progress lines is of pictures dealt with, failed ones included, so it
    // reaches 4 of 4 although one was prepared.
    QCOMPARE(errors.count(QRegularExpression("^[1-4]/4 ", QRegularExpression::MultilineOption)), 4);
}

// The pictures past the last whole wave are in hand with the first wave, on workers that leave
// after it: here seven pictures on two workers, three at first and then two at most.
void tst_Prepare::lastWaveShared()
{
    // Guards the counters below, which the workers share; the condition is signalled whenever
    // another picture is taken in hand.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int inHand = 0;
    bool firstWaveTogether = false;
    int mostAfterwards = 0;
    QList<PictureJob> jobs;
    for (int i = 1; i <= 7; ++i)
        jobs.append({QByteArray::number(i) + ".jpg", QString::number(i)});
    std::FILE *stream = std::tmpfile();
    QVERIFY(stream);
    int prepared = 0;
    {
        Progress progress(stream);
        BatchRun batch(
                [&](const PictureJob &job) -> PictureResult {
                    std::unique_lock<std::mutex> lock(mutex);
                    // Pictures are numbered here by when they start and not by their place in the
                    // list. Seven on two workers are three whole waves of two and one over, so the
                    // first wave has 2+1=3.
                    const bool first = ++started <= 3;
                    ++inHand;
                    changed.notify_all();
                    if (first) {
                        // The wait lets go of the mutex, which is what allows the others to come
                        // in. If the third never comes, the wait ends after a minute with false
                        // and the test fails instead of hanging.
                        const bool together = changed.wait_for(lock, std::chrono::seconds(60),
                                                               [&] { return started >= 3; });
                        // The worker that brings the count to 3 finds its condition met at once
                        // and still holds the mutex, so it is sure to get here and set the flag.
                        // An earlier one may wake when a fourth picture has started and then
                        // leaves the flag alone; one whose wait ran out with fewer started does so
                        // too.
                        if (started == 3)
                            firstWaveTogether = together;
                    } else {
                        // Long enough for a third picture to be taken if a worker stayed on.
                        changed.wait_for(lock, std::chrono::milliseconds(100),
                                         [&] { return inHand > 2; });
                        // Read with the mutex held again, after the wait has either seen too many
                        // pictures in hand or run out.
                        mostAfterwards = qMax(mostAfterwards, inHand);
                    }
                    --inHand;
                    return {job.stem + ".jpg", QString()};
                },
                &progress, {}, 2);
        prepared = batch.run(jobs);
    }
    std::fclose(stream);
    QCOMPARE(prepared, 7);
    QVERIFY(firstWaveTogether);
    QVERIFY2(mostAfterwards <= 2, qPrintable(QString::number(mostAfterwards)));
}

void tst_Prepare::targetSwapped_data()
{
    // Whether the target is there, empty, before the run.
    QTest::addColumn<bool>("existing");
    // Whether the program is held at the first picture's progress line, mid-run, or at its
    // first message about the sources, once it has checked the target and before it has made
    // it or written to it.
    QTest::addColumn<bool>("midRun");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("link planted where the folder is to be made")
            << false << false << 2 << "%T is a symbolic link";
    QTest::newRow("empty folder swapped for a link after its check")
            << true << false << 1 << "%T was moved or replaced during the run; the round is in %M";
    // Held at a progress line, the folder was made by the program itself and has at least one
    // picture in it; in the row above it was there beforehand and is still empty. In both the
    // descriptor it opened, and not the name, has to lead to the right place.
    QTest::newRow("folder swapped for a link mid-run")
            << false << true << 1 << "%T was moved or replaced during the run; the round is in %M";
}

// A link put at the target's name sends nothing into the folder it leads to: the round goes
// into the folder the program checked and opened, wherever that is moved, and the program
// says where.
void tst_Prepare::targetSwapped()
{
    QFETCH(bool, existing);
    QFETCH(bool, midRun);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("swap"));
    QVERIFY(folder.mkpath("photos") && folder.mkpath("other"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(writePicture(folder.filePath(QString("photos/%1.jpg").arg(i)), QSize(300, 200)));
    // A picture that cannot be looked at is the first thing the program says, before it
    // makes the target.
    if (!midRun)
        QVERIFY(QFile::link(folder.filePath("nowhere"), folder.filePath("photos/gone.jpg")));
    // Has the name the round's first picture will get, so a program that followed the link would
    // overwrite it or be stopped by it, and the snapshot would show the first.
    QVERIFY(writeFile(folder.filePath("other/001-0.jpg"), "another round's"));
    const QStringList other = snapshot(folder.filePath("other"));
    const QString target = folder.filePath("round");
    const QString moved = folder.filePath("moved");
    if (existing)
        QVERIFY(folder.mkpath("round"));
    message.replace("%T", target).replace("%M", moved);

    // The run is stopped on purpose and let go again, so a mistake in either step could wait for
    // ever; the watchdog ends that after its time.
    HangWatchdog watchdog(90, {}, "a run held at its first message");
    HeldStandardError run;
    QVERIFY(run.start(preparer(), {"--size", "480x264", folder.filePath("photos"), target}));
    QVERIFY(run.waitUntilHeld());
    // Moves the folder away if there is one by now. In the first row the program has not made it
    // yet, so there is nothing to move and the link simply takes the free name.
    if (existing || midRun)
        QVERIFY(QDir().rename(target, moved));
    QVERIFY(QFile::link(folder.filePath("other"), target));
    QVERIFY(run.finish());

    QCOMPARE(run.exitCode(), exitCode);
    QVERIFY2(run.errors().contains(message), qPrintable(run.errors()));
    // Contents and times of the other folder are as before, and the link is still a link: it was
    // neither followed nor replaced.
    QCOMPARE(snapshot(folder.filePath("other")), other);
    QVERIFY(QFileInfo(target).isSymLink());
    if (exitCode == 1) {
        // The pictures went on arriving in the folder that was moved, as an open folder stays the
        // same one whatever it is called.
        QCOMPARE(pictures(moved).size(), 4);
        QCOMPARE(notWhole(moved), QString());
    }
}

void tst_Prepare::interrupted_data()
{
    QTest::addColumn<int>("signal");
    // Whether the program is held at the first picture's progress line, or at its first
    // message about the sources, before it has made the target.
    QTest::addColumn<bool>("midRun");

    for (const auto &[name, signal] : {std::pair("SIGINT", SIGINT), std::pair("SIGTERM", SIGTERM),
                                       std::pair("SIGHUP", SIGHUP)}) {
        QTest::addRow("%s before the folder is made", name) << signal << false;
        QTest::addRow("%s mid-run", name) << signal << true;
    }
}

// Ctrl+C, a kill or a closed terminal leaves only whole pictures under their names, says which
// are missing and ends the process as the signal does; the same command with --continue then
// prepares just those, and without it is told to.
void tst_Prepare::interrupted()
{
    QFETCH(int, signal);
    QFETCH(bool, midRun);

    const QDir folder(folders.fresh("signal"));
    QVERIFY(folder.mkpath("photos"));
    const int count = 24;
    // Numbers of two digits make the sorted order the same as the order of i. There are enough
    // pictures, and large enough, that a signal at the first progress line finds much of the work
    // still to do.
    for (int i = 0; i < count; ++i)
        QVERIFY(writePicture(folder.filePath(QString("photos/%1.png").arg(i, 2, 10, QChar('0'))),
                             makePicture(QSize(900, 600), Pattern::PhotoLike, i)));
    if (!midRun)
        QVERIFY(QFile::link(folder.filePath("nowhere"), folder.filePath("photos/gone.jpg")));
    const QString round = folder.filePath("round");
    const QStringList arguments{"--size", "480x264", folder.filePath("photos"), round};

    HangWatchdog watchdog(100, {}, "an interrupted run");
    HeldStandardError run;
    QVERIFY(run.start(preparer(), arguments));
    QVERIFY(run.waitUntilHeld());
    // Sent while the program is blocked on writing its first message, so it arrives at a known
    // point. It is free to go on once finish() takes what it writes.
    QVERIFY(::kill(pid_t(run.processId()), signal) == 0);
    QVERIFY(run.finish());
    // The process must end by the signal and not with an exit code of its own, because that is how
    // a shell or script tells an interrupted command from a failed one.
    QCOMPARE(run.signal(), signal);
    const QString errors = run.errors();
    QCOMPARE(unfitMessages(errors), QString());

    if (!midRun) {
        QVERIFY2(!QFileInfo::exists(round), qPrintable(errors));
        QVERIFY2(errors.contains("interrupted; nothing was written"), qPrintable(errors));
        // Nothing was left behind, so the plain command works again without --continue. It gives 1
        // because of the link that leads nowhere, which is still among the sources.
        const Run again = prepare(arguments);
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(pictures(round).size(), count);
        return;
    }
    const QStringList complete = pictures(round);
    QCOMPARE(notWhole(round), QString());
    // The number claimed is compared with the pictures found in the folder, as how many were
    // finished when the signal came differs from run to run.
    const QString said = QString("interrupted: %1 of %2 pictures are complete in %3")
                                 .arg(complete.size())
                                 .arg(count)
                                 .arg(round);
    QVERIFY2(errors.contains(said), qPrintable(errors));
    // Each of the 24 is either complete or named as not prepared, never both and never neither;
    // the loop below checks the same one by one.
    QCOMPARE(errors.count("not prepared: "), count - complete.size());
    for (int i = 0; i < count; ++i) {
        const QString number = QString("%1").arg(i, 2, 10, QChar('0'));
        // Index 0 is the first picture, so photos/00.png becomes 001-00.jpg: numbers start at 1,
        // and an opaque PNG is written as a JPEG.
        const bool done = complete.contains(
                QString("0%1-%2.jpg").arg(i + 1, 2, 10, QChar('0')).arg(number));
        QCOMPARE(errors.contains("not prepared: " + folder.filePath("photos/" + number + ".png")),
                 !done);
    }
    const QStringList before = snapshot(round);

    // If no picture was finished the folder holds none, and the plain command has nothing to
    // refuse; the rest of the test applies all the same.
    if (!complete.isEmpty()) {
        const Run refused = prepare(arguments);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.errors.contains("add --continue"), qPrintable(refused.errors));
    }
    const Run continued = prepare(QStringList{"--continue"} + arguments);
    QVERIFY2(continued.exitCode == 0, qPrintable(continued.errors));
    QCOMPARE(pictures(round).size(), count);
    QCOMPARE(notWhole(round), QString());
    QStringList kept = snapshot(round);
    // Keeps those lines of the new snapshot that were there before. That they make up the whole
    // old snapshot shows that no finished picture was written again, not even with the same
    // contents, as the time is part of each line.
    kept.removeIf([&before](const QString &line) { return !before.contains(line); });
    QCOMPARE(kept, before);
    QVERIFY2(continued.errors.contains(QString("%1 of %1 pictures prepared").arg(count)),
             qPrintable(continued.errors));
}

void tst_Prepare::windowEndsOnSignal_data()
{
    // Whether the photos' folder lies in one the user may not write to, as on a read-only card.
    QTest::addColumn<bool>("readOnlyParent");

    QTest::newRow("photos in the user's folder") << false;
    QTest::newRow("photos on a read-only card") << true;
}

// The window comes up on the photos whatever can be written beside them, and a signal ends it
// as it would end any program.
void tst_Prepare::windowEndsOnSignal()
{
    QFETCH(bool, readOnlyParent);

    const QDir folder(folders.fresh("window signal"));
    QVERIFY(folder.mkpath("card/DCIM"));
    QVERIFY(writePicture(folder.filePath("card/DCIM/IMG_1.jpg"), QSize(300, 200)));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions open = readOnly | QFile::WriteOther;
    QVERIFY(openToOrdinaryUser(folder.path(), open));
    // The folder that holds the photos' folder is the one that changes between the rows; the
    // photos' folder itself is read-only in both.
    QVERIFY(QFile::setPermissions(folder.filePath("card"), readOnlyParent ? readOnly : open));
    QVERIFY(QFile::setPermissions(folder.filePath("card/DCIM"), readOnly));
    QStringList command;
    if (!ordinaryUserCommand(&command))
        VEPRA_SKIP("Root writes into every folder whatever its permissions, and cannot switch "
                   "to the user nobody");
    command << preparer() << "--window" << folder.filePath("card/DCIM");

    const HangWatchdog watchdog(100, {}, "a window on photos on a card");
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The window is drawn without a display. HOME points into the scratch folder, so nothing of
    // the real user's settings is read or written.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", folder.path());
    window.setProcessEnvironment(environment);
    // start() takes the list by reference, so it sees it without its first word however the two
    // arguments are evaluated.
    window.start(command.takeFirst(), command);
    QVERIFY(window.waitForStarted());
    // The result is kept and checked only after the signal has been sent. A check that failed here
    // at once would leave the test with the window still running.
    const bool idle = waitUntilIdle(window);
    QVERIFY(::kill(pid_t(window.processId()), SIGTERM) == 0);
    QVERIFY2(idle, "the window never waited for the host");
    QVERIFY(window.waitForFinished(60000));
    // QProcess reports an end by a signal as a crash and gives the signal's number as the exit
    // code, so this pair says that SIGTERM itself ended the window.
    QCOMPARE(window.exitStatus(), QProcess::CrashExit);
    QCOMPARE(window.exitCode(), SIGTERM);
    // Coming up on the photos must not have made a folder beside them, even in the row where that
    // would have been allowed.
    QCOMPARE(entries(folder.filePath("card")), QStringList("DCIM"));
}

void tst_Prepare::continueRefusals_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");

    // The number fits but the name does not: the only source is a.jpg, so the round's first
    // picture can be called nothing but 001-a.
    QTest::newRow("a file of another round")
            << "001-b.jpg"
            << "holds 001-b.jpg, which is not a picture of the round";
    QTest::newRow("a file of the host's") << "notes.txt"
                                          << "holds notes.txt";
    QTest::newRow("a temporary file of a killed run")
            << ".vepra-prepare-4242-1.part"
            << "a picture cut short when a run was killed; remove it";
}

// Continuing adds only to the round these sources make, and says what is in the way.
void tst_Prepare::continueRefusals()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("continue"));
    QVERIFY(folder.mkpath("photos") && folder.mkpath("round"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200)));
    // 288x192 is what a source of 300x200 gives in this room, so this picture is a proper part of
    // the round and the entry beside it is the one thing in the way.
    QVERIFY(writePicture(folder.filePath("round/001-a.jpg"), QSize(288, 192)));
    QVERIFY(writeFile(folder.filePath("round/" + entry), "in the way"));
    const QStringList before = snapshot(folder.filePath("round"));

    const Run run = prepare({"--continue", "--size", "480x264", folder.filePath("photos"),
                             folder.filePath("round")});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // The refusal comes before any picture is written or removed, the obstacle included: it is
    // left to the host to take it away.
    QCOMPARE(snapshot(folder.filePath("round")), before);
}

void tst_Prepare::foldersOfTheHost_data()
{
    QTest::addColumn<QString>("link");
    // Where the link leads, %F standing for the test's folder.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("written");
    // What the run says of the link; none when it is followed.
    QTest::addColumn<QString>("message");

    // photos holds a.jpg and sub/c.jpg; outside, elsewhere on the machine, holds b.jpg.
    const QStringList own{"001-a.jpg", "002-c.jpg"};
    QTest::newRow("link to a folder elsewhere")
            << "photos/more"
            << "%F/outside"
            << "photos" << own << "a link to a folder, left out: more -> %F/outside";
    QTest::newRow("link to the root")
            << "photos/more"
            << "/"
            << "photos" << own << "a link to a folder, left out: more -> /";
    // The target is relative to the folder that holds the link, two levels below the test's
    // folder. The message gives it as it was written and not resolved.
    QTest::newRow("relative link in a subfolder")
            << "photos/sub/up"
            << "../../outside"
            << "photos" << own << "a link to a folder, left out: sub/up -> ../../outside";
    QTest::newRow("link back up") << "photos/sub/up"
                                  << ".."
                                  << "photos" << own
                                  << "a link to a folder, left out: sub/up -> ..";
    // The same link as in the first row, now named by the host, and therefore followed: the
    // picture behind it makes the round.
    QTest::newRow("link named as a source")
            << "photos/more"
            << "%F/outside"
            << "photos/more" << QStringList("001-b.jpg") << QString();
    QTest::newRow("source a link to its folder") << "link"
                                                 << "%F/photos"
                                                 << "link" << own << QString();
    // A link to a file is an ordinary picture and takes its place by its own name, between a.jpg
    // and the subfolder's.
    QTest::newRow("link to a picture")
            << "photos/b.jpg"
            << "%F/outside/b.jpg"
            << "photos" << QStringList{"001-a.jpg", "002-b.jpg", "003-c.jpg"} << QString();
}

// A folder is walked through its own subfolders only: a link to a folder in it, which may lead
// to the whole machine's pictures, is left out and named once, unless the host named it. That
// is the listing's rule, not a failure: the run that keeps to it succeeds.
void tst_Prepare::foldersOfTheHost()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(QStringList, written);
    QFETCH(QString, message);

    const QDir folder(folders.fresh("links"));
    QVERIFY(folder.mkpath("photos/sub") && folder.mkpath("outside"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("photos/sub/c.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("outside/b.jpg"), QSize(300, 200)));
    // Only the rows with an absolute target hold the placeholder; the others pass through
    // unchanged.
    target.replace("%F", folder.path());
    message.replace("%F", folder.path());
    QVERIFY(QFile::link(target, folder.filePath(link)));
    const QString round = folder.filePath("round");

    const Run run = prepare({"--size", "480x264", folder.filePath(source), round});
    QCOMPARE(pictures(round), written);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    if (message.isEmpty()) {
        QVERIFY2(!run.errors.contains("left out"), qPrintable(run.errors));
    } else {
        // Counted and not just looked for, as the link must be named once and no more. The line
        // break at the end makes sure that the target is given in full.
        QVERIFY2(run.errors.count("vepra-prepare: " + message + "\n") == 1, qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QString("%1 of %1 pictures").arg(written.size())),
                 qPrintable(run.errors));
    }
}

// A round made inside the folder of its photos is no source of its own, in the first run nor
// in the run that continues it.
void tst_Prepare::roundInItsSource()
{
    const QDir folder(folders.fresh("inside"));
    QVERIFY(folder.mkpath("photos"));
    for (const char *name : {"a.jpg", "b.jpg", "c.png"})
        QVERIFY(writePicture(folder.filePath(QString("photos/") + name), QSize(300, 200)));
    const QString round = folder.filePath("photos/round");
    const QStringList arguments{"--size", "480x264", folder.filePath("photos"), round};
    const QStringList written{"001-a.jpg", "002-b.jpg", "003-c.jpg"};

    const Run run = prepare(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(pictures(round), written);
    // Leaves the continued run one picture to prepare and two to keep, which the message below
    // counts. Had the round's own pictures been listed as sources, the totals would be more than
    // 3.
    QVERIFY(QFile::remove(QDir(round).filePath("002-b.jpg")));

    const Run continued = prepare(QStringList{"--continue"} + arguments);
    QVERIFY2(continued.exitCode == 0, qPrintable(continued.errors));
    QCOMPARE(pictures(round), written);
    QVERIFY2(continued.errors.contains("3 of 3 pictures prepared in " + round
                                       + " (2 of them by an earlier run)"),
             qPrintable(continued.errors));
}

void tst_Prepare::continueAfterDamage_data()
{
    QTest::addColumn<QString>("picture");
    // How many bytes are left of it: all but the given number, or none.
    QTest::addColumn<int>("cut");

    // -1 stands for a file of no bytes at all; any other number is how much is cut off its end.
    QTest::newRow("JPEG emptied") << "002-b.jpg" << -1;
    QTest::newRow("JPEG cut short") << "002-b.jpg" << 4000;
    // The end marker of a JPEG is the last two bytes, so the picture data is complete and a
    // decoder might show it without complaint.
    QTest::newRow("JPEG without its end marker") << "002-b.jpg" << 2;
    QTest::newRow("PNG emptied") << "003-c.png" << -1;
    // The last chunk of a PNG is 12 bytes: 4 for its length, which is 0, 4 for its name and 4 for
    // its checksum. The next row cuts 3 bytes and so leaves the name but breaks the checksum.
    QTest::newRow("PNG without its end chunk") << "003-c.png" << 12;
    QTest::newRow("PNG cut in its end chunk") << "003-c.png" << 3;
}

// What a power cut or a full disk leaves of a picture under its name is no picture prepared:
// --continue says so and prepares it again, and keeps the whole ones as they are. The round is
// whole then, and the run a success.
void tst_Prepare::continueAfterDamage()
{
    QFETCH(QString, picture);
    QFETCH(int, cut);

    const QDir folder(folders.fresh("damage"));
    QVERIFY(folder.mkpath("photos"));
    QVERIFY(writePicture(folder.filePath("photos/a.jpg"), QSize(300, 200)));
    QVERIFY(writePicture(folder.filePath("photos/b.jpg"),
                         makePicture(QSize(480, 264), Pattern::PhotoLike, 2)));
    QVERIFY(writePicture(folder.filePath("photos/c.png"),
                         makePicture(QSize(480, 264), Pattern::Varied, 3, Alpha::Varied)));
    const QString round = folder.filePath("round");
    const QStringList arguments{"--size", "480x264", folder.filePath("photos"), round};
    const Run run = prepare(arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList written = pictures(round);
    QCOMPARE(written, (QStringList{"001-a.jpg", "002-b.jpg", "003-c.png"}));
    QFile damaged(QDir(round).filePath(picture));
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    const QByteArray bytes = damaged.readAll();
    damaged.close();
    // Makes sure that the cut leaves more than half the file, so that the row tests a picture cut
    // short and not one nearly gone. For -1 it holds for any size.
    QVERIFY(bytes.size() > 2 * cut);
    QVERIFY(damaged.resize(cut < 0 ? 0 : bytes.size() - cut));
    // The answer sheet is drawn again for the round made whole.
    const auto changed = [&picture](const QString &line) {
        // A snapshot line starts with the file's name. The damaged picture and the answer sheet
        // are expected to change and are left out on both sides, so the rest can be compared with
        // their times.
        return line.startsWith(picture) || line.startsWith(answerSheet + ' ');
    };
    QStringList kept = snapshot(round);
    kept.removeIf(changed);

    const Run continued = prepare(QStringList{"--continue"} + arguments);
    QVERIFY2(continued.exitCode == 0, qPrintable(continued.errors));
    QVERIFY2(continued.errors.contains("vepra-prepare: " + picture
                                       + " was cut short; preparing it again\n"),
             qPrintable(continued.errors));
    QVERIFY2(continued.errors.contains("3 of 3 pictures prepared in " + round
                                       + " (2 of them by an earlier run)"),
             qPrintable(continued.errors));
    QCOMPARE(pictures(round), written);
    QCOMPARE(notWhole(round), QString());
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    // The picture prepared again is the same as the first time, byte for byte, so a continued
    // round cannot be told from one made in a single run.
    QCOMPARE(damaged.readAll(), bytes);
    QStringList after = snapshot(round);
    after.removeIf(changed);
    QCOMPARE(after, kept);
}

// A subfolder that the user running the program may not read is named with the system's
// reason, and the rest is listed.
void tst_Prepare::unreadableSubfolder()
{
    // The checks stand in a function that is run as another user. A check that fails in here
    // returns from this function alone, so the outcome has to come back through the value of
    // asOrdinaryUser(), which is looked at below.
    const auto step = [this] {
        const QDir folder(folders.fresh("shut"));
        QVERIFY(folder.mkpath("photos/open") && folder.mkpath("photos/shut"));
        for (const char *name : {"photos/a.jpg", "photos/open/b.jpg", "photos/shut/c.jpg"})
            QVERIFY(writePicture(folder.filePath(name), QSize(50, 50)));
        const QString shut = folder.filePath("photos/shut");
        QVERIFY(QFile::setPermissions(shut, QFile::WriteOwner));
        // Opens the folder again however the function is left, a failed check included, because a
        // folder that cannot be listed could not be deleted with the rest.
        const auto reopen = qScopeGuard([&shut] {
            QFile::setPermissions(shut, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });

        SourceListing listing;
        // An empty answer although a subfolder could not be read: the source itself was listed,
        // and what went wrong further down is in problems().
        QCOMPARE(listing.add(QFile::encodeName(folder.filePath("photos"))), QString());
        QCOMPARE(listing.pictures(),
                 (QByteArrayList{QFile::encodeName(folder.filePath("photos/a.jpg")),
                                 QFile::encodeName(folder.filePath("photos/open/b.jpg"))}));
        QCOMPARE(listing.problems(),
                 QStringList(shut + ": cannot read this folder: Permission denied"));
    };
    const UserRun run = VepraTest::asOrdinaryUser(step);
    if (run == UserRun::CannotSwitch)
        VEPRA_SKIP("Root reads every folder whatever its permissions and cannot become nobody");
    QVERIFY2(run == UserRun::Passed, "Failed as the user nobody, as printed above");
}

// Each source and each subfolder is closed once listed: a run of more of them than the program
// may hold open lists them all.
void tst_Prepare::fewDescriptors()
{
    const QString prlimit = QStandardPaths::findExecutable("prlimit");
    if (prlimit.isEmpty())
        VEPRA_SKIP("prlimit (util-linux) is not here");
    const QDir folder(folders.fresh("descriptors"));
    // prlimit sets the limit and then becomes the program. 40 descriptors have to do for the
    // standard streams, the pictures in work and the folders, against 50 sources and 50
    // subfolders, so one kept open for each would run out in either half.
    QStringList arguments{"--nofile=40", VEPRA_PREPARE, "--size", "480x264"};
    for (int i = 0; i < 50; ++i) {
        const QString number = QString::number(i).rightJustified(2, '0');
        const QString named = folder.filePath("named/" + number + ".jpg");
        QVERIFY(folder.mkpath("named") && writePicture(named, QSize(300, 200)));
        arguments.append(named);
        QVERIFY(folder.mkpath("photos/" + number));
        QVERIFY(writePicture(folder.filePath("photos/" + number + "/a.jpg"), QSize(300, 200)));
    }
    const QString round = folder.filePath("round");
    arguments += QStringList{folder.filePath("photos"), round};

    const Run run = prepare(arguments, QProcessEnvironment::systemEnvironment(), prlimit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // 50 pictures named and 50 found, one in each subfolder. The many that are all called a.jpg do
    // not collide, as the number in front makes each name its own.
    QCOMPARE(pictures(round).size(), 100);
}

void tst_Prepare::roundNames_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("number");
    // The source's name as the round takes it, before it is cut to fit.
    QTest::addColumn<QString>("name");

    // 240 characters that take one byte each in the source and two in UTF-8, so a name that the
    // file system accepted grows to 480 bytes, beyond what it takes.
    const QByteArray latin1(240, '\xE9');
    QTest::newRow("999 pictures") << 7 << 999 << QByteArray("/p/IMG_7.JPG") << "007-"
                                  << "IMG_7";
    QTest::newRow("999 pictures, the last") << 999 << 999 << QByteArray("z.png") << "999-"
                                            << "z";
    // From 1,000 pictures on, each number has four digits, the first one too, so that names sorted
    // as text stay in the order of the round.
    QTest::newRow("1,000 pictures, the first") << 1 << 1000 << QByteArray("a.jpg") << "0001-"
                                               << "a";
    QTest::newRow("1,000 pictures, the last") << 1000 << 1000 << QByteArray("z.png") << "1000-"
                                              << "z";
    QTest::newRow("1,001 pictures") << 5 << 1001 << QByteArray("e.jpg") << "0005-"
                                    << "e";
    QTest::newRow("Latin-1 of 244 bytes")
            << 1 << 1 << QByteArray("/photos/" + latin1 + ".jpg") << "001-" << QString(240, u'é');
    QTest::newRow("Latin-1 of 244 bytes, at 1,000 pictures")
            << 1000 << 1000 << QByteArray(latin1 + ".jpg") << "1000-" << QString(240, u'é');
    // 251 letters and the suffix are 255 bytes, the longest name allowed. The number in front
    // takes 4 more, so letters have to go even though nothing grows in UTF-8.
    QTest::newRow("ASCII of 255 bytes") << 12 << 20 << QByteArray(251, 'a') + ".jpg"
                                        << "012-" << QString(251, u'a');
    QByteArray han;
    QString hanText;
    for (int i = 0; i < 83; ++i) {
        han += "\xE6\x97\xA5";
        hanText += u'日';
    }
    QTest::newRow("characters of three bytes") << 1 << 1 << han + ".jpeg"
                                               << "001-" << hanText;
    QByteArray cameras;
    QString camerasText;
    for (int i = 0; i < 62; ++i) {
        cameras += "\xF0\x9F\x93\xB7";
        camerasText += QString::fromUtf8("\xF0\x9F\x93\xB7");
    }
    // 62 characters of 4 bytes are 248, and with 4 for the number and 4 for a suffix such as .jpg
    // the name has 256, one byte too many. A whole character has to go for it, as half of one
    // would not be valid.
    QTest::newRow("characters beyond the plane") << 3 << 10 << cameras + ".jpg"
                                                 << "003-" << camerasText;
}

// A round's name keeps its number and fits the file system with any suffix the writer gives
// it, the source's name cut on a character as much as it must and no more.
void tst_Prepare::roundNames()
{
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(QByteArray, source);
    QFETCH(QString, number);
    QFETCH(QString, name);

    const QString stem = TargetFolder::stem(position, count, source);
    QVERIFY2(stem.startsWith(number), qPrintable(stem));
    const QString kept = stem.mid(number.size());
    // What is kept has to be the beginning of the name, neither changed nor shortened in the
    // middle.
    QVERIFY(name.startsWith(kept));
    QStringDecoder strict(QStringDecoder::Utf8);
    // Encoded and decoded strictly, so a cut between the two halves of a surrogate pair, or
    // anything else that is not proper text, would show.
    QCOMPARE(QString(strict(stem.toUtf8())), stem);
    QVERIFY(!strict.hasError());
    for (const QString &suffix : TargetFolder::suffixes())
        QVERIFY((stem + suffix).toUtf8().size() <= NAME_MAX);
    if (kept != name) {
        // The cut is the smallest possible: with the next character put back, the name would be
        // too long. That character is two units of the string when it begins with a high surrogate
        // and one otherwise.
        const qsizetype next = name.at(kept.size()).isHighSurrogate() ? 2 : 1;
        const QString longer = stem + name.mid(kept.size(), next);
        for (const QString &suffix : TargetFolder::suffixes())
            QVERIFY((longer + suffix).toUtf8().size() > NAME_MAX);
    }
}

void tst_Prepare::longNames_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Latin-1 of 244 bytes") << QByteArray(240, '\xE9') + ".jpg";
    QByteArray cameras;
    for (int i = 0; i < 62; ++i)
        cameras += "\xF0\x9F\x93\xB7";
    // 62 characters of 4 bytes and a suffix of 4 make 252. The file that goes by this .png name
    // holds a JPEG, so it also has to be read by its contents.
    QTest::newRow("UTF-8 of 252 bytes") << cameras + ".png";
}

// A photo of the longest name the file system takes is prepared into a name of its own.
void tst_Prepare::longNames()
{
    QFETCH(QByteArray, name);

    const QDir folder(folders.fresh("long"));
    QVERIFY(folder.mkpath("photos"));
    const QByteArray photos = QFile::encodeName(folder.filePath("photos"));
    const QByteArray path = photos + '/' + name;
    // The toolkit cannot name a Latin-1 file to remove it with its folder.
    const auto remove = qScopeGuard([&path] { ::unlink(path.constData()); });
    {
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(descriptor >= 0);
        const QByteArray bytes = encoded(makePicture(QSize(300, 200), Qt::red), "jpeg");
        QCOMPARE(::write(descriptor, bytes.constData(), size_t(bytes.size())),
                 ssize_t(bytes.size()));
        ::close(descriptor);
    }
    const QByteArray round = QFile::encodeName(folder.filePath("round"));

    const Run run = prepareBytes({"--size", "480x264", photos, round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The expected name comes from the same function that the program uses, as its cutting is
    // checked by itself in roundNames(). What is tested here is that the file can be opened,
    // written and found.
    const QString written = TargetFolder::stem(1, 1, name) + ".jpg";
    QCOMPARE(pictures(QFile::decodeName(round)), QStringList(written));
    QVERIFY(similar(QImage(QDir(QFile::decodeName(round)).filePath(written)).pixelColor(10, 10),
                    Qt::red));
}

// A progressive photo holds every coefficient of its whole frame while it decodes, whatever
// size it is shown at; a baseline one only the rows in hand.
void tst_Prepare::memoryBudget()
{
    const QDir folder(folders.fresh("budget"));
    QVERIFY(folder.mkpath("photos"));
    const QImage photo = makePicture(QSize(4000, 3000), Pattern::Varied, 3);
    QVERIFY(writeFile(folder.filePath("photos/progressive.jpg"), progressiveJpeg(photo)));
    QVERIFY(writeFile(folder.filePath("photos/baseline.jpg"), encoded(photo, "jpeg")));
    // Prepares both photos with the budget given, into a folder named after it, and returns that
    // folder with the outcome, so that the three runs do not meet each other's files.
    const auto round = [&folder](const QString &memory) {
        const QString target = folder.filePath("round-" + memory);
        return std::make_pair(target,
                              prepare({"--memory", memory, "--size", "480x264",
                                       folder.filePath("photos"), target}));
    };

    const auto [least, refused] = round("16");
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(pictures(least), QStringList("001-baseline.jpg"));
    const QRegularExpression line(
            "vepra-prepare: \\S+/progressive.jpg: (\\d+) MB of memory to prepare, more than the "
            "16 MB this run may take\n");
    const QRegularExpressionMatch match = line.match(refused.errors);
    QVERIFY2(match.hasMatch(), qPrintable(refused.errors));
    // 4:2:0 at 4000x3000: 500x376 luma blocks and 250x188 of each chroma, 128 bytes a block.
    const int needed = match.captured(1).toInt();
    // The blocks come to 282,000, or 36,096,000 bytes, and the picture needs something for its
    // rows besides. The limits are loose, as the exact figure is the program's to say; the runs
    // below hold it to it.
    QVERIFY2(needed >= 36 && needed < 64, qPrintable(refused.errors));

    // The figure from the refusal is tried out: with exactly that much the photo is prepared, and
    // with one megabyte less it is not. A message that merely estimated would fail one of the two.
    const auto [enough, prepared] = round(QString::number(needed));
    QVERIFY2(prepared.exitCode == 0, qPrintable(prepared.errors));
    QCOMPARE(pictures(enough), (QStringList{"001-baseline.jpg", "002-progressive.jpg"}));
    const auto [tight, shortOfOne] = round(QString::number(needed - 1));
    QCOMPARE(shortOfOne.exitCode, 1);
    QCOMPARE(pictures(tight), QStringList("001-baseline.jpg"));
}

// A share taken at once never waits, and none is while another waits for room in turn, which
// would otherwise never see the room it waits for.
void tst_Prepare::budgetShares()
{
    MemoryBudget budget(100);
    MemoryBudget::Share first(&budget);
    // 60 of the 100 are taken, so 50 more do not fit and are refused. The refused share must hold
    // nothing, and the 40 that are left can still be taken by it.
    QVERIFY(first.takeAtOnce(60));
    MemoryBudget::Share second(&budget);
    QVERIFY(!second.takeAtOnce(50));
    QCOMPARE(second.bytes(), 0);
    QVERIFY(second.takeAtOnce(40));
    {
        MemoryBudget::Share alone(&budget);
        // More than the whole budget can never come free, so take() has to say no at once instead
        // of waiting.
        QVERIFY(!alone.take(101));
    }

    // The budget is full by now, so this request has to wait in the other thread until some is
    // given back.
    MemoryBudget::Share inTurn(&budget);
    bool taken = false;
    std::thread waiting([&inTurn, &taken] { taken = inTurn.take(30); });
    MemoryBudget::Share late(&budget);
    // Asking for nothing always fits, so a refusal can only come from another share waiting in
    // turn. The check is repeated until the thread has got as far as waiting, which makes the
    // following steps independent of how fast it starts.
    QTRY_VERIFY(!late.takeAtOnce(0));
    // Gives back 60, which lets the waiting share take its 30. The thread is joined before its
    // result is read, as that variable is shared without a lock.
    first.release();
    waiting.join();
    QVERIFY(taken);
    // Still refused although 30 are free: a share taken in turn keeps the others back until it is
    // declared complete.
    QVERIFY(!late.takeAtOnce(0));
    inTurn.complete();
    // 40 and 30 are held, so exactly 30 are left, and after them not a single byte.
    QVERIFY(late.takeAtOnce(30));
    QVERIFY(!late.takeAtOnce(1));
}

namespace {

// The picture's rows fed to the resampler as a decoder gives them, each row of one byte a
// channel in the picture's layout.
QImage resampled(const QImage &source, const QSize &size, QImageIOHandler::Transformations turn,
                 bool onThread, int rows = -1)
{
    const bool grey = source.format() == QImage::Format_Grayscale8;
    // The toolkit's values for turns are bits, and a turn by 270 degrees contains the bit for 90,
    // so this covers both. Width and height of the target then change places: 1440x1080 becomes
    // 1080x1440.
    const bool turned = turn & QImageIOHandler::TransformationRotate90;
    QImage target(turned ? size.transposed() : size, source.format());
    // Cleared, because a run given fewer rows leaves part of the target unwritten, and memory that
    // was never set would differ from run to run.
    target.fill(0);
    JpegResampler resampler(source.size(), &target, grey ? 1 : 4, turn);
    if (onThread)
        resampler.scaleOnThread();
    const int added = rows < 0 ? source.height() : rows;
    for (int y = 0; y < added; ++y) {
        // The width times the bytes of a pixel and not the length of a scan line, which may have
        // padding at its end that the resampler's row has no room for.
        std::memcpy(resampler.nextRow(), source.constScanLine(y),
                    size_t(source.width()) * (grey ? 1 : 4));
        resampler.rowAdded();
    }
    // Called only when every row has been handed over. Otherwise the resampler goes out of scope
    // in the middle of its work, as it would when a decoder gives up.
    if (added == source.height())
        resampler.finish();
    return target;
}

} // namespace

void tst_Prepare::scaledOnThread_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("turn");

    QTest::newRow("colour") << QImage::Format_RGB32 << int(QImageIOHandler::TransformationNone);
    QTest::newRow("colour turned")
            << QImage::Format_RGB32 << int(QImageIOHandler::TransformationRotate90);
    QTest::newRow("colour mirrored")
            << QImage::Format_RGB32 << int(QImageIOHandler::TransformationMirror);
    QTest::newRow("grey") << QImage::Format_Grayscale8
                          << int(QImageIOHandler::TransformationRotate270);
}

// A photo scaled on a thread of its own beside its decoding comes out the same, byte for byte,
// as scaled in the decoder's thread.
void tst_Prepare::scaledOnThread()
{
    QFETCH(QImage::Format, format);
    QFETCH(int, turn);

    const QImage source
            = makePicture(QSize(2000, 1500), Pattern::PhotoLike, 7).convertToFormat(format);
    const auto turning = QImageIOHandler::Transformations(turn);
    // 2000x1500 to 1440x1080 is not a whole factor, so each row of the result is mixed from
    // several of the source. Rows lost or used out of turn between the two threads would change
    // the bytes.
    const QImage inDecoder = resampled(source, QSize(1440, 1080), turning, false);
    QCOMPARE(resampled(source, QSize(1440, 1080), turning, true), inDecoder);
}

// A decode that fails part of the way leaves the thread that scales it to end with it.
void tst_Prepare::scalingAbandoned()
{
    const QImage source = makePicture(QSize(2000, 1500), Pattern::PhotoLike, 8);
    // No row, the first, some in the middle and all but the last. There is nothing to compare: the
    // test passes when each call returns, and a thread that went on waiting for rows would hang
    // it.
    for (int rows : {0, 1, 700, 1499})
        resampled(source, QSize(1440, 1080), QImageIOHandler::TransformationNone, true, rows);
}

void tst_Prepare::encodedAsScaled_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<bool>("asScaled");

    const QImage photo = makePicture(QSize(2000, 1500), Pattern::PhotoLike, 3);
    const QByteArray plain = encoded(photo, "jpeg", 90);
    // 1440x1080 is 60x45 steps of 24, so the scaled photo needs no cut. In the next row 2000x1500
    // becomes 933x700 and is cut to 912x696, 38x29 steps, so the encoder has to leave out margins
    // while the rows come in.
    QTest::newRow("colour") << plain << QSize(1440, 1080) << true;
    QTest::newRow("colour, trimmed") << plain << QSize(1000, 700) << true;
    const QImage small = makePicture(QSize(640, 480), Pattern::PhotoLike, 4);
    QTest::newRow("scaled in the decoder's thread")
            << encoded(small, "jpeg", 90) << QSize(300, 200) << true;
    QTest::newRow("grey") << encoded(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90)
                          << QSize(1000, 700) << true;
    // Mirrored left to right, each row still comes in its own place and can be encoded at once. In
    // the flipped and the turned rows further down the first row of the result depends on the end
    // of the photo, so it has to be read whole first.
    QTest::newRow("mirrored") << jpegWithOrientation(photo, 2) << QSize(1000, 700) << true;
    QTest::newRow("sRGB profile") << encoded(tagged(photo, QColorSpace::SRgb), "jpeg", 90)
                                  << QSize(1000, 700) << true;
    QTest::newRow("flipped") << jpegWithOrientation(photo, 4) << QSize(1000, 700) << false;
    QTest::newRow("turned") << jpegWithOrientation(photo, 6) << QSize(1000, 700) << false;
    // The colours have to be converted to sRGB after reading, which is more than scaling, whereas
    // the photo already in sRGB above needs nothing of the kind.
    QTest::newRow("Adobe RGB") << encoded(tagged(photo, QColorSpace::AdobeRgb), "jpeg", 90)
                               << QSize(1000, 700) << false;
    QTest::newRow("not scaled") << plain << QSize(2000, 1500) << false;
}

// A photo encoded as its rows are scaled comes out the same, byte for byte, as its part kept
// encoded whole once read; one that takes more than scaling is left to be encoded then.
void tst_Prepare::encodedAsScaled()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, room);
    QFETCH(bool, asScaled);

    const QString path = QDir(folders.fresh("scaled")).filePath("photo.jpg");
    QVERIFY(writeFile(path, jpeg));
    const PictureFit fit(room, false);
    PictureReader reader;
    // Wires the reader by hand: the fit decides the size from the upright dimensions, a picture
    // that is cut short is an error, and the colour profile is left on, so that the conversion
    // remains a step of its own.
    reader.setScaledSize([fit](const QSize &upright) { return fit.scaledSize(upright); });
    reader.setCompleteOnly(true);
    reader.setKeepsColorSpace(true);
    const JpegDecoder decoder;
    reader.addDecoder(&decoder);

    // An encoder that wrote another picture before writes the next as a new one does.
    JpegEncoder encoder(90);
    QCOMPARE(encoder.encode(makePicture(QSize(320, 240), Pattern::Varied)), QString());
    PictureReader::Result read;
    bool encoded = false;
    {
        // The offer to encode along the way holds for the life of this object, so the question
        // whether it was taken up is asked before the block ends.
        const JpegDecoder::Encoding encoding(&encoder);
        read = reader.read(path);
        encoded = encoding.isEncoded();
    }
    QVERIFY2(!read.image.isNull(), qPrintable(read.error));
    QCOMPARE(encoded, asScaled);
    if (!asScaled)
        return;
    // Does what is left when nothing was encoded on the way: cut to whole steps, drop the profile
    // and encode. Both files have to be free of a profile to be equal.
    QImage kept = read.image.copy(PictureFit::trimmed(read.image.size()));
    kept.setColorSpace(QColorSpace());
    JpegEncoder whole(90);
    QCOMPARE(whole.encode(kept), QString());
    QVERIFY(encoder.bytes() == whole.bytes());
}

// The pictures in hand together stay within the budget, however many workers there are; each
// waits its turn, and all are prepared.
void tst_Prepare::budgetHoldsRun()
{
    const QDir folder(folders.fresh("held"));
    QVERIFY(folder.mkpath("photos"));
    const QByteArray progressive
            = progressiveJpeg(makePicture(QSize(4000, 3000), Pattern::Varied, 4));
    // Progressive photos of 4000x3000 take 36,096,000 bytes each for their coefficients alone, so
    // at most two fit into 80 MB at once and the others have to wait.
    const int count = 12;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(folder.filePath(QString("photos/%1.jpg").arg(i, 2, 10, QChar('0'))),
                          progressive));
    QVERIFY(writeFile(folder.filePath("photos/small.png"),
                      encoded(makePicture(QSize(300, 200), Pattern::Varied, 5), "png")));
    const qint64 budget = qint64(80) << 20;

    // Run inside the test's own process, unlike most rounds here, so that the rise of its memory
    // can be measured from just before the start.
    Round round(folder.filePath("round"), false);
    round.setMemory(budget);
    std::FILE *stream = std::tmpfile();
    QVERIFY(stream);
    const auto close = qScopeGuard([stream] { std::fclose(stream); });
    Progress progress(stream);
    const PeakMemory peak;
    const Round::Outcome outcome = round.run(
            {folder.filePath("photos")}, [](QString *) { return QSize(480, 264); }, false,
            &progress);
    QCOMPARE(outcome.refusal, QString());
    // The twelve photos and the small PNG; none may be given up for lack of room, as each fits the
    // budget by itself.
    QCOMPARE(outcome.prepared, count + 1);
    // Twelve at once would take 430 MB. Freed blocks stay resident in the address sanitizer's
    // quarantine, 256 MB by default.
    qint64 allowance = budget + (qint64(48) << 20);
#if defined(__SANITIZE_ADDRESS__)
    allowance += qint64(256) << 20;
#endif
    // The allowance is the budget and 48 MB for everything the budget does not count, 128 MB in
    // all without the sanitizer.
    QVERIFY2(peak.rise() < allowance, qPrintable(QString("%1 MB").arg(peak.rise() >> 20)));
}

void tst_Prepare::threadsRefused_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("exitCode");

    // The toolkit starts a thread of its own beside the calling one.
    QTest::newRow("no thread at all") << 1 << 1;
    QTest::newRow("a few") << 4 << 0;
    QTest::newRow("fewer than the cores") << 8 << 0;
}

// Where the system will not start the threads asked for, the run makes do with those it has,
// down to none beside its own and the toolkit's; with none at all, it says so.
void tst_Prepare::threadsRefused()
{
    QFETCH(int, processes);
    QFETCH(int, exitCode);

    // The limit on processes counts the threads of a user and does not bind root, so the program
    // has to run as some other user, and changing to one takes root.
    if (::geteuid() != 0)
        VEPRA_SKIP("only root can run the program as a user of its own, whose threads alone "
                   "count against the limit");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString prlimit = QStandardPaths::findExecutable("prlimit");
    if (setpriv.isEmpty() || prlimit.isEmpty())
        VEPRA_SKIP("setpriv and prlimit (util-linux) are not here");
    const QDir folder(folders.fresh("threads"));
    QVERIFY(folder.mkpath("photos"));
    // That user owns nothing here, so others need to write into the folder for the round to be
    // made.
    QVERIFY(openToOrdinaryUser(folder.path(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    for (int i = 0; i < 6; ++i)
        QVERIFY(writePicture(folder.filePath(QString("photos/%1.jpg").arg(i)),
                             makePicture(QSize(600, 400), Pattern::Varied, i)));
    const QString round = folder.filePath("round");

    // No process runs as this user, so the program's own threads are all the limit counts; the
    // suite's own process number keeps runs side by side apart.
    const QString user = QString::number(61000 + QCoreApplication::applicationPid() % 4000);
    // The leak checker of a sanitizer build needs a thread of its own at the end.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added after a colon, so options that are already set for the sanitizer stay in force.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    // setpriv changes the user and drops the groups, then prlimit sets the limit, then the program
    // runs; each takes the place of the one before, so no extra process counts against the limit.
    const Run run = prepare({"--reuid=" + user, "--regid=" + user, "--clear-groups", prlimit,
                             QString("--nproc=%1").arg(processes), preparer(), "--size", "480x264",
                             folder.filePath("photos"), round},
                            environment, setpriv);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    if (exitCode == 0) {
        QCOMPARE(pictures(round).size(), 6);
    } else {
        // Failing to get a thread is each picture's failure and not the end of the run, so the
        // summary still comes, with 0 of 6.
        QVERIFY2(run.errors.contains(": the system would not start a thread to prepare it on\n"),
                 qPrintable(run.errors));
        QVERIFY2(run.errors.contains("0 of 6 pictures prepared"), qPrintable(run.errors));
    }
    // The toolkit prints a warning under this name when it cannot start a thread; the host is to
    // see the program's own words only.
    QVERIFY2(!run.errors.contains("QThread"), qPrintable(run.errors));
}

// Writes main(), which runs the slots of the class. The file included after it is made by moc and
// is needed here because the class with its Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(tst_Prepare)
#include "tst_prepare.moc"
