#ifndef PREPAREWINDOW_H
#define PREPAREWINDOW_H

#include "batchobserver.h"

#include <QDialog>
#include <QSet>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Round;

// The round maker for hosts who never open a terminal: the photos, the round's folder and the
// screen in a form, the work's progress, and at the end what came of it. It makes the round
// as the command line does.
class PrepareWindow : public QDialog, private BatchObserver
{
    Q_OBJECT

public:
    explicit PrepareWindow(QWidget *parent = nullptr);

    void addSources(const QStringList &paths);
    void setEnlarge(bool enlarge);
    // The memory budget of its runs in bytes, as the command line gives it; 0 for the machine's.
    void setMemory(qint64 bytes) { m_memory = bytes; }
    bool isWorking() const { return m_preparing; }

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

    void addFolder();
    void addFiles();
    void removeSources();
    void openRound();
    // Why no round was made, or an empty text when it was, or when it was stopped.
    QString makeRound();
    QStringList sources() const;
    void proposeTarget();
    // Why the form cannot be prepared as it is, or an empty text.
    QString refusal() const;
    QSize chosenRoom(QString *refusal);
    void setWorking(Round *round, int total);
    void showOutcome(const Round &round, int prepared);

    QListWidget *m_sources;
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
    QDialogButtonBox *m_buttons;
    QPushButton *m_prepareButton;
    QPushButton *m_cancelButton;
    QPushButton *m_closeButton;
    QList<QWidget *> m_form;
    QList<QWidget *> m_outcome;
    QString m_proposedTarget;
    // The folder of the last round, and whether it was stopped before it was whole.
    QString m_folder;
    bool m_cutShort = false;
    bool m_preparing = false;
    // Asked to stop before the round began, while the screen was measured.
    bool m_stopAsked = false;
    Round *m_round = nullptr;
    QStringList m_failureLines;
    QSet<QString> m_failedSources;
    bool m_closeWhenStopped = false;
    qint64 m_memory = 0;
};

#endif // PREPAREWINDOW_H
