#ifndef ANSWERSHEET_H
#define ANSWERSHEET_H

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPageSize>
#include <QSize>
#include <QString>

class QLocale;

// The host's answers on paper: the round's pictures in the order the game plays them, each
// with the number its status bar shows, a small copy of the picture and the photo's name.
// Drawing the text takes a QGuiApplication.
class AnswerSheet
{
public:
    // A picture of the round: its file in the round's folder and the name that answers it.
    struct Entry
    {
        QByteArray file;
        QString answer;
    };

    // The sheet's name in the round's folder, which no picture of a round can take.
    static QString fileName();
    // The screen as the command line's --screen names it, for the heading.
    static QString screenOf(const QString &argument);
    // Letter where the locale's paper is, A4 elsewhere.
    static QPageSize pageSizeFor(const QLocale &locale);

    // Named after the round; the screen as the host chose it, and the canvas its pictures fit.
    AnswerSheet(const QString &title, const QString &screen, const QSize &canvas);

    void setPageSize(const QPageSize &size) { m_pageSize = size; }
    void setDate(const QDate &date) { m_date = date; }

    // The PDF of the pictures in the order given, their small copies read from the folder's
    // descriptor; empty when the writer could not draw it.
    QByteArray render(int folder, const QList<Entry> &entries) const;

private:
    QString m_title;
    QString m_screen;
    QSize m_canvas;
    QPageSize m_pageSize;
    QDate m_date;
};

#endif // ANSWERSHEET_H
