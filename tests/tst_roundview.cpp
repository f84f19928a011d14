#include "preparewindow.h"
#include "roundmodel.h"
#include "tilepreview.h"
#include "vepratest.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace VepraTest;

namespace {

// A picture whose colour tells it from the others.
QColor photoColor(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 200);
}

// What each photo of the grid shows under its small copy, in the grid's order.
QStringList captions(const QAbstractItemModel *model)
{
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row)
        lines.append(model->index(row, 0).data().toString().replace('\n', ' '));
    return lines;
}

// The names of the round's pictures without their numbers and suffixes, in its order.
QStringList roundNames(const QString &round)
{
    QStringList names = QDir(round).entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name = QFileInfo(name.section('-', 1)).completeBaseName();
    return names;
}

} // namespace

// The round in the window as pictures: the grid shows the photos in the round's order with
// the game's numbers, the host orders them, and the preview shows the game's tiles on one.
class tst_RoundView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numbersInRoundOrder();
    void orderMakesTheRound_data();
    void orderMakesTheRound();
    void addsDroppedBeforePhoto();
    void previewShowsTiles();
    void opensAnswerSheet();

private:
    // A folder of photos IMG_1 to IMG_count, each of its own colour; the broken ones hold no
    // picture.
    QString photoFolder(int count, const QList<int> &broken = {});
    // Shows the window on the folder and waits for every small copy.
    bool showLoaded(const QString &folder);
    QListView *grid() const { return window->findChild<QListView *>("photos"); }
    QStringList photoNames() const;

    ScratchSettings settings;
    ScratchFolders folders;
    std::unique_ptr<PrepareWindow> window;
};

void tst_RoundView::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(folders.isValid());
    dropSizeHintWarnings();
}

void tst_RoundView::init()
{
    failOnOtherWarnings();
}

void tst_RoundView::cleanup()
{
    window.reset();
}

QString tst_RoundView::photoFolder(int count, const QList<int> &broken)
{
    const QDir folder(folders.fresh("photos"));
    for (int i = 1; i <= count; ++i) {
        const QString path = folder.filePath(QString("IMG_%1.jpg").arg(i));
        if (!(broken.contains(i) ? writeFile(path, noise(3000, quint32(i)))
                                 : writePicture(path, QSize(480, 360), photoColor(i))))
            return {};
    }
    return folder.path();
}

bool tst_RoundView::showLoaded(const QString &folder)
{
    window = std::make_unique<PrepareWindow>();
    window->resize(1000, 900);
    window->addSources({folder});
    if (!showExposed(*window))
        return false;
    auto *model = qobject_cast<RoundModel *>(grid()->model());
    return model && (model->isLoaded() || QSignalSpy(model, &RoundModel::loadedAll).wait(60000));
}

QStringList tst_RoundView::photoNames() const
{
    QStringList names;
    const QAbstractItemModel *model = grid()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(
                QFileInfo(QFile::decodeName(
                                  model->index(row, 0).data(RoundModel::PathRole).toByteArray()))
                        .completeBaseName());
    return names;
}

// Each photo is numbered as the game's status bar will number it; one that cannot be used
// says why and takes no number, so that the numbers run without a gap.
void tst_RoundView::numbersInRoundOrder()
{
    const HangWatchdog watchdog(90, {}, "the grid's small copies");
    const QString folder = photoFolder(11, {4});
    QVERIFY(!folder.isEmpty());
    QVERIFY(showLoaded(folder));

    QStringList expected;
    int number = 0;
    for (int i = 1; i <= 11; ++i) {
        if (i == 4) {
            expected.append("Cannot be used: ");
            continue;
        }
        expected.append(QString("Image %1/10 IMG_%2.jpg").arg(++number).arg(i));
    }
    QStringList shown = captions(grid()->model());
    QVERIFY2(shown.at(3).startsWith(expected.at(3)) && shown.at(3).endsWith(" IMG_4.jpg"),
             qPrintable(shown.at(3)));
    shown[3] = expected.at(3);
    QCOMPARE(shown, expected);
    QVERIFY(!grid()->model()->index(3, 0).data(RoundModel::RefusalRole).toString().isEmpty());

    // The small copies show in the grid, each in its photo's colour.
    for (const int row : {0, 4, 10}) {
        const QModelIndex index = grid()->model()->index(row, 0);
        grid()->scrollTo(index);
        const QImage shown = grabbed(*grid()->viewport());
        const QRect item = grid()->visualRect(index);
        const QPoint centre(item.center().x(), item.top() + RoundModel::thumbnailSize.height() / 2);
        QVERIFY(shown.rect().contains(centre));
        QVERIFY2(similar(shown.pixelColor(centre), photoColor(row + 1)),
                 qPrintable(QString("row %1: %2").arg(row).arg(shown.pixelColor(centre).name())));
    }
}

void tst_RoundView::orderMakesTheRound_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("dragged before the first") << "drag";
    QTest::newRow("removed") << "remove";
    QTest::newRow("shuffled") << "shuffle";
}

// The round is made in the order the grid shows, whatever the host did to it.
void tst_RoundView::orderMakesTheRound()
{
    QFETCH(QString, change);

    const HangWatchdog watchdog(90, {}, "ordering and preparing");
    const QString folder = photoFolder(12);
    QVERIFY(!folder.isEmpty());
    QVERIFY(showLoaded(folder));
    QListView *view = grid();
    QAbstractItemModel *model = view->model();
    const QStringList before = photoNames();

    if (change == "drag") {
        // Photos 4 and 6 dropped on the left half of the first.
        view->selectionModel()->select(model->index(3, 0), QItemSelectionModel::Select);
        view->selectionModel()->select(model->index(5, 0), QItemSelectionModel::Select);
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(3, 0), model->index(5, 0)}));
        const QRect first = view->visualRect(model->index(0, 0));
        const QPoint at(first.left() + 2, first.center().y());
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QStringList expected = before;
        expected.removeAt(5);
        expected.removeAt(3);
        expected = QStringList{before.at(3), before.at(5)} + expected;
        QCOMPARE(photoNames(), expected);
    } else if (change == "remove") {
        view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
        view->selectionModel()->select(model->index(7, 0), QItemSelectionModel::Select);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
        QStringList expected = before;
        expected.removeAt(7);
        expected.removeAt(0);
        QCOMPARE(photoNames(), expected);
    } else {
        buttonOf(*window, "Shuffle")->click();
        QStringList sorted = photoNames();
        QVERIFY(sorted != before);
        sorted.sort();
        QStringList all = before;
        all.sort();
        QCOMPARE(sorted, all);
    }
    // The numbers follow the new order.
    const QStringList shown = captions(model);
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(shown.at(row),
                 QString("Image %1/%2 %3.jpg")
                         .arg(row + 1)
                         .arg(shown.size())
                         .arg(photoNames().at(row)));

    QSignalSpy ended(window.get(), &PrepareWindow::prepareEnded);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(ended.count(), 1);
    const QString round = folder + " round";
    QCOMPARE(roundNames(round), photoNames());
}

// Files dropped on a photo go before it, in the order dropped.
void tst_RoundView::addsDroppedBeforePhoto()
{
    const HangWatchdog watchdog(90, {}, "dropping photos");
    const QString folder = photoFolder(3);
    QVERIFY(!folder.isEmpty());
    const QDir more(folders.fresh("more"));
    QVERIFY(writePicture(more.filePath("b.png"), QSize(300, 200), Qt::red));
    QVERIFY(writePicture(more.filePath("a.png"), QSize(300, 200), Qt::blue));
    QVERIFY(showLoaded(folder));
    QListView *view = grid();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(more.filePath("b.png")),
                  QUrl::fromLocalFile(more.filePath("a.png"))});
    const QRect second = view->visualRect(view->model()->index(1, 0));
    const QPoint at(second.left() + 2, second.center().y());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // The files stay where they are: a file manager that was told they moved would remove them.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(photoNames(), (QStringList{"IMG_1", "b", "a", "IMG_2", "IMG_3"}));
}

// The photo chosen shows under the game's own tiles, labels and all, in the grid chosen.
void tst_RoundView::previewShowsTiles()
{
    const HangWatchdog watchdog(90, {}, "the preview");
    const QString folder = photoFolder(2);
    QVERIFY(!folder.isEmpty());
    QVERIFY(showLoaded(folder));
    auto *preview = window->findChild<TilePreview *>();
    QVERIFY(preview);
    QSignalSpy shown(preview, &TilePreview::shown);
    grid()->setCurrentIndex(grid()->model()->index(1, 0));
    QVERIFY(shown.count() > 0 || shown.wait(60000));
    QVERIFY(preview->isShowing());

    // The photo shows through the white tiles, and their labels and outlines are drawn dark.
    const auto look = [preview] {
        const QImage image = grabbed(*preview);
        int through = 0;
        int dark = 0;
        const QColor tinted = QColor::fromRgbF(0.6 + 0.4 * photoColor(2).redF(),
                                               0.6 + 0.4 * photoColor(2).greenF(),
                                               0.6 + 0.4 * photoColor(2).blueF());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                through += similar(pixel, tinted);
                dark += pixel.lightness() < 120;
            }
        }
        return std::pair(through, dark);
    };
    const auto [through, dark] = look();
    QVERIFY2(through > 1000, qPrintable(QString::number(through)));
    QVERIFY2(dark > 100, qPrintable(QString::number(dark)));

    // Fewer tiles draw fewer labels and outlines.
    QCOMPARE(preview->mode(), 8);
    auto *four = preview->findChild<QRadioButton *>();
    QVERIFY(four && four->text() == "4x4");
    four->click();
    QCOMPARE(preview->mode(), 4);
    const auto [throughFour, darkFour] = look();
    QVERIFY2(darkFour < dark && throughFour > through,
             qPrintable(QString("%1 %2").arg(darkFour).arg(throughFour)));
}

// The answer sheet opens from the window like the round's folder.
void tst_RoundView::opensAnswerSheet()
{
    const HangWatchdog watchdog(90, {}, "the answer sheet");
    const QString folder = photoFolder(2);
    QVERIFY(!folder.isEmpty());
    QVERIFY(showLoaded(folder));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QPushButton *open = buttonOf(*window, "Open the answer sheet");
    QVERIFY(open && open->isVisible());
    const QString sheet = folder + " round/Answers.pdf";
    {
        UrlCatcher catcher;
        open->click();
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(sheet)});
    }
    // Where nothing opens it, the window says where it is.
    auto *note = window->findChild<QLabel *>("openNote");
    QVERIFY(note && !note->isVisible());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
    open->click();
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(sheet), qPrintable(note->text()));
}

QTEST_MAIN(tst_RoundView)
#include "tst_roundview.moc"
