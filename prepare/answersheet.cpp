/*
 * Lays out the answers of a round as a PDF in memory: one row for each entry, with its number, a
 * small copy of its picture and its answer. The constructor fixes the paper size and the date, and
 * render() then draws the heading once and walks down the page, each row starting where the last
 * one ended. The pictures are read through an open folder's descriptor, and one that cannot be
 * read leaves its place in the row blank. The caller gets the finished bytes, or none if painting
 * could not begin.
 */
#include "answersheet.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed at 300 dots an inch, a small copy of this many pixels is as sharp as paper shows it.
const int dotsPerInch = 300;
// Enough for the box they are drawn in: 30 mm is about 354 dots, and a row's 22 mm less 2 mm of
// padding on both sides is about 213.
const QSize thumbnailPixels(360, 240);

// In millimetres.
const qreal margin = 15;
const qreal rowHeight = 22;
const qreal rowPadding = 2;
const qreal numberWidth = 34;
const qreal thumbnailWidth = 30;
const qreal headingGap = 6;

// A round's pictures are the game's size at most; a larger file is not one of them.
const qint64 largestPicture = qint64(64) << 20;

QByteArray fileInFolder(int folder, const QByteArray &name)
{
    // The name is resolved against the open folder, not a path, and a symbolic link in its last
    // part is refused.
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status;
    QFile file;
    // Once opened, the file owns the descriptor and closes it when it goes out of scope; the close
    // below is for the cases where it was not handed over.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
        && status.st_size <= largestPicture
        && file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return file.readAll();
    ::close(descriptor);
    return {};
}

QImage thumbnail(int folder, const QByteArray &name)
{
    QByteArray bytes = fileInFolder(folder, name);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Fitting the size before reading spares holding the whole picture where the format can scale
    // as it decodes: 1896x960 becomes 360x182. Without a known size the picture is read as it is.
    if (size.isValid())
        reader.setScaledSize(size.scaled(thumbnailPixels, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

QString AnswerSheet::fileName()
{
    return "Answers.pdf";
}

QString AnswerSheet::screenOf(const QString &argument)
{
    static const QRegularExpression resolution("^[0-9]+x[0-9]+$");
    // "1920x1080" gives "a 1920x1080 screen", while "HDMI-1" gives "the screen HDMI-1".
    return resolution.match(argument).hasMatch() ? QString("a %1 screen").arg(argument)
                                                 : QString("the screen %1").arg(argument);
}

QPageSize AnswerSheet::pageSizeFor(const QLocale &locale)
{
    // The Americas print on Letter, the Philippines too, the rest of the world on A4.
    static const QList<QLocale::Territory> letter = {
            QLocale::UnitedStates, QLocale::Canada,    QLocale::Mexico,     QLocale::Chile,
            QLocale::Colombia,     QLocale::Venezuela, QLocale::PuertoRico, QLocale::Philippines};
    if (locale.measurementSystem() == QLocale::ImperialUSSystem
        || letter.contains(locale.territory()))
        return QPageSize(QPageSize::Letter);
    return QPageSize(QPageSize::A4);
}

AnswerSheet::AnswerSheet(const QString &title, const QString &screen, const QSize &canvas)
    : m_title(title),
      m_screen(screen),
      m_canvas(canvas),
      m_pageSize(pageSizeFor(QLocale())),
      m_date(QDate::currentDate())
{
}

QByteArray AnswerSheet::render(int folder, const QList<Entry> &entries) const
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator("vepra-prepare");
    writer.setTitle("Answers: " + m_title);
    writer.setResolution(dotsPerInch);
    writer.setPageSize(m_pageSize);
    writer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter);

    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    // The painter counts in dots from the corner inside the margins, so a millimetre is about 11.8
    // units.
    const qreal mm = dotsPerInch / 25.4;
    const QRectF page(QPointF(), QSizeF(painter.viewport().size()));
    QFont font = painter.font();
    font.setPointSizeF(11);
    // Ligatures would reach a reader copying a name as characters it did not type.
    font.setStyleStrategy(QFont::PreferNoShaping);
    QFont bold = font;
    bold.setBold(true);
    QFont heading = bold;
    heading.setPointSizeF(16);

    const QString count
            = QString(entries.size() == 1 ? "%1 picture" : "%1 pictures").arg(entries.size());
    const QString screen = m_screen.isEmpty() ? QString() : " for " + m_screen;
    // One call fills all five places at once, so a percent sign and digit in the screen's name are
    // not taken for a place.
    const QString details = QString("%1%2, each within %3x%4 pixels. %5.")
                                    .arg(count, screen, QString::number(m_canvas.width()),
                                         QString::number(m_canvas.height()),
                                         QLocale().toString(m_date, QLocale::LongFormat));

    qreal top = 0;
    const auto drawHeading = [&] {
        painter.setFont(heading);
        const qreal titleHeight = QFontMetricsF(heading, &writer).height();
        painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignTop,
                         "Answers: " + m_title);
        painter.setFont(font);
        const QRectF lines(0, titleHeight, page.width(), page.height());
        const QRectF used = painter.boundingRect(lines, Qt::TextWordWrap, details);
        painter.drawText(lines, Qt::TextWordWrap, details);
        // The details may wrap to several lines, so the rows start below the height they really
        // took.
        top = used.bottom() + headingGap * mm;
    };
    drawHeading();

    const qreal row = rowHeight * mm;
    const qreal pad = rowPadding * mm;
    for (int i = 0; i < entries.size(); ++i) {
        // A row is never split between pages. Later pages have no heading, so A4's 267 mm between
        // the margins hold twelve rows.
        if (top + row > page.height()) {
            writer.newPage();
            top = 0;
        }
        const QRectF cell(0, top, page.width(), row);
        painter.setFont(bold);
        painter.drawText(QRectF(cell.left(), cell.top(), numberWidth * mm, row),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString("Image %1/%2").arg(i + 1).arg(entries.size()));

        const QRectF box(cell.left() + numberWidth * mm, cell.top() + pad, thumbnailWidth * mm,
                         row - 2 * pad);
        const QImage image = thumbnail(folder, entries.at(i).file);
        if (!image.isNull()) {
            const QSizeF shown = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.center() - QPointF(shown.width(), shown.height()) / 2, shown);
            painter.drawImage(target, image);
        }

        painter.setFont(font);
        const qreal textLeft = box.right() + 4 * mm;
        const QRectF text(textLeft, cell.top() + pad, cell.right() - textLeft, row - 2 * pad);
        // Twice the width allows about two lines; a longer answer loses its middle and keeps its
        // beginning and end.
        const QString answer
                = QFontMetricsF(font, &writer)
                          .elidedText(entries.at(i).answer, Qt::ElideMiddle, text.width() * 2);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, answer);

        painter.setPen(QPen(Qt::lightGray, 0.2 * mm));
        painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        // The next row's text is drawn with this pen, so it must not stay grey.
        painter.setPen(Qt::black);
        top += row;
    }
    // Ending the painting writes the close of the document into the buffer, so it has to come
    // before the bytes are returned.
    painter.end();
    return pdf;
}
