#include "preparewindow.h"

#include "answersheet.h"
#include "batchrun.h"
#include "commandline.h"
#include "filename.h"
#include "folderproposal.h"
#include "memorybudget.h"
#include "picturefit.h"
#include "room.h"
#include "round.h"
#include "roundmodel.h"
#include "roundview.h"
#include "screenchoice.h"
#include "sourcelisting.h"
#include "tilepreview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The host types a folder as a shell would take it: from the home folder, ~ for it.
QString absoluteFolder(const QString &text)
{
    // Only a lone ~ or a leading ~/ stands for the home folder; ~anna stays a plain name. "Trip/",
    // "Trip" and "~/Trip" all give the same path, which lets makeRound() compare the result with
    // m_folder as text.
    QString path = text.trimmed();
    if (path == "~" || path.startsWith("~/"))
        path.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(QDir::home().absoluteFilePath(path));
}

// Makes a reason from Round fit for a message box: "folder is full" becomes "Folder is full." An
// empty text has no first character to change and is returned as it is.
QString sentence(QString text)
{
    if (text.isEmpty())
        return text;
    text[0] = text.at(0).toUpper();
    return text.endsWith('.') ? text : text + '.';
}

// The refusal with the way past what stands in the way of the round, in the window's words.
QString refusalOf(const QString &refusal, const Round &round)
{
    switch (round.obstacle()) {
    case Round::Obstacle::PictureOfKilledRun:
        return sentence(refusal + "; remove it, then prepare again");
    case Round::Obstacle::OtherFiles:
        return sentence(refusal + "; only a round of the same photos can be continued");
    case Round::Obstacle::FilesInFolder:
    case Round::Obstacle::None:
        break;
    }
    return sentence(refusal);
}

} // namespace

PrepareWindow::PrepareWindow(qint64 memory, QWidget *parent)
    : QDialog(parent),
      m_budget(std::make_unique<MemoryBudget>(
              memory > 0 ? memory : MemoryBudget::forMachine(BatchRun::defaultWorkers()))),
      m_model(new RoundModel(m_budget.get(), this)),
      m_photos(new RoundView),
      m_preview(new TilePreview(m_budget.get())),
      m_listingNote(new QLabel),
      m_target(new QLineEdit),
      m_proposalNote(new QLabel),
      m_screen(new QComboBox),
      m_enlarge(new QCheckBox("&Enlarge smaller photos to fill the screen")),
      m_progress(new QProgressBar),
      m_inHand(new QLabel),
      m_summary(new QLabel),
      m_failures(new QPlainTextEdit),
      m_loadHint(new QLabel("To play the round, load its folder in Vepra with File → Add "
                            "directory.")),
      m_openRound(new QPushButton("&Open the round's folder")),
      m_openSheet(new QPushButton("Open the &answer sheet")),
      m_openNote(new QLabel),
      m_buttons(new QDialogButtonBox)
{
    setWindowTitle("Vepra Round Maker");
    setMinimumWidth(fontMetrics().averageCharWidth() * 90);
    setAcceptDrops(true);
    m_photos->setObjectName("photos");
    m_listingNote->setObjectName("listingNote");
    m_openNote->setObjectName("openNote");
    m_target->setObjectName("roundFolder");
    m_proposalNote->setObjectName("proposalNote");
    m_screen->setObjectName("screen");
    m_progress->setObjectName("progress");
    m_inHand->setObjectName("inHand");
    m_summary->setObjectName("summary");
    m_failures->setObjectName("failures");
    m_openNote->setObjectName("openNote");

    m_photos->setRoundModel(m_model);
    auto *addFolderButton = new QPushButton("Add &folder…");
    auto *addFilesButton = new QPushButton("Add p&hotos…");
    auto *removeButton = new QPushButton("Re&move");
    auto *shuffleButton = new QPushButton("Sh&uffle");
    auto *sourceButtons = new QVBoxLayout;
    for (QPushButton *button : {addFolderButton, addFilesButton, removeButton, shuffleButton}) {
        // Return always means Prepare.
        button->setAutoDefault(false);
        sourceButtons->addWidget(button);
    }
    sourceButtons->addStretch();
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(m_photos);
    sourceRow->addLayout(sourceButtons);
    connect(addFolderButton, &QPushButton::clicked, this, &PrepareWindow::addFolder);
    connect(addFilesButton, &QPushButton::clicked, this, &PrepareWindow::addFiles);
    connect(removeButton, &QPushButton::clicked, this, &PrepareWindow::removeSources);
    connect(shuffleButton, &QPushButton::clicked, m_model, &RoundModel::shuffle);
    connect(m_photos, &RoundView::removeRequested, this, &PrepareWindow::removeSources);
    connect(m_photos, &RoundView::pathsDropped, this, &PrepareWindow::addSources);
    connect(m_photos->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PrepareWindow::showSelected);
    // The first photo may be another one now, and another folder proposed for it.
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] { proposeTarget(); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { proposeTarget(); });
    m_listingNote->setWordWrap(true);
    m_listingNote->hide();

    for (const ScreenChoice::Entry &entry : ScreenChoice::entries(screen()))
        m_screen->addItem(entry.label, entry.argument);

    auto *form = new QFormLayout;
    auto *sourcesLabel = new QLabel("&Photos:");
    sourcesLabel->setBuddy(m_photos);
    form->addRow(sourcesLabel, sourceRow);
    form->addRow(QString(), m_listingNote);
    auto *previewLabel = new QLabel("Pre&view:");
    previewLabel->setBuddy(m_preview);
    m_preview->setFocusPolicy(Qt::StrongFocus);
    form->addRow(previewLabel, m_preview);
    form->addRow("&Round's folder:", m_target);
    form->addRow(QString(), m_proposalNote);
    m_proposalNote->setWordWrap(true);
    m_proposalNote->hide();
    // What the host types is theirs, and the note on the proposal no longer holds.
    connect(m_target, &QLineEdit::textEdited, m_proposalNote, &QWidget::hide);
    form->addRow("&Screen:", m_screen);
    form->addRow(QString(), m_enlarge);
    m_form = {m_photos,  addFolderButton, addFilesButton, removeButton, shuffleButton,
              m_preview, m_target,        m_screen,       m_enlarge};
    connect(m_screen, &QComboBox::currentIndexChanged, this, &PrepareWindow::roomChanged);
    connect(m_enlarge, &QCheckBox::toggled, this, &PrepareWindow::roomChanged);
    roomChanged();

    m_summary->setWordWrap(true);
    // Selectable with the keyboard too, so that the host can copy the list into a message.
    m_failures->setReadOnly(true);
    m_failures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long names wrap rather than scroll sideways, and a few lines show at once.
    m_failures->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_failures->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_failures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_failures->setMinimumHeight(m_failures->fontMetrics().lineSpacing() * 8);
    m_loadHint->setWordWrap(true);
    m_openRound->setAutoDefault(false);
    m_openNote->setWordWrap(true);
    m_openNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(m_openRound, &QPushButton::clicked, this, &PrepareWindow::openRound);
    m_openSheet->setAutoDefault(false);
    connect(m_openSheet, &QPushButton::clicked, this, &PrepareWindow::openAnswerSheet);
    m_openNote->setWordWrap(true);

    m_prepareButton = m_buttons->addButton("Prepare", QDialogButtonBox::AcceptRole);
    m_cancelButton = m_buttons->addButton(QDialogButtonBox::Cancel);
    m_cancelButton->setText("&Cancel");
    m_closeButton = m_buttons->addButton(QDialogButtonBox::Close);
    m_cancelButton->setAutoDefault(false);
    m_closeButton->setAutoDefault(false);
    connect(m_prepareButton, &QPushButton::clicked, this, &PrepareWindow::prepare);
    connect(m_cancelButton, &QPushButton::clicked, this, &PrepareWindow::interrupt);
    connect(m_closeButton, &QPushButton::clicked, this, &PrepareWindow::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_inHand);
    layout->addWidget(m_summary);
    layout->addWidget(m_failures);
    layout->addWidget(m_loadHint);
    auto *openRow = new QHBoxLayout;
    openRow->addWidget(m_openRound);
    openRow->addWidget(m_openSheet);
    openRow->addStretch();
    layout->addLayout(openRow);
    layout->addWidget(m_openNote);
    layout->addWidget(m_buttons);
    m_outcome = {m_summary, m_failures, m_loadHint, m_openRound, m_openSheet, m_openNote};
    for (QWidget *widget : std::as_const(m_outcome))
        widget->hide();
    m_progress->hide();
    m_inHand->hide();
    m_cancelButton->hide();

    // Only a button inside the dialog becomes the one that Return presses wherever the focus is.
    m_prepareButton->setDefault(true);
    m_prepareButton->setFocus();
}

PrepareWindow::~PrepareWindow()
{
    // Their threads read within the budget until they are gone.
    delete m_preview;
    delete m_model;
}

void PrepareWindow::addSources(const QStringList &paths, int row)
{
    QByteArrayList pictures;
    QStringList problems;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        if (m_model->rowCount() == 0 && m_firstSource.isEmpty())
            m_firstSource = path;
        SourceListing listing;
        if (const QString refusal = listing.add(FileName::encoded(path)); !refusal.isEmpty()) {
            problems.append(sentence(refusal));
            continue;
        }
        problems.append(listing.problems());
        const QByteArrayList listed = listing.pictures();
        for (const QByteArray &picture : listed) {
            if (!m_origins.contains(picture))
                m_origins.insert(picture, path);
            pictures.append(picture);
        }
    }
    m_model->insertPictures(pictures, row);
    m_listingNote->setText(problems.join('\n'));
    m_listingNote->setVisible(!problems.isEmpty());
    proposeTarget();
}

void PrepareWindow::setEnlarge(bool enlarge)
{
    m_enlarge->setChecked(enlarge);
}

void PrepareWindow::prepare()
{
    // Measuring the screen waits for the window system, and the window takes input meanwhile.
    if (isWorking())
        return;
    // A photo not looked at yet may turn out unusable, and would leave a gap in the numbers.
    const bool looked = waitForPhotos();
    QString refusal = looked ? this->refusal() : QString();
    if (looked && refusal.isEmpty()) {
        QString folder = absoluteFolder(m_target->text());
        // Prepare again after Cancel finishes that round; the host chooses for another one.
        bool continuing = m_cutShort && folder == m_folder;
        if (!continuing)
            refusal = askAboutRoundThere(&folder, &continuing);
        if (refusal.isEmpty() && !folder.isEmpty())
            refusal = makeRound(folder, continuing);
    }
    emit prepareEnded();
    if (m_closeWhenStopped) {
        close();
        return;
    }
    // Told once the window is no longer at work, so that a signal, Escape or closing the
    // window is not held up by the message.
    if (!refusal.isEmpty())
        QMessageBox::warning(this, "Cannot prepare the round", refusal);
}

void PrepareWindow::interrupt()
{
    if (m_waiting) {
        m_waiting->exit(1);
        return;
    }
    if (!m_round)
        return;
    m_round->interrupt();
    Room::abandonMeasuring();
}

// False when the host or a signal stopped the wait.
bool PrepareWindow::waitForPhotos()
{
    if (m_model->isLoaded())
        return true;
    QEventLoop loop;
    connect(m_model, &RoundModel::loadedAll, &loop, &QEventLoop::quit);
    m_waiting = &loop;
    m_inHand->setText("Looking at the photos…");
    m_inHand->show();
    const bool stopped = loop.exec() != 0;
    m_waiting = nullptr;
    m_inHand->hide();
    return !stopped;
}

// A round of these photos already in the folder is continued, or the round goes into a new
// folder, as the host chooses; the folder is left empty when the host chose neither. Gives
// why there is no new folder, or an empty text.
QString PrepareWindow::askAboutRoundThere(QString *folder, bool *continuing)
{
    const int made = Round::madeBefore(*folder, sources());
    if (made == 0)
        return {};
    QMessageBox question(QMessageBox::Question, "A round is there already",
                         QString(made == 1 ? "%1 holds %2 picture of a round of these photos."
                                           : "%1 holds %2 pictures of a round of these photos.")
                                 .arg(*folder, QString::number(made)),
                         QMessageBox::Cancel, this);
    question.setInformativeText("Continue this round to prepare the pictures it lacks, or "
                                "prepare the round anew in a new folder.");
    QPushButton *continueButton
            = question.addButton("&Continue this round", QMessageBox::AcceptRole);
    QPushButton *newFolderButton = question.addButton("&New folder", QMessageBox::ActionRole);
    question.setDefaultButton(continueButton);
    question.exec();
    if (question.clickedButton() == continueButton) {
        *continuing = true;
        return {};
    }
    folder->clear();
    if (question.clickedButton() != newFolderButton)
        return {};
    proposeTarget(true);
    if (m_proposedTarget.isEmpty())
        return m_proposalNote->text();
    *folder = m_proposedTarget;
    return {};
}

QString PrepareWindow::makeRound(const QString &folder, bool continuing)
{
    Round round(folder, continuing);
    round.setBudget(m_budget.get());
    m_round = &round;
    const Round::Outcome outcome = round.run(
            sources(), [this](QString *refusal) { return chosenRoom(refusal); },
            m_enlarge->isChecked(), this);
    QString sheetProblem;
    if (outcome.refusal.isEmpty() && !outcome.stoppedEarly && !round.wasInterrupted()) {
        m_inHand->setText("Writing the answer sheet…");
        const QString screen = AnswerSheet::screenOf(m_screen->currentData().toString());
        // Hundreds of small copies take a while to draw, and the window answers meanwhile;
        // where the system starts no thread for it, it is drawn here.
        const auto write
                = [&] { sheetProblem = sentence(round.writeAnswerSheet(screen, outcome.room)); };
        const std::unique_ptr<QThread> writer(QThread::create(write));
        QEventLoop loop;
        connect(writer.get(), &QThread::finished, &loop, &QEventLoop::quit);
        writer->start();
        if (writer->isRunning() || writer->isFinished())
            loop.exec();
        else
            write();
        writer->wait();
    }
    m_round = nullptr;
    setWorking(false);
    if (!outcome.refusal.isEmpty())
        return refusalOf(outcome.refusal, round);
    if (outcome.stoppedEarly)
        return {};
    m_folder = folder;
    showOutcome(round, outcome.prepared, sheetProblem);
    return {};
}

void PrepareWindow::reject()
{
    // Escape while it works is Cancel; the window stays to tell what came of it.
    if (isWorking())
        interrupt();
    else
        QDialog::reject();
}

void PrepareWindow::closeEvent(QCloseEvent *event)
{
    if (!isWorking()) {
        QDialog::closeEvent(event);
        return;
    }
    // The window has to outlive makeRound(), which is still running and uses its members. Ignoring
    // the event keeps it open, and prepare() closes it once the round has stopped.
    m_closeWhenStopped = true;
    interrupt();
    event->ignore();
}

void PrepareWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // setWorking() disables the form's widgets but not the dialog, which takes the drops itself,
    // so they are turned away here.
    if (!isWorking() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void PrepareWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        // Links to web pages have no local path and are left out; a drop of nothing else adds no
        // photos.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    addSources(paths);
    event->acceptProposedAction();
}

void PrepareWindow::advance(int done, int total, const QString &name)
{
    m_progress->setValue(done);
    // One arg() call with all three texts fills the places in a single pass, so a %1 within a file
    // name stays as it is.
    m_inHand->setText(
            QString("%1 of %2: %3").arg(QString::number(done), QString::number(total), name));
}

void PrepareWindow::failed(const QString &source, const QString &reason)
{
    m_failed.insert(source, reason);
}

void PrepareWindow::addFolder()
{
    const QString folder
            = QFileDialog::getExistingDirectory(this, "Add a folder of photos", besidePhotos());
    if (!folder.isEmpty())
        addSources({folder});
}

void PrepareWindow::addFiles()
{
    QStringList patterns;
    const QByteArrayList suffixes = SourceListing::pictureSuffixes();
    for (const QByteArray &suffix : suffixes)
        patterns.append("*." + QString::fromLatin1(suffix));
    const QString filter = QString("Photos (%1)").arg(patterns.join(' '));
    addSources(QFileDialog::getOpenFileNames(this, "Add photos", besidePhotos(), filter));
}

void PrepareWindow::removeSources()
{
    const QList<int> rows = m_photos->selectedRows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        m_model->removeRows(*row, 1);
    if (m_model->rowCount() == 0)
        m_firstSource.clear();
    proposeTarget();
}

void PrepareWindow::openRound()
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder)))
        tellCannotOpen(QString("Nothing here opens folders; the round is in %1.").arg(m_folder));
}

void PrepareWindow::openAnswerSheet()
{
    const QString sheet = QDir(m_folder).filePath(AnswerSheet::fileName());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(sheet)))
        tellCannotOpen(QString("Nothing here opens PDF files; the answer sheet is %1.").arg(sheet));
}

void PrepareWindow::tellCannotOpen(const QString &text)
{
    m_openNote->setText(text);
    m_openNote->show();
}

void PrepareWindow::showSelected(const QModelIndex &current)
{
    m_preview->showPhoto(current.data(RoundModel::PathRole).toByteArray());
}

// The preview shows the photo as it would be prepared for the screen chosen; a connected one
// is not measured for it, which would show a window.
void PrepareWindow::roomChanged()
{
    const QString screen = m_screen->currentData().toString();
    QSize room;
    if (const QSize resolution = CommandLine::parseSize(screen); resolution.isValid())
        room = Room::onScreenOfSize(resolution);
    else if (const QScreen *connected = Room::screenNamed(screen))
        room = Room::onScreenOfSize(connected->size());
    m_preview->setRoom(room, m_enlarge->isChecked());
}

QStringList PrepareWindow::sources() const
{
    QStringList paths;
    const QByteArrayList pictures = m_model->pictures();
    for (const QByteArray &picture : pictures)
        paths.append(FileName::decoded(picture));
    return paths;
}

// The file or folder as the host added it that gave the first photo, or while there is none
// the first one added.
QString PrepareWindow::firstSource() const
{
    if (m_model->rowCount() == 0)
        return m_firstSource;
    return m_origins.value(m_model->index(0).data(RoundModel::PathRole).toByteArray());
}

// Where the photos are: the folder that holds the first source.
QString PrepareWindow::besidePhotos() const
{
    const QString source = firstSource();
    if (source.isEmpty())
        return {};
    return QFileInfo(QDir::cleanPath(source)).absolutePath();
}

// The photo's name as the host finds it in the folder of photos it came from.
QString PrepareWindow::shownName(const QString &path) const
{
    const QSet<QString> given(m_origins.cbegin(), m_origins.cend());
    for (const QString &source : given) {
        const QFileInfo info(QDir::cleanPath(source));
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (path.startsWith(folder + '/'))
            return path.mid(folder.size() + 1);
    }
    return path;
}

void PrepareWindow::proposeTarget(bool anew)
{
    // What the host typed stays, unless a new folder is asked for.
    if (!anew && m_target->text() != m_proposedTarget)
        return;
    m_proposedTarget.clear();
    m_proposalNote->clear();
    if (const QString source = firstSource(); !source.isEmpty()) {
        const FolderProposal proposal(source);
        m_proposedTarget = proposal.folder();
        m_proposalNote->setText(proposal.note());
    }
    m_target->setText(m_proposedTarget);
    m_proposalNote->setVisible(!m_proposalNote->text().isEmpty());
}

QString PrepareWindow::refusal() const
{
    if (m_model->rowCount() == 0)
        return !m_firstSource.isEmpty()
                ? "What was added holds no pictures: add a folder of photos, or the photo "
                  "files."
                : "Add the photos first: a folder of them, or the photo files.";
    if (m_model->usableCount() == 0)
        return "None of the photos can be used: add others.";
    if (m_target->text().trimmed().isEmpty())
        return "Name a new or empty folder for the round.";
    return {};
}

// The room of the game's canvas on the chosen screen, as the command line's --screen takes it;
// invalid, with why, when there is none.
QSize PrepareWindow::chosenRoom(QString *refusal)
{
    const QString screen = m_screen->currentData().toString();
    QSize room;
    if (const QSize resolution = CommandLine::parseSize(screen); resolution.isValid()) {
        room = Room::onScreenOfSize(resolution);
    } else if (QScreen *connected = Room::screenNamed(screen)) {
        room = Room::measure(connected);
        if (!room.isValid()) {
            *refusal = "The window system did not show the window to measure the screen on; "
                       "choose the screen's resolution instead.";
            return {};
        }
    } else {
        *refusal = QString("The screen %1 is no longer connected; choose another.").arg(screen);
        return {};
    }
    if (!PictureFit::holdsGrid(room)) {
        *refusal = QString("The screen leaves the game a canvas of %1x%2 pixels, too small for "
                           "a round.")
                           .arg(QString::number(room.width()), QString::number(room.height()));
        return {};
    }
    return room;
}

void PrepareWindow::starting(int total)
{
    m_failed.clear();
    setWorking(true, total);
}

void PrepareWindow::setWorking(bool working, int total)
{
    for (QWidget *widget : std::as_const(m_form))
        widget->setEnabled(!working);
    m_prepareButton->setEnabled(!working);
    m_cancelButton->setVisible(working);
    m_closeButton->setVisible(!working);
    m_progress->setVisible(working);
    m_inHand->setVisible(working);
    if (!working)
        return;
    for (QWidget *widget : std::as_const(m_outcome))
        widget->hide();
    m_progress->setRange(0, total);
    m_progress->setValue(0);
    m_inHand->setText(QString("0 of %1").arg(total));
    m_cancelButton->setFocus();
}

void PrepareWindow::showOutcome(const Round &round, int prepared, const QString &sheetProblem)
{
    m_cutShort = round.wasInterrupted();
    // Stopped, the folder tells what is whole, pictures finished as the stop came included.
    const QStringList missing = m_cutShort ? round.missing() : QStringList();
    const int whole = m_cutShort ? round.size() - int(missing.size()) : prepared + round.earlier();
    // The photos that could not be used count among those not prepared.
    const int total = round.size() + m_model->rowCount() - m_model->usableCount();
    const QString count = whole == total
            ? QString::number(whole)
            : QString("%1 of %2").arg(QString::number(whole), QString::number(total));
    QString summary = QString(total == 1 ? "%1 picture is prepared in %2."
                                         : "%1 pictures are prepared in %2.")
                              .arg(count, round.shownName());
    if (m_cutShort)
        summary = "Cancelled. " + summary
                + " Prepare again with the same folder to prepare the rest.";
    if (const QString moved = round.movedTo(); !moved.isEmpty())
        summary += QString(" The folder was moved or replaced meanwhile; the round is in %1.")
                           .arg(moved);

    // What could not be looked at, then each picture not prepared in the round's order, and
    // those the stop left out in one line.
    QStringList lines;
    const QStringList problems = round.problems() + round.notes();
    for (const QString &problem : problems)
        lines.append(shownName(problem));
    const QSet<QString> notMade(missing.cbegin(), missing.cend());
    int cancelled = 0;
    // The photos that could not be used were left out of the round before it was made.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex photo = m_model->index(row);
        const QString source = FileName::printable(photo.data(RoundModel::PathRole).toByteArray());
        const QString refusal = photo.data(RoundModel::RefusalRole).toString();
        if (const auto reason = m_failed.constFind(source); reason != m_failed.cend())
            lines.append(QString("%1: %2").arg(shownName(source), *reason));
        else if (!refusal.isEmpty())
            lines.append(QString("%1: %2").arg(shownName(source), refusal));
        else if (notMade.contains(source))
            ++cancelled;
    }
    if (cancelled > 0)
        lines.append(QString(cancelled == 1 ? "%1 picture not prepared: cancelled"
                                            : "%1 pictures not prepared: cancelled")
                             .arg(cancelled));
    if (!sheetProblem.isEmpty())
        lines.append(sheetProblem);
    if (!lines.isEmpty())
        summary += " Below is what was not, and why.";
    m_summary->setText(summary);
    m_failures->setPlainText(lines.join('\n'));

    m_summary->show();
    m_failures->setVisible(!lines.isEmpty());
    m_loadHint->setVisible(whole > 0);
    m_openRound->setVisible(whole > 0);
    m_openSheet->setVisible(!m_cutShort
                            && QFileInfo::exists(QDir(m_folder).filePath(AnswerSheet::fileName())));
    if (!lines.isEmpty())
        m_failures->setFocus();
    else if (whole > 0)
        m_openRound->setFocus();
}
