#ifndef PREPAREWINDOW_H
#define PREPAREWINDOW_H

#include "roundobserver.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class MemoryBudget;
class Round;
class RoundModel;
class RoundView;
class TilePreview;

// The round maker for hosts who never open a terminal: the round's photos in the order the
// game will show them, a preview of the tiles on one, the round's folder and the screen in a
// form, the work's progress, and at the end what came of it. It starts the round's run as the
// command line does, with the room of the screen chosen and the photos in the host's order,
// and shows its outcome.
class PrepareWindow : public QDialog, private RoundObserver
{
    Q_OBJECT

public:
    // The memory budget in bytes that its runs and the small copies of the photos share, as
    // the command line gives it; 0 for the machine's.
    explicit PrepareWindow(qint64 memory = 0, QWidget *parent = nullptr);
    ~PrepareWindow() override;

    // The photos of the files and folders, before the photo in that row or at the end.
    void addSources(const QStringList &paths, int row = -1);
    void setEnlarge(bool enlarge);
    bool isWorking() const { return m_round != nullptr || m_waiting != nullptr; }

public slots:
    void prepare();
    // Stops the round at work as an interruption does: only whole pictures stay.
    void interrupt();
    void reject() override;

signals:
    // Prepare has ended, with a round whole or in part, or refused.
    void prepareEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void advance(int done, int total, const QString &name) override;
    void failed(const QString &source, const QString &reason) override;
    void starting(int total) override;

    void addFolder();
    void addFiles();
    void removeSources();
    void openRound();
    void openAnswerSheet();
    void tellCannotOpen(const QString &text);
    void showSelected(const QModelIndex &current);
    void roomChanged();
    bool waitForPhotos();
    QString askAboutRoundThere(QString *folder, bool *continuing);
    // Why no round was made, or an empty text when it was, or when it was stopped.
    QString makeRound(const QString &folder, bool continuing);
    QStringList sources() const;
    QString firstSource() const;
    QString besidePhotos() const;
    QString shownName(const QString &path) const;
    void proposeTarget(bool anew = false);
    // Why the form cannot be prepared as it is, or an empty text.
    QString refusal() const;
    QSize chosenRoom(QString *refusal);
    void setWorking(bool working, int total = 0);
    void showOutcome(const Round &round, int prepared, const QString &sheetProblem);

    std::unique_ptr<MemoryBudget> m_budget;
    RoundModel *m_model;
    RoundView *m_photos;
    TilePreview *m_preview;
    QLabel *m_listingNote;
    QLineEdit *m_target;
    QLabel *m_proposalNote;
    QComboBox *m_screen;
    QCheckBox *m_enlarge;
    QProgressBar *m_progress;
    QLabel *m_inHand;
    QLabel *m_summary;
    QPlainTextEdit *m_failures;
    QLabel *m_loadHint;
    QPushButton *m_openRound;
    QPushButton *m_openSheet;
    QLabel *m_openNote;
    QDialogButtonBox *m_buttons;
    QPushButton *m_prepareButton;
    QPushButton *m_cancelButton;
    QPushButton *m_closeButton;
    QList<QWidget *> m_form;
    QList<QWidget *> m_outcome;
    QString m_proposedTarget;
    // The file or folder as the host added it, of each photo, and the first one added, which
    // proposes the folder while there is no photo.
    QHash<QByteArray, QString> m_origins;
    QString m_firstSource;
    // The folder of the last round, and whether it was stopped before it was whole.
    QString m_folder;
    bool m_cutShort = false;
    // The round at work, from its check to its end.
    Round *m_round = nullptr;
    // Waiting for the photos to be looked at before the round is made.
    QEventLoop *m_waiting = nullptr;
    // The reason for each picture not prepared, by its source.
    QHash<QString, QString> m_failed;
    bool m_closeWhenStopped = false;
};

#endif // PREPAREWINDOW_H
