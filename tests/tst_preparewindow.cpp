#include "preparewindow.h"
#include "roundmodel.h"
#include "screenchoice.h"
#include "sourcelisting.h"
#include "vepra.h"
#include "vepratest.h"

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
#include <QtTest>

#include <unistd.h>

using namespace VepraTest;

namespace {

// The paths of the photos the window shows, in the round's order.
QStringList photosOf(const PrepareWindow &window)
{
    QStringList paths;
    const QAbstractItemModel *model = window.findChild<QListView *>("photos")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        paths.append(
                QFile::decodeName(model->index(row, 0).data(RoundModel::PathRole).toByteArray()));
    return paths;
}

// The texts of the warnings the action brings up, each answered with OK.
QStringList warningsOf(const std::function<void()> &action)
{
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

// The round maker's window, on the offscreen platform: what it proposes, what it refuses and
// what it tells at the end.
class tst_PrepareWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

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
    void cancelKeepsWholePictures_data();
    void cancelKeepsWholePictures();
    void escapeCloses();
    void menuEntryOffersWhatItReads();

private:
    // A window shown with these sources.
    std::unique_ptr<PrepareWindow> shownWindow(const QStringList &sources);

    ScratchSettings settings;
    ScratchFolders folders;
};

void tst_PrepareWindow::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(folders.isValid());
    dropSizeHintWarnings();
}

void tst_PrepareWindow::init()
{
    failOnOtherWarnings();
}

std::unique_ptr<PrepareWindow> tst_PrepareWindow::shownWindow(const QStringList &sources)
{
    auto window = std::make_unique<PrepareWindow>();
    window->addSources(sources);
    return showExposed(*window) ? std::move(window) : nullptr;
}

void tst_PrepareWindow::proposesRound_data()
{
    // Paths below a fresh folder; what is there already, then what is given.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("proposal");

    QTest::newRow("a folder") << QStringList{"quiz"} << QStringList() << QStringList{"quiz"}
                              << "quiz round";
    QTest::newRow("its round there, empty") << QStringList{"quiz", "quiz round"} << QStringList()
                                            << QStringList{"quiz"} << "quiz round";
    QTest::newRow("its round there, full")
            << QStringList{"quiz", "quiz round", "quiz round 2"}
            << QStringList{"quiz round/001-a.jpg", "quiz round 2/001-a.jpg"} << QStringList{"quiz"}
            << "quiz round 3";
    QTest::newRow("a file there by the name") << QStringList{"quiz"} << QStringList{"quiz round"}
                                              << QStringList{"quiz"} << "quiz round 2";
    QTest::newRow("the first of two folders") << QStringList{"b/quiz", "a"} << QStringList()
                                              << QStringList{"b/quiz", "a"} << "b/quiz round";
    QTest::newRow("photos: after their folder")
            << QStringList{"holiday"} << QStringList{"holiday/x.jpg", "holiday/y.jpg"}
            << QStringList{"holiday/x.jpg", "holiday/y.jpg"} << "holiday round";
    QTest::newRow("a name with spaces") << QStringList{"Quiz Night 3"} << QStringList()
                                        << QStringList{"Quiz Night 3/"} << "Quiz Night 3 round";
}

void tst_PrepareWindow::proposesRound()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, sources);
    QFETCH(QString, proposal);

    const QDir root(this->folders.fresh("proposal"));
    for (const QString &folder : folders)
        QVERIFY(root.mkpath(folder));
    for (const QString &file : files)
        QVERIFY(writePicture(root.filePath(file), QSize(30, 30)));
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
    buttonOf(*window, "Remove")->click();
    QCOMPARE(photos->model()->rowCount(), 0);
    QVERIFY(target->text().isEmpty());
    window->addSources({root.filePath("second")});
    QCOMPARE(target->text(), root.filePath("second round"));

    QTest::keyClicks(target, " for Friday");
    window->addSources({root.filePath("first")});
    photos->setCurrentIndex(photos->model()->index(0, 0));
    buttonOf(*window, "Remove")->click();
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
    QTest::newRow("every name taken")
            << false << false << "pictures"
            << "Pictures/DCIM round"
            << "“DCIM round 200” are all taken), so it is proposed in your pictures folder.";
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

    const auto step = [&] {
        const HangWatchdog watchdog(60, {}, "proposing a folder for photos on a card");
        const QDir root(folders.fresh("card"));
        QVERIFY(root.mkpath("card/DCIM") && root.mkpath("home"));
        QVERIFY(writePicture(root.filePath("card/DCIM/IMG_1.jpg"), QSize(300, 200)));
        const QDir homeFolder(root.filePath("home"));
        if (home == "pictures")
            QVERIFY(homeFolder.mkpath("Pictures"));
        if (!parentReadOnly) {
            for (int count = 1; count <= 200; ++count) {
                const QString name
                        = count == 1 ? "DCIM round" : QString("DCIM round %1").arg(count);
                QVERIFY(writeFile(root.filePath("card/" + name), "taken"));
            }
        }
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
        const QFile::Permissions writable = readOnly | QFile::WriteOwner;
        QVERIFY(!parentReadOnly || QFile::setPermissions(root.filePath("card"), readOnly));
        QVERIFY(home != "read-only" || QFile::setPermissions(homeFolder.path(), readOnly));
        const QByteArray previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(homeFolder.path()));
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
        if (proposal.isEmpty())
            return;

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
    const HangWatchdog watchdog(60, {}, "stopping while the screen is measured");
    QSignalSpy ended(window.get(), &PrepareWindow::prepareEnded);
    PrepareWindow *shown = window.get();
    bool stopped = false;
    // The game's window that the room is measured on, once it shows.
    QTimer poll;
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
    poll.start(0);

    const QStringList warnings = warningsOf([&] { QTest::keyClick(shown, Qt::Key_Return); });
    QVERIFY(stopped);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(warnings, QStringList());
    QVERIFY(!QFileInfo::exists(root.filePath("quiz round")));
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
    const QStringList before = entries(root.path());

    const auto window = shownWindow(sources);
    QVERIFY(window);
    auto *folder = window->findChild<QLineEdit *>("roundFolder");
    QVERIFY(folder);
    folder->setText(target.trimmed().isEmpty() ? target : root.filePath(target));

    // Return in the form is Prepare.
    folder->setFocus();
    const QStringList warnings = warningsOf([&] { QTest::keyClick(folder, Qt::Key_Return); });
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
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
    QStringList arguments;
    for (int row = 0; row < choice->count(); ++row)
        arguments.append(choice->itemData(row).toString());

    // The screen the window is on comes first and is chosen.
    QStringList expected{window->screen()->name()};
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != window->screen())
            expected.append(screen->name());
    }
    for (const char *resolution :
         {"1024x768", "1280x800", "1280x720", "1920x1080", "1920x1200", "3840x2160"})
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

    const QStringList folderDialogs = answering(
            [&](QWidget *modal) { QVERIFY(selectAndAccept(modal, root.filePath("quiz"))); },
            [&] { buttonOf(*window, "Add folder…")->click(); });
    QCOMPARE(folderDialogs, QStringList("Add a folder of photos"));
    QStringList filters;
    const QStringList fileDialogs = answering(
            [&](QWidget *modal) {
                if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                    filters = dialog->nameFilters();
                typePathAndAccept(modal, root.filePath("quiz/a.jpg"));
            },
            [&] { buttonOf(*window, "Add photos…")->click(); });
    // The dialog offers what a folder gives, photos off a phone too.
    QCOMPARE(filters.size(), 1);
    for (const char *pattern : {"*.jpg", "*.png", "*.heic", "*.avif"})
        QVERIFY2(filters.first().split(QRegularExpression("[ ()]")).contains(pattern),
                 qPrintable(filters.first()));
    QCOMPARE(fileDialogs, QStringList("Add photos"));
    // A cancelled dialog adds nothing.
    answering(cancel, [&] { buttonOf(*window, "Add folder…")->click(); });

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
    data.setUrls({QUrl::fromLocalFile(root.filePath("quiz")), QUrl("https://example.org/a.jpg")});
    const QPoint centre = window->rect().center();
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
    QVERIFY(root.mkpath("quiz"));
    QVERIFY(writePicture(root.filePath("quiz/a.jpg"), QSize(300, 200), Qt::red));
    QVERIFY(writeFile(root.filePath("quiz/b.jpg"), noise(4000, 5)));
    QVERIFY(writePicture(root.filePath("quiz/c.png"), QSize(200, 300), Qt::green));
    const QString round = root.filePath("quiz round");
    const auto window = shownWindow({root.filePath("quiz")});
    QVERIFY(window);
    const HangWatchdog watchdog(60, {}, "preparing from the window");
    QSignalSpy ended(window.get(), &PrepareWindow::prepareEnded);

    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(ended.count(), 1);

    // The photo that cannot be used takes no number.
    QCOMPARE(entries(round), (QStringList{"001-a.jpg", "002-c.jpg", "Answers.pdf"}));
    const QString summary = window->findChild<QLabel *>("summary")->text();
    QVERIFY2(summary.contains("2 pictures are prepared") && summary.contains(round),
             qPrintable(summary));
    auto *failures = window->findChild<QPlainTextEdit *>("failures");
    QVERIFY(failures && failures->isVisible());
    const QStringList lines = failures->toPlainText().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(root.filePath("quiz/b.jpg") + ": ")
                     && lines.first().size() > root.filePath("quiz/b.jpg: ").size(),
             qPrintable(lines.first()));
    QVERIFY(window->isVisible());
    const auto labels = window->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->isVisible() && label->text().contains("File → Add directory");
    }));

    UrlCatcher catcher;
    QPushButton *open = buttonOf(*window, "Open the round's folder");
    QVERIFY(open && open->isVisible());
    open->click();
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(round)});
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
    connect(progress, &QProgressBar::valueChanged, shown, [&, shown](int value) {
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
        QVERIFY2(QRegularExpression("^[0-9]{3}-IMG_[0-9]+\\.jpg$").match(name).hasMatch(),
                 qPrintable(name));
        QImageReader reader(QDir(round).filePath(name));
        QVERIFY2(!reader.read().isNull(), qPrintable(name + ": " + reader.errorString()));
    }
    if (stop == "close") {
        QVERIFY(!window->isVisible());
        return;
    }
    const QString summary = window->findChild<QLabel *>("summary")->text();
    QVERIFY2(summary.contains(QString("%1 of %2 pictures").arg(made.size()).arg(count)),
             qPrintable(summary));
    const QStringList lines
            = window->findChild<QPlainTextEdit *>("failures")->toPlainText().split('\n');
    QCOMPARE(lines.size(), count - made.size());
    for (const QString &line : lines)
        QVERIFY2(line.endsWith(": not prepared, cancelled"), qPrintable(line));
    QVERIFY(window->isVisible() && !cancelButton->isVisible());

    // Prepare again finishes the round in that folder.
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(entries(round).size(), count + 1);
    QVERIFY(QFileInfo::exists(QDir(round).filePath("Answers.pdf")));
    const QString finished = window->findChild<QLabel *>("summary")->text();
    QVERIFY2(finished.contains(QString("%1 pictures are prepared").arg(count)),
             qPrintable(finished));
}

void tst_PrepareWindow::escapeCloses()
{
    const auto window = shownWindow({});
    QVERIFY(window);
    QSignalSpy rejected(window.get(), &QDialog::rejected);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!window->isVisible());
}

// A file manager offers the entry for folders, and for photos of the types the companion reads:
// a file of each type, named as the type's files are, is listed as a picture of a folder.
void tst_PrepareWindow::menuEntryOffersWhatItReads()
{
    const QRegularExpression key("^MimeType=(.*)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = key.match(readText(VEPRA_PREPARE_ENTRY));
    QVERIFY(match.hasMatch());
    QStringList types = match.captured(1).split(';', Qt::SkipEmptyParts);
    QVERIFY(types.removeAll("inode/directory") == 1);
    QVERIFY(types.contains("image/jpeg") && types.contains("image/heif"));

    const QDir folder(folders.fresh("types"));
    const QMimeDatabase database;
    QStringList names;
    for (const QString &type : std::as_const(types)) {
        const QMimeType mimeType = database.mimeTypeForName(type);
        QVERIFY2(mimeType.isValid() && !mimeType.preferredSuffix().isEmpty(), qPrintable(type));
        const QString name = QString("%1.%2").arg(names.size()).arg(mimeType.preferredSuffix());
        QVERIFY(writeFile(folder.filePath(name), "listed by its name alone"));
        names.append(name);
    }
    SourceListing listing;
    QVERIFY(listing.add(QFile::encodeName(folder.path())).isEmpty());
    QStringList listed;
    const QByteArrayList pictures = listing.pictures();
    for (const QByteArray &picture : pictures)
        listed.append(QFileInfo(QFile::decodeName(picture)).fileName());
    names.sort();
    listed.sort();
    QCOMPARE(listed, names);
}

QTEST_MAIN(tst_PrepareWindow)
#include "tst_preparewindow.moc"
