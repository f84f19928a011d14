/*
 * Drives the round maker's window and the command-line program with key presses, clicks and
 * scratch files, then checks the folders, labels and dialogs that come of it. Most window tests
 * fill a fresh folder, open a window on it through shownWindow and press Return, which starts
 * Prepare; boxes that come up meanwhile are answered by callbacks given to answering or
 * warningsOf. Widgets are found by object name and buttons by their text, so changing either in
 * the window breaks the tests. The room tests load a picture into the game's own window and
 * compare real sizes. The tests share one settings object and one scratch area, where those that
 * write files use a folder name of their own.
 */
#include "canvasWidget.h"
#include "picturefit.h"
#include "preparewindow.h"
#include "room.h"
#include "roundmodel.h"
#include "screenchoice.h"
#include "sourcelisting.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <unistd.h>

using namespace VepraTest;

namespace {

// The paths of the photos the window shows, in the round's order.
QStringList photosOf(const PrepareWindow &window)
{
    QStringList paths;
    const QAbstractItemModel *model = window.findChild<QListView *>("photos")->model();
    // The model hands out paths as encoded file name bytes; decoding them here lets the tests
    // compare them with ordinary QString paths.
    for (int row = 0; row < model->rowCount(); ++row)
        paths.append(
                QFile::decodeName(model->index(row, 0).data(RoundModel::PathRole).toByteArray()));
    return paths;
}

// The texts of the warnings the action brings up, each answered with OK.
QStringList warningsOf(const std::function<void()> &action)
{
    // Texts are collected in the order the boxes appear, so an empty result means that no message
    // box came up while the action ran. Modal windows of other kinds are passed over.
    QStringList texts;
    answering(
            [&texts](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    texts.append(box->text());
                    box->accept();
                }
            },
            action);
    return texts;
}

} // namespace

// The round maker's faces on the offscreen platform: what its window proposes, what it refuses
// and what it tells at the end, and the room measured on the game's window, where the round
// then plays.
class tst_PrepareWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test finds these slots by name: proposesRound_data fills a table, and proposesRound then
    // runs once for each row of it. The other pairs work the same way.
    void proposesRound_data();
    void proposesRound();
    void typedFolderStays();
    void proposesOwnFolder_data();
    void proposesOwnFolder();
    void stopWhileMeasuring_data();
    void stopWhileMeasuring();
    void refusals_data();
    void refusals();
    void screens();
    void addsWithDialogs();
    void addsDropped();
    void preparesAndTells();
    void nothingOpensFolders();
    void roundThere_data();
    void roundThere();
    void cancelKeepsWholePictures_data();
    void cancelKeepsWholePictures();
    void escapeCloses();
    void menuEntryOffersWhatItReads();
    void roomIsTheGamesCanvas_data();
    void roomIsTheGamesCanvas();
    void roomUnderUsualDesktop_data();
    void roomUnderUsualDesktop();
    void roomOfScreenAsked_data();
    void roomOfScreenAsked();
    void roundPlaysInGame();

private:
    // A window shown with these sources.
    std::unique_ptr<PrepareWindow> shownWindow(const QStringList &sources);

    // Members of the test object, so they outlive the windows, which are locals of the test
    // functions. initTestCase checks both before any test uses them.
    ScratchSettings settings;
    ScratchFolders folders;
};

// Runs once, before the first test. If a check fails here, Qt Test runs none of the test
// functions, so none of them works without valid scratch places.
void tst_PrepareWindow::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(folders.isValid());
    dropSizeHintWarnings();
}

// Qt Test calls this before each test function and again for each data row, unlike initTestCase. A
// test that expects a warning therefore has to announce it itself, as nothingOpensFolders does.
void tst_PrepareWindow::init()
{
    failOnOtherWarnings();
}

// The sources go in before the window is shown, so the proposal is already there when a test
// looks. The caller owns the window. Null means that it never got exposed; QVERIFY cannot be used
// in a function that returns a value, so the callers check the pointer.
std::unique_ptr<PrepareWindow> tst_PrepareWindow::shownWindow(const QStringList &sources)
{
    auto window = std::make_unique<PrepareWindow>();
    window->addSources(sources);
    // The move is spelled out because an operand of the conditional operator is not moved by
    // itself, and a unique_ptr cannot be copied.
    return showExposed(*window) ? std::move(window) : nullptr;
}

// The rule behind the rows: the round goes beside the photos' folder under its name plus " round",
// and a number from 2 up is added while the name is taken by a file or a folder that holds
// something.
void tst_PrepareWindow::proposesRound_data()
{
    // Paths below a fresh folder; what is there already, then what is given.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("proposal");

    QTest::newRow("a folder") << QStringList{"quiz"} << QStringList() << QStringList{"quiz"}
                              << "quiz round";
    // An empty folder by that name can be used as it stands, so no number is added.
    QTest::newRow("its round there, empty") << QStringList{"quiz", "quiz round"} << QStringList()
                                            << QStringList{"quiz"} << "quiz round";
    // Both "quiz round" and "quiz round 2" hold a picture, so the search goes on to 3.
    QTest::newRow("its round there, full")
            << QStringList{"quiz", "quiz round", "quiz round 2"}
            << QStringList{"quiz round/001-a.jpg", "quiz round 2/001-a.jpg"} << QStringList{"quiz"}
            << "quiz round 3";
    QTest::newRow("a file there by the name") << QStringList{"quiz"} << QStringList{"quiz round"}
                                              << QStringList{"quiz"} << "quiz round 2";
    // The first source alone decides the name and the place: b/quiz gives "quiz round" inside b,
    // and the folder a has no say.
    QTest::newRow("the first of two folders") << QStringList{"b/quiz", "a"} << QStringList()
                                              << QStringList{"b/quiz", "a"} << "b/quiz round";
    // Single photos count as their folder: holiday/x.jpg proposes "holiday round" beside holiday,
    // not inside it.
    QTest::newRow("photos: after their folder")
            << QStringList{"holiday"} << QStringList{"holiday/x.jpg", "holiday/y.jpg"}
            << QStringList{"holiday/x.jpg", "holiday/y.jpg"} << "holiday round";
    // The slash at the end must not leave the name empty or get into it.
    QTest::newRow("a name with spaces") << QStringList{"Quiz Night 3"} << QStringList()
                                        << QStringList{"Quiz Night 3/"} << "Quiz Night 3 round";
}

void tst_PrepareWindow::proposesRound()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, sources);
    QFETCH(QString, proposal);

    // The fetched column is also called folders and hides the member, hence this->.
    const QDir root(this->folders.fresh("proposal"));
    // Folders come first, since files such as "quiz round/001-a.jpg" are written into them.
    for (const QString &folder : folders)
        QVERIFY(root.mkpath(folder));
    for (const QString &file : files)
        QVERIFY(writePicture(root.filePath(file), QSize(30, 30)));
    // The rows hold relative paths. Joining them to root keeps a slash at the end, so "Quiz Night
    // 3/" reaches the window with it.
    for (QString &source : sources)
        source = root.filePath(source);

    const auto window = shownWindow(sources);
    QVERIFY(window);
    auto *target = window->findChild<QLineEdit *>("roundFolder");
    QVERIFY(target);
    QCOMPARE(target->text(), root.filePath(proposal));
    // Only proposed: nothing is made before Prepare.
    QVERIFY(!QFileInfo::exists(root.filePath(proposal)) || folders.contains(proposal));
}

// While the folder is still the window's own proposal, it follows the photos as they come and go.
// Once the user has edited it, adding and removing photos leaves it alone.
void tst_PrepareWindow::typedFolderStays()
{
    const QDir root(folders.fresh("typed"));
    for (const char *photo : {"first/a.jpg", "second/b.jpg"})
        QVERIFY(root.mkpath(QFileInfo(photo).path())
                && writePicture(root.filePath(photo), QSize(30, 30)));
    const auto window = shownWindow({});
    QVERIFY(window);
    auto *target = window->findChild<QLineEdit *>("roundFolder");
    auto *photos = window->findChild<QListView *>("photos");
    QVERIFY(target && photos);
    QVERIFY(target->text().isEmpty());

    window->addSources({root.filePath("first")});
    QCOMPARE(target->text(), root.filePath("first round"));
    // Removing the only photo takes its proposal with it, and the next folder proposes anew.
    photos->setCurrentIndex(photos->model()->index(0, 0));
    // Remove acts on the row that is current in the list, so the row has to be chosen before the
    // click.
    buttonOf(*window, "Remove")->click();
    QCOMPARE(photos->model()->rowCount(), 0);
    QVERIFY(target->text().isEmpty());
    window->addSources({root.filePath("second")});
    QCOMPARE(target->text(), root.filePath("second round"));

    // Key clicks edit the field as a user does and emit textEdited, which setText would not. The
    // cursor stands at the end, so "second round" becomes "second round for Friday".
    QTest::keyClicks(target, " for Friday");
    window->addSources({root.filePath("first")});
    photos->setCurrentIndex(photos->model()->index(0, 0));
    buttonOf(*window, "Remove")->click();
    // The list held second/b.jpg and then first/a.jpg, and row 0 was removed. A proposal made anew
    // would now read "first round", so the unchanged text shows that the typed name won.
    QCOMPARE(target->text(), root.filePath("second round for Friday"));
    QCOMPARE(photosOf(*window), QStringList(root.filePath("first/a.jpg")));
}

void tst_PrepareWindow::proposesOwnFolder_data()
{
    // How the photos come into the window: given to it, or with Add folder….
    QTest::addColumn<bool>("withDialog");
    // Why nothing goes beside the photos: their folder's parent is read-only, or it holds
    // every name the round could take.
    QTest::addColumn<bool>("parentReadOnly");
    // The user's home folder: with a pictures folder, without one, or read-only too.
    QTest::addColumn<QString>("home");
    // Below the home folder; empty when nothing is proposed.
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("note");

    // The expected note begins in the middle of the sentence, at the system's reason for the
    // refusal; what stands before it is left open.
    QTest::newRow("read-only, into the pictures folder")
            << false << true << "pictures"
            << "Pictures/DCIM round"
            << "Permission denied), so it is proposed in your pictures folder.";
    QTest::newRow("read-only, into the home folder")
            << false << true << "bare"
            << "DCIM round"
            << "Permission denied), so it is proposed in your home folder.";
    QTest::newRow("read-only, added with Add folder…")
            << true << true << "pictures"
            << "Pictures/DCIM round"
            << "Permission denied), so it is proposed in your pictures folder.";
    // Here the parent can be written, but "DCIM round" and "DCIM round 2" to "DCIM round 200"
    // exist as files. 200 is the last number tried before the window turns to the pictures folder.
    QTest::newRow("every name taken")
            << false << false << "pictures"
            << "Pictures/DCIM round"
            << "“DCIM round 200” are all taken), so it is proposed in your pictures folder.";
    // With the home folder read-only as well there is no place left, so the folder field stays
    // empty and the note says so.
    QTest::newRow("nowhere to write")
            << false << true << "read-only" << QString() << "No folder is proposed";
}

// Photos whose folder's parent cannot be written, as on a read-only card or in another user's
// folder, get a folder of the user's own, named after theirs, and one line says why; the round
// is made there.
void tst_PrepareWindow::proposesOwnFolder()
{
    QFETCH(bool, withDialog);
    QFETCH(bool, parentReadOnly);
    QFETCH(QString, home);
    QFETCH(QString, proposal);
    QFETCH(QString, note);

    // All the work on files is in one lambda, so that asOrdinaryUser can run it as a user whom
    // folder permissions bind. A failing QVERIFY in it leaves the lambda and not the test
    // function, which is why the outcome is looked at again through run.
    const auto step = [&] {
        const HangWatchdog watchdog(60, {}, "proposing a folder for photos on a card");
        const QDir root(folders.fresh("card"));
        QVERIFY(root.mkpath("card/DCIM") && root.mkpath("home"));
        QVERIFY(writePicture(root.filePath("card/DCIM/IMG_1.jpg"), QSize(300, 200)));
        const QDir homeFolder(root.filePath("home"));
        if (home == "pictures")
            QVERIFY(homeFolder.mkpath("Pictures"));
        if (!parentReadOnly) {
            // Count 1 gives the plain name and 2 to 200 the numbered ones. If one name were left
            // free, the round would go beside the photos and the row would test nothing.
            for (int count = 1; count <= 200; ++count) {
                const QString name
                        = count == 1 ? "DCIM round" : QString("DCIM round %1").arg(count);
                QVERIFY(writeFile(root.filePath("card/" + name), "taken"));
            }
        }
        // Read and execute without write: the folder can be listed and entered, so the photos in
        // it are still found, but nothing new can be made directly in it.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
        const QFile::Permissions writable = readOnly | QFile::WriteOwner;
        // The permissions are taken away after the folders are filled, as nothing could be added
        // to them afterwards.
        QVERIFY(!parentReadOnly || QFile::setPermissions(root.filePath("card"), readOnly));
        QVERIFY(home != "read-only" || QFile::setPermissions(homeFolder.path(), readOnly));
        // On Unix, Qt takes the home folder from HOME. It has to point at the scratch home before
        // the window gets its photos, because the proposal is made then.
        const QByteArray previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(homeFolder.path()));
        // Runs however the lambda is left, by a failed check or the early return too, so that HOME
        // does not carry over and the folders can be deleted again. Declared before the window, it
        // runs after the window is destroyed.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", previousHome);
            QFile::setPermissions(root.filePath("card"), writable);
            QFile::setPermissions(homeFolder.path(), writable);
        });

        const QString photos = root.filePath("card/DCIM");
        const auto window = shownWindow(withDialog ? QStringList() : QStringList{photos});
        QVERIFY(window);
        if (withDialog) {
            answering([&](QWidget *modal) { QVERIFY(selectAndAccept(modal, photos)); },
                      [&] { buttonOf(*window, "Add folder…")->click(); });
        }
        auto *target = window->findChild<QLineEdit *>("roundFolder");
        auto *shownNote = window->findChild<QLabel *>("proposalNote");
        QVERIFY(target && shownNote);
        QCOMPARE(target->text(), proposal.isEmpty() ? QString() : homeFolder.filePath(proposal));
        QVERIFY(shownNote->isVisible());
        QVERIFY2(shownNote->text().contains(note) && !shownNote->text().contains('\n'),
                 qPrintable(shownNote->text()));
        // Without a folder there is no round to make, so the row ends with the note.
        if (proposal.isEmpty())
            return;

        // Return starts Prepare, and the whole run takes place inside this call, so the folder can
        // be listed straight after it.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(entries(target->text()), (QStringList{"001-IMG_1.jpg", "Answers.pdf"}));
        // Typing a folder of one's own takes the note away.
        QTest::keyClicks(target, " for Friday");
        QVERIFY(!shownNote->isVisible());
    };
    const UserRun run = asOrdinaryUser(step);
    if (run == UserRun::CannotSwitch)
        VEPRA_SKIP("Root writes into every folder whatever its permissions and cannot become "
                   "nobody");
    QVERIFY2(run == UserRun::Passed, "Failed as the user nobody, as printed above");
}

void tst_PrepareWindow::stopWhileMeasuring_data()
{
    QTest::addColumn<bool>("close");

    QTest::newRow("Escape") << false;
    QTest::newRow("closing the window") << true;
}

// Escape or closing the window while the screen is being measured ends the measuring at once
// and makes nothing.
void tst_PrepareWindow::stopWhileMeasuring()
{
    QFETCH(bool, close);

    const QDir root(folders.fresh("measuring"));
    QVERIFY(root.mkpath("quiz"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(300, 200)));
    const auto window = shownWindow({root.filePath("quiz")});
    QVERIFY(window);
    // Measuring and preparing run inside the key click further down. If the stop did not work, the
    // test would hang in that call.
    const HangWatchdog watchdog(60, {}, "stopping while the screen is measured");
    QSignalSpy ended(window.get(), &PrepareWindow::prepareEnded);
    PrepareWindow *shown = window.get();
    // Limits the poll to a single stop, and shows afterwards that the stop did come during the
    // measuring. Without that check, a run that ended for another reason could pass.
    bool stopped = false;
    // The game's window that the room is measured on, once it shows.
    QTimer poll;
    // Called from the event loop that turns while Prepare is still at work inside the key click.
    // It waits until a visible game window is among the top-level widgets, the sign that the
    // measuring has begun.
    connect(&poll, &QTimer::timeout, shown, [&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        if (stopped || std::none_of(windows.begin(), windows.end(), [](const QWidget *widget) {
                return qobject_cast<const Vepra *>(widget) && widget->isVisible();
            }))
            return;
        stopped = true;
        if (close)
            shown->close();
        else
            QTest::keyClick(shown, Qt::Key_Escape);
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, so the game's window
    // is noticed soon after it shows. The timer has to be started before the key click, which
    // returns after the run has ended.
    poll.start(0);

    const QStringList warnings = warningsOf([&] { QTest::keyClick(shown, Qt::Key_Return); });
    QVERIFY(stopped);
    QCOMPARE(ended.count(), 1);
    // A stop the user asked for is not an error, so no warning may come up.
    QCOMPARE(warnings, QStringList());
    QVERIFY(!QFileInfo::exists(root.filePath("quiz round")));
    // Escape ends the measuring and leaves the window open for another try, while close() ends
    // both.
    QCOMPARE(window->isVisible(), !close);
    QVERIFY(!window->findChild<QLabel *>("summary")->isVisible());
}

void tst_PrepareWindow::refusals_data()
{
    QTest::addColumn<QStringList>("sources");
    // Empty for what the window proposes.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("warning");

    // Folders of the refusal cases.
    QTest::newRow("no sources") << QStringList() << "round"
                                << "Add the photos first";
    QTest::newRow("no sources, no folder") << QStringList() << QString() << "Add the photos";
    QTest::newRow("folder not empty") << QStringList{"source"} << "full"
                                      << "is not empty";
    QTest::newRow("folder a link") << QStringList{"source"} << "link"
                                   << "is a symbolic link";
    QTest::newRow("folder a file") << QStringList{"source"} << "file"
                                   << "is not a folder";
    QTest::newRow("folder left blank") << QStringList{"source"} << " "
                                       << "Name a new or empty";
    QTest::newRow("sources without pictures") << QStringList{"bare"} << "round"
                                              << "holds no pictures";
}

void tst_PrepareWindow::refusals()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(QString, warning);

    const QDir root(folders.fresh("refusal"));
    QVERIFY(makeRefusalCases(root.path()));
    for (QString &source : sources)
        source = root.filePath(source);
    // Taken before the window opens, so that the comparison at the end shows that the refusal
    // neither made nor removed anything.
    const QStringList before = entries(root.path());

    const auto window = shownWindow(sources);
    QVERIFY(window);
    auto *folder = window->findChild<QLineEdit *>("roundFolder");
    QVERIFY(folder);
    // Blank targets go into the field as they are: joined to root, " " would become the path of a
    // folder below it, and the blank case would not be tested. Other names become paths below
    // root.
    folder->setText(target.trimmed().isEmpty() ? target : root.filePath(target));

    // Return in the form is Prepare.
    folder->setFocus();
    const QStringList warnings = warningsOf([&] { QTest::keyClick(folder, Qt::Key_Return); });
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
    // No command line's words in the window.
    QVERIFY2(!warnings.first().contains("--"), qPrintable(warnings.first()));
    QVERIFY(window->isVisible());
    QCOMPARE(entries(root.path()), before);
    QCOMPARE(entries(root.filePath("full")), QStringList(".keep"));
    QVERIFY(entries(root.filePath("empty")).isEmpty());
    QVERIFY(!window->findChild<QLabel *>("summary")->isVisible());
}

void tst_PrepareWindow::screens()
{
    const auto window = shownWindow({});
    QVERIFY(window);
    auto *choice = window->findChild<QComboBox *>("screen");
    QVERIFY(choice);
    // The data behind an entry is a screen's name or a resolution such as "1280x720". It is
    // compared as a whole list, order included; the visible texts are checked for the first and
    // last entries.
    QStringList arguments;
    for (int row = 0; row < choice->count(); ++row)
        arguments.append(choice->itemData(row).toString());

    // The screen the window is on comes first and is chosen.
    QStringList expected{window->screen()->name()};
    // The remaining screens follow in Qt's order. The window's own is passed over because it
    // already stands first.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != window->screen())
            expected.append(screen->name());
    }
    // The projectors' from the smallest up.
    for (const char *resolution :
         {"1024x768", "1280x720", "1280x800", "1920x1080", "1920x1200", "3840x2160"})
        expected.append(resolution);
    QCOMPARE(arguments, expected);
    QCOMPARE(choice->currentIndex(), 0);
    const QSize size = window->screen()->size();
    QVERIFY2(choice->itemText(0).contains(QString("%1x%2").arg(size.width()).arg(size.height())),
             qPrintable(choice->itemText(0)));
    QVERIFY(choice->itemText(choice->count() - 1).contains("3840x2160"));
}

void tst_PrepareWindow::addsWithDialogs()
{
    const QDir root(folders.fresh("dialogs"));
    QVERIFY(root.mkpath("quiz"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(30, 30)));
    const auto window = shownWindow({});
    QVERIFY(window);

    // The click opens a dialog, and the first callback deals with it while the click is still
    // going on. The returned list names the dialogs that came up, so comparing it whole also shows
    // that there was exactly one.
    const QStringList folderDialogs = answering(
            [&](QWidget *modal) { QVERIFY(selectAndAccept(modal, root.filePath("quiz"))); },
            [&] { buttonOf(*window, "Add folder…")->click(); });
    QCOMPARE(folderDialogs, QStringList("Add a folder of photos"));
    QStringList filters;
    const QStringList fileDialogs = answering(
            [&](QWidget *modal) {
                // The filters are read before the path is accepted, while the dialog is sure to
                // exist.
                if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                    filters = dialog->nameFilters();
                typePathAndAccept(modal, root.filePath("quiz/a.jpg"));
            },
            [&] { buttonOf(*window, "Add photos…")->click(); });
    // The dialog offers what a folder gives, photos off a phone too.
    QCOMPARE(filters.size(), 1);
    // Splitting at spaces and brackets turns a filter such as "Pictures (*.jpg *.png)" into whole
    // patterns, so "*.jpg" cannot be found by accident inside a longer one.
    for (const char *pattern : {"*.jpg", "*.png", "*.heic", "*.avif"})
        QVERIFY2(filters.first().split(QRegularExpression("[ ()]")).contains(pattern),
                 qPrintable(filters.first()));
    QCOMPARE(fileDialogs, QStringList("Add photos"));
    // With photos in the window, the dialogs open beside them; a cancelled one adds nothing.
    for (const char *button : {"Add folder…", "Add photos…"}) {
        QString opened;
        answering(
                [&](QWidget *modal) {
                    if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                        opened = dialog->directory().absolutePath();
                    cancel(modal);
                },
                [&] { buttonOf(*window, button)->click(); });
        // The photo lies in root/quiz, and both dialogs open one level higher, in root, where the
        // neighbouring folders are at hand.
        QCOMPARE(opened, root.path());
    }

    // The photo the folder gave, once.
    QCOMPARE(photosOf(*window), QStringList(root.filePath("quiz/a.jpg")));
    QCOMPARE(window->findChild<QLineEdit *>("roundFolder")->text(), root.filePath("quiz round"));
}

void tst_PrepareWindow::addsDropped()
{
    const QDir root(folders.fresh("dropped"));
    QVERIFY(root.mkpath("quiz"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(30, 30)));
    const auto window = shownWindow({});
    QVERIFY(window);

    QMimeData data;
    // One folder on this machine and one web address in the same drop: the drop is accepted for
    // the folder, and the address is left out of the list without a warning.
    data.setUrls({QUrl::fromLocalFile(root.filePath("quiz")), QUrl("https://example.org/a.jpg")});
    const QPoint centre = window->rect().center();
    // The events are made by hand and sent straight to the window, the entering first, as in a
    // real drag. They keep a pointer to the data and do not copy it, so data has to outlive both.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);

    // Only files on this machine can be read.
    QCOMPARE(photosOf(*window), QStringList(root.filePath("quiz/a.jpg")));
    QCOMPARE(window->findChild<QLineEdit *>("roundFolder")->text(), root.filePath("quiz round"));
}

void tst_PrepareWindow::preparesAndTells()
{
    const QDir root(folders.fresh("prepare"));
    QVERIFY(root.mkpath("quiz/more"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(300, 200), Qt::red));
    // A picture by its name but not by its content, so it gets into the list and fails when it is
    // read. d.jpg below is the other case, a file without any bytes.
    QVERIFY(writeFile(root.filePath("quiz/b.jpg"), noise(4000, 5)));
    QVERIFY(writePicture(root.filePath("quiz/c.png"), QSize(200, 300), Qt::green));
    QVERIFY(writeFile(root.filePath("quiz/d.jpg"), QByteArray()));
    // Longer than a line of the list.
    const QString longName = QString("more/%1.jpg").arg(QString(200, 'e'));
    // 200 letters and ".jpg" make a name of 204 bytes, long enough to need wrapping and still
    // under the 255 bytes that common Linux file systems allow.
    QVERIFY(writeFile(root.filePath("quiz/" + longName), noise(4000, 6)));
    const QString round = root.filePath("quiz round");
    const auto window = shownWindow({root.filePath("quiz")});
    QVERIFY(window);
    const HangWatchdog watchdog(60, {}, "preparing from the window");
    QSignalSpy ended(window.get(), &PrepareWindow::prepareEnded);

    // The count is checked right after this line without waiting, which holds because the run ends
    // before the key click returns.
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(ended.count(), 1);

    // The photo that cannot be used takes no number.
    QCOMPARE(entries(round), (QStringList{"001-a.jpg", "002-c.jpg", "Answers.pdf"}));
    // Five files were found and two could be used, a.jpg and c.png. As b.jpg took no number, c.png
    // became 002-c.jpg, and it is written as JPEG although it came as PNG.
    const QString summary = window->findChild<QLabel *>("summary")->text();
    QVERIFY2(summary.contains("2 of 5 pictures") && summary.contains(round), qPrintable(summary));
    // In the round's order, named as in the folder of photos, each with its reason.
    auto *failures = window->findChild<QPlainTextEdit *>("failures");
    QVERIFY(failures && failures->isVisible());
    const QStringList lines = failures->toPlainText().split('\n');
    QCOMPARE(lines.size(), 3);
    // Asks for some text after the colon but leaves its wording open. The reason for d.jpg is
    // compared in full.
    QVERIFY2(QRegularExpression("^b\\.jpg: \\S").match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QString("d.jpg: an empty file"));
    // The 2 stands for the colon and the space, so a line that holds just the name and no reason
    // fails.
    QVERIFY2(lines.at(2).startsWith(longName + ": ") && lines.at(2).size() > longName.size() + 2,
             qPrintable(lines.at(2)));
    // Read without scrolling sideways, several lines at once.
    QCOMPARE(failures->horizontalScrollBar()->maximum(), 0);
    // The viewport is measured and not the whole widget, because the frame around it shows no
    // text.
    QVERIFY(failures->viewport()->height() >= failures->fontMetrics().lineSpacing() * 6);
    QVERIFY(window->isVisible());
    // The label is looked for by its text among all labels, so it may move or change its object
    // name, but the menu path it tells the host has to stay.
    const auto labels = window->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->isVisible() && label->text().contains("File → Add directory");
    }));

    // Has to be in place before the click, so that the address the button opens lands in urls and
    // can be compared.
    UrlCatcher catcher;
    QPushButton *open = buttonOf(*window, "Open the round's folder");
    QVERIFY(open && open->isVisible());
    open->click();
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(round)});
    QVERIFY(!window->findChild<QLabel *>("openNote")->isVisible());
}

// Where nothing can open a folder, the window says so, and where the round is.
void tst_PrepareWindow::nothingOpensFolders()
{
    const QDir root(folders.fresh("nothing opens"));
    QVERIFY(root.mkpath("quiz"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(300, 200)));
    const auto window = shownWindow({root.filePath("quiz")});
    QVERIFY(window);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QPushButton *open = buttonOf(*window, "Open the round's folder");
    QVERIFY(open && open->isVisible());
    // The offscreen platform opens nothing, and says so.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not support"));
    // ignoreMessage has to be called before this click. It lets the one expected warning through
    // and also fails the test if that warning never comes.
    open->click();
    auto *note = window->findChild<QLabel *>("openNote");
    QVERIFY(note && note->isVisible());
    QVERIFY2(note->text().contains("Nothing here opens folders")
                     && note->text().contains(root.filePath("quiz round")),
             qPrintable(note->text()));
}

void tst_PrepareWindow::roundThere_data()
{
    // The button the host answers with; none when the window is not to ask.
    QTest::addColumn<QString>("answer");
    // What the folder holds besides a round of the photos cut short.
    QTest::addColumn<QString>("stray");
    QTest::addColumn<QStringList>("roundThere");
    QTest::addColumn<QStringList>("newRound");
    QTest::addColumn<QString>("warning");

    // With the answer sheet of the round made whole.
    const QStringList whole{"001-a.jpg", "002-b.jpg", "003-c.jpg", "Answers.pdf"};
    // 002-b.jpg is there from the start. Continuing adds 001, 003 and the answer sheet to the same
    // folder and makes no second one.
    QTest::newRow("Continue this round")
            << "Continue this round" << QString() << whole << QStringList() << QString();
    // The old folder keeps its single picture as it was, and the whole round goes into "quiz round
    // 2".
    QTest::newRow("New folder") << "New folder" << QString() << QStringList{"002-b.jpg"} << whole
                                << QString();
    QTest::newRow("Cancel") << "Cancel" << QString() << QStringList{"002-b.jpg"} << QStringList()
                            << QString();
    // 001-x.jpg comes from none of the photos a, b and c, so the folder does not count as a round
    // of theirs. The window refuses it without offering a choice.
    QTest::newRow("another round there")
            << QString() << "001-x.jpg" << QStringList{"001-x.jpg", "002-b.jpg"} << QStringList()
            << "is not empty; name a new or empty folder for the round.";
}

// A round of these photos already in the folder, cut short or whole, is continued or made
// anew in a new folder, as the host chooses.
void tst_PrepareWindow::roundThere()
{
    QFETCH(QString, answer);
    QFETCH(QString, stray);
    QFETCH(QStringList, roundThere);
    QFETCH(QStringList, newRound);
    QFETCH(QString, warning);

    const QDir root(folders.fresh("there"));
    QVERIFY(root.mkpath("quiz") && root.mkpath("quiz round"));
    for (const char *name : {"a", "b", "c"})
        QVERIFY(writePicture(root.filePath(QString("quiz/%1.jpg").arg(name)), QSize(300, 200)));
    // Plays the round cut short, with one picture done. 288x192 is 300x200 rounded down to
    // multiples of 24, that is 12 x 24 by 8 x 24, the kind of size roundPlaysInGame expects of
    // prepared pictures.
    QVERIFY(writePicture(root.filePath("quiz round/002-b.jpg"), QSize(288, 192)));
    if (!stray.isEmpty())
        QVERIFY(writePicture(root.filePath("quiz round/" + stray), QSize(288, 192)));
    const auto window = shownWindow({root.filePath("quiz")});
    QVERIFY(window);
    auto *target = window->findChild<QLineEdit *>("roundFolder");
    // The folder holds a picture, so the proposal passes over it. The test has to name it by hand
    // to bring up the question.
    QCOMPARE(target->text(), root.filePath("quiz round 2"));
    target->setText(root.filePath("quiz round"));

    QStringList titles;
    QStringList texts;
    answering(
            [&](QWidget *modal) {
                // Titles are kept for any modal window and texts for message boxes. Comparing the
                // titles with a list of one shows that the host is asked or warned a single time.
                titles.append(modal->windowTitle());
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    texts.append(box->text());
                    if (QPushButton *button = buttonOf(*box, answer.isEmpty() ? "OK" : answer))
                        button->click();
                }
            },
            [&] { QTest::keyClick(window.get(), Qt::Key_Return); });
    if (answer.isEmpty()) {
        QCOMPARE(titles, QStringList("Cannot prepare the round"));
        QVERIFY2(texts.first().endsWith(warning) && !texts.first().contains("--"),
                 qPrintable(texts.first()));
    } else {
        QCOMPARE(titles, QStringList("A round is there already"));
        QVERIFY2(texts.first().contains("holds 1 picture of a round of these photos"),
                 qPrintable(texts.first()));
    }
    QCOMPARE(entries(root.filePath("quiz round")), roundThere);
    QCOMPARE(entries(root.filePath("quiz round 2")), newRound);
    // The field moves on to the folder the round went into, so that it shows where the round is.
    if (!newRound.isEmpty())
        QCOMPARE(target->text(), root.filePath("quiz round 2"));
    if (answer == "Continue this round") {
        // The summary counts the whole round, 3, and not just the two pictures that were still
        // missing.
        const QString summary = window->findChild<QLabel *>("summary")->text();
        QVERIFY2(summary.contains("3 pictures are prepared"), qPrintable(summary));
    }
}

void tst_PrepareWindow::cancelKeepsWholePictures_data()
{
    // How the host stops the round as soon as its first picture is done; closing the window
    // stops it too, and the window closes once it has stopped.
    QTest::addColumn<QString>("stop");

    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("closing the window") << "close";
}

void tst_PrepareWindow::cancelKeepsWholePictures()
{
    QFETCH(QString, stop);

    const QDir root(folders.fresh("cancel"));
    QVERIFY(root.mkpath("many"));
    // One large picture under many names, so that the run is stopped long before its end.
    const int count = 120;
    const QString first = root.filePath("many/IMG_1.png");
    QVERIFY(writePicture(first, makePicture(QSize(2400, 1800), Pattern::PhotoLike, 3)));
    // Hard links give the one file 120 names, so the large picture is encoded and stored once. The
    // loop starts at 2 because IMG_1.png is the file itself.
    for (int i = 2; i <= count; ++i) {
        const QByteArray name = QFile::encodeName(root.filePath(QString("many/IMG_%1.png").arg(i)));
        QVERIFY(::link(QFile::encodeName(first).constData(), name.constData()) == 0);
    }
    const QString round = root.filePath("many round");
    const auto window = shownWindow({root.filePath("many")});
    QVERIFY(window);
    const HangWatchdog watchdog(120, {}, "stopping a round in the window");
    auto *progress = window->findChild<QProgressBar *>("progress");
    QPushButton *cancelButton = buttonOf(*window, "Cancel");
    QVERIFY(progress && cancelButton && !cancelButton->isVisible());
    PrepareWindow *shown = window.get();
    bool stopped = false;
    // Called in the middle of the run, while the key click below has not returned yet. That is why
    // the connection has to be made before the click.
    connect(progress, &QProgressBar::valueChanged, shown, [&, shown](int value) {
        // A value of 0 means that no picture is done yet. Once stopped is set, later values are
        // passed over, so the stop is asked for once.
        if (value == 0 || stopped)
            return;
        stopped = true;
        if (stop == "Cancel")
            cancelButton->click();
        else if (stop == "Escape")
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            shown->close();
    });

    QTest::keyClick(window.get(), Qt::Key_Return);

    QVERIFY(stopped);
    const QStringList made = entries(round);
    QVERIFY2(!made.isEmpty() && made.size() < count, qPrintable(made.join(' ')));
    for (const QString &name : made) {
        // The pattern admits finished pictures and nothing else: a stopped round may leave neither
        // a part of a file under another name nor an Answers.pdf.
        QVERIFY2(QRegularExpression("^[0-9]{3}-IMG_[0-9]+\\.jpg$").match(name).hasMatch(),
                 qPrintable(name));
        // read() decodes the pixels, whereas asking for the size would look no further than the
        // header.
        QImageReader reader(QDir(round).filePath(name));
        QVERIFY2(!reader.read().isNull(), qPrintable(name + ": " + reader.errorString()));
    }
    if (stop == "close") {
        QVERIFY(!window->isVisible());
        return;
    }
    const QString summary = window->findChild<QLabel *>("summary")->text();
    // With 3 pictures made before the stop, the summary has to say "3 of 120 pictures" and the
    // list below it "117 pictures not prepared: cancelled".
    QVERIFY2(summary.contains(QString("%1 of %2 pictures").arg(made.size()).arg(count)),
             qPrintable(summary));
    // The pictures the stop left out, in one line.
    QCOMPARE(window->findChild<QPlainTextEdit *>("failures")->toPlainText(),
             QString("%1 pictures not prepared: cancelled").arg(count - made.size()));
    QVERIFY(window->isVisible() && !cancelButton->isVisible());

    // Prepare again finishes the round in that folder.
    QTest::keyClick(window.get(), Qt::Key_Return);
    // 120 pictures and the answer sheet make 121 entries. Nothing here answers a dialog, so the
    // window has to go on in its own unfinished folder without the question that roundThere brings
    // up.
    QCOMPARE(entries(round).size(), count + 1);
    QVERIFY(QFileInfo::exists(QDir(round).filePath("Answers.pdf")));
    const QString finished = window->findChild<QLabel *>("summary")->text();
    QVERIFY2(finished.contains(QString("%1 pictures are prepared").arg(count)),
             qPrintable(finished));
}

// With no run going on, Escape rejects the dialog. During a run it stops the run and leaves the
// window open, as stopWhileMeasuring and cancelKeepsWholePictures check.
void tst_PrepareWindow::escapeCloses()
{
    const auto window = shownWindow({});
    QVERIFY(window);
    QSignalSpy rejected(window.get(), &QDialog::rejected);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!window->isVisible());
}

void tst_PrepareWindow::roomIsTheGamesCanvas_data()
{
    QTest::addColumn<bool>("named");

    QTest::newRow("where the game opens") << false;
    QTest::newRow("the screen named") << true;
}

// A picture of the room's size makes the game's window exactly as large as the screen allows.
void tst_PrepareWindow::roomIsTheGamesCanvas()
{
    QFETCH(bool, named);

    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(Room::screenNamed(screen->name()), screen);
    // Null asks for the room where the game opens. Both rows are held against the primary screen,
    // so naming that screen and leaving it out have to fit the same window.
    const QSize room = Room::measure(named ? screen : nullptr);
    const QSize available = screen->availableGeometry().size();
    // The canvas may take the full width, but some height has to be left for the rest of the
    // game's window.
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
    // The window takes its new size through the event loop, so the sizes are polled until they
    // match.
    QTRY_COMPARE(canvas->size(), fitted);
    // The window may fall short of the screen by what the rounding took and no more. A room 1003
    // wide gives a canvas of 125 x 8 = 1000, and the window has to be exactly 3 narrower than the
    // available area.
    QTRY_COMPARE(window.frameGeometry().size(), available - (room - fitted));
}

void tst_PrepareWindow::roomUnderUsualDesktop_data()
{
    QTest::addColumn<QSize>("screen");

    QTest::newRow("projector") << QSize(1920, 1080);
    QTest::newRow("small projector") << QSize(1280, 720);
    QTest::newRow("portrait") << QSize(1080, 1920);
}

// For a screen that is not here, the game's window with a picture of the room's size leaves
// exactly the named margins of a usual desktop.
void tst_PrepareWindow::roomUnderUsualDesktop()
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
    // size() leaves out the window's frame, unlike frameGeometry() in roomIsTheGamesCanvas. The
    // frame is counted in the margins here, since the desktop in question is not the one the test
    // runs on.
    QCOMPARE(window.size()
                     + QSize(desktop.left() + desktop.right(), desktop.top() + desktop.bottom()),
             screen - (room - fitted));
    // Ties the named heights to the margins: changing one of them without the others fails here.
    QVERIFY(Room::panelHeight + Room::titleBarHeight + Room::borderWidth
            == desktop.top() + desktop.bottom());
}

void tst_PrepareWindow::roomOfScreenAsked_data()
{
    QTest::addColumn<QStringList>("options");
    // The display the program is pointed at: this test's own, or none.
    QTest::addColumn<bool>("display");
    QTest::addColumn<QSize>("screen");

    // A default QSize is invalid, which tells the test to measure this display and not to work
    // from a given resolution.
    QTest::newRow("where the game opens") << QStringList() << true << QSize();
    QTest::newRow("a projector") << QStringList{"--screen", "1920x1080"} << true
                                 << QSize(1920, 1080);
    // With the resolution given, the room can be worked out without opening a window, so the
    // program has to manage without a display.
    QTest::newRow("a projector, without a display")
            << QStringList{"--screen", "1920x1080"} << false << QSize(1920, 1080);
}

// The program prepares for the room of the screen it is asked for.
void tst_PrepareWindow::roomOfScreenAsked()
{
    QFETCH(QStringList, options);
    QFETCH(bool, display);
    QFETCH(QSize, screen);

    const QDir folder(folders.fresh("asked"));
    // Larger than 1920x1080 in both directions, so the picture has to be shrunk and the size of
    // the room shows in the result.
    QVERIFY(writePicture(folder.filePath("photo.jpg"), QSize(4000, 3000)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the program finds no platform named for Qt and no X11 or Wayland
    // display to connect to.
    if (!display) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
    }
    const ProgramRun run = runProgram(
            VEPRA_PREPARE,
            options + QStringList{folder.filePath("photo.jpg"), folder.filePath("round")},
            environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Where no screen is asked for, the test measures for itself; its result has to agree with
    // what the program measured in its own process.
    const QSize room = screen.isValid() ? Room::onScreenOfSize(screen) : Room::measure();
    const QString within = QString("each within %1x%2 pixels").arg(room.width()).arg(room.height());
    QVERIFY2(run.errors.contains(within), qPrintable(run.errors));
    const QSize written = QImageReader(folder.filePath("round/001-photo.jpg")).size();
    QVERIFY(written.width() <= room.width() && written.height() <= room.height());
    // One side has to come within a step of the room, and the other follows from the picture's
    // shape. Without this check, a picture made far too small would pass the line above.
    QVERIFY(written.width() > room.width() - PictureFit::step
            || written.height() > room.height() - PictureFit::step);
}

// The program measures the room on this display, then the game imports the round through its
// own directory dialog and shows each picture whole, in the order of the names, upright.
void tst_PrepareWindow::roundPlaysInGame()
{
    const QDir folder(folders.fresh("game"));
    QVERIFY(folder.mkpath("photos"));
    // Wide, tall, small, very wide and very narrow, used in turn, so that both width and height
    // get to be the limit.
    const QSize sizes[] = {{1600, 1200}, {1200, 1600}, {500, 300}, {3000, 1000}, {90, 700}};
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        // Every third picture is a PNG: i = 0 gives IMG_1.png, while 1 and 2 give IMG_2.jpg and
        // IMG_3.jpg. Each gets a colour of its own, by which it is recognised in the game later.
        const QString name = QString("photos/IMG_%1.%2").arg(i + 1).arg(i % 3 ? "jpg" : "png");
        QVERIFY(writePicture(folder.filePath(name), sizes[i % 5], roundColor(i)));
    }
    const OrientedPhoto turned = orientedPhotos().at(7);
    // The photo is picked by its place in the list, so its name is checked too; a change in the
    // list's order shows up here and not as a puzzling mismatch later.
    QCOMPARE(turned.name, QString("orientation 6"));
    QVERIFY(writeFile(folder.filePath("photos/IMG_13.jpg"), turned.bytes));
    const QString round = folder.filePath("round");

    const ProgramRun run
            = runProgram(VEPRA_PREPARE, {"--enlarge", folder.filePath("photos"), round});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QStringList written = entries(round);
    // The answer sheet beside the pictures is not one of them.
    QVERIFY(written.removeOne("Answers.pdf"));
    QCOMPARE(written.size(), count + 1);
    QCOMPARE(written.first(), QString("001-IMG_1.jpg"));
    // The numbers in the names count as numbers. In plain text order IMG_10 would come right after
    // IMG_1, and IMG_9 would be last.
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
        // Goes up to and including count: 0 to 11 are the coloured pictures and 12 is the turned
        // photo. Start shows the first, and Next each one after it.
        for (int i = 0; i <= count; ++i) {
            entryOf(window, i == 0 ? "Start" : "Next")->trigger();
            if (i == 0)
                QCOMPARE(statusLabelOf(window)->text(), QString("Image 1/%1").arg(count + 1));
            const QSize size = QImageReader(QDir(round).filePath(written.at(i))).size();
            // 24 is the smallest number that 8, 6 and 4 all divide, so with each of the three
            // grids the canvas keeps the picture's exact size and nothing is rounded away.
            QVERIFY(size.width() % 24 == 0 && size.height() % 24 == 0);
            QTRY_COMPARE(canvas->size(), size);
            QTRY_VERIFY2(window.frameGeometry().width() <= available.width()
                                 && window.frameGeometry().height() <= available.height(),
                         qPrintable(QString("%1 in a window of %2x%3")
                                            .arg(written.at(i))
                                            .arg(window.frameGeometry().width())
                                            .arg(window.frameGeometry().height())));
            // Has to come before the grab, because the checks below compare the pixels of the
            // picture itself.
            entryOf(window, "Clear")->trigger();
            const QImage shown = grabbed(*canvas);
            if (i < count) {
                // Compared for likeness and not equality, since JPEG changes colours slightly.
                QVERIFY2(similar(shown.pixelColor(size.width() / 2, size.height() / 2),
                                 roundColor(i)),
                         qPrintable(written.at(i)));
            } else {
                // A single colour would look the same whichever way it is turned, so the last
                // photo gets a check of its own. An empty text means that it is upright.
                const QString mismatch = uprightMismatch(shown, turned);
                QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
            }
        }
    }
}

// A file manager offers the entry for folders, and for photos of the types the companion reads:
// a file of each type, named as the type's files are, is listed as a picture of a folder.
void tst_PrepareWindow::menuEntryOffersWhatItReads()
{
    // The multiline option lets ^ and $ match at each line, so the key is found wherever it stands
    // in the entry.
    const QRegularExpression key("^MimeType=(.*)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = key.match(readText(VEPRA_PREPARE_ENTRY));
    QVERIFY(match.hasMatch());
    QStringList types = match.captured(1).split(';', Qt::SkipEmptyParts);
    // The type for folders has to be listed exactly once. It is taken out because the loop below
    // makes a file for each type that is left.
    QVERIFY(types.removeAll("inode/directory") == 1);
    QVERIFY(types.contains("image/jpeg") && types.contains("image/heif"));

    const QDir folder(folders.fresh("types"));
    const QMimeDatabase database;
    QStringList names;
    for (const QString &type : std::as_const(types)) {
        const QMimeType mimeType = database.mimeTypeForName(type);
        QVERIFY2(mimeType.isValid() && !mimeType.preferredSuffix().isEmpty(), qPrintable(type));
        // The running number keeps the names apart even if two types share a suffix.
        const QString name = QString("%1.%2").arg(names.size()).arg(mimeType.preferredSuffix());
        // The content is plain text, so these files can be listed as pictures by their names
        // alone.
        QVERIFY(writeFile(folder.filePath(name), "listed by its name alone"));
        names.append(name);
    }
    SourceListing listing;
    QVERIFY(listing.add(QFile::encodeName(folder.path())).isEmpty());
    QStringList listed;
    const QByteArrayList pictures = listing.pictures();
    for (const QByteArray &picture : pictures)
        listed.append(QFileInfo(QFile::decodeName(picture)).fileName());
    // The order is not the point here, so both lists are sorted. The comparison then fails for a
    // type that is offered but not listed.
    names.sort();
    listed.sort();
    QCOMPARE(listed, names);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
QTEST_MAIN(tst_PrepareWindow)
#include "tst_preparewindow.moc"
