/*
 * Runs the preparing program on generated photos, then reads the PDF it leaves in the round's
 * folder back as text and as a list of images through poppler's tools. The round's own file names
 * supply the expected answers, so the sheet is held to what the program wrote rather than to an
 * order assumed here. A second run checks that the sheet can be left out. The page size is tested
 * without a run, by asking AnswerSheet directly for a locale.
 */
#include "answersheet.h"
#include "vepratestcore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace VepraTest;

namespace {

// What a poppler tool prints about the file, or an empty text when it failed.
QString popplerOutput(const QString &tool, const QStringList &arguments)
{
    const ProgramRun run = runProgram(tool, arguments);
    return run.exitCode == 0 ? run.output : QString();
}

// Each "Image k/N" on the pages with the line that follows it, the answer.
QStringList numberedAnswers(const QString &text)
{
    // pdftotext ends a page with a form feed, which would otherwise stick to the front of the next
    // page's first line and keep the anchored pattern from matching it. Dropping empty lines
    // brings each answer directly after its number.
    QStringList lines = text.split(QRegularExpression("[\n\f]"), Qt::SkipEmptyParts);
    QStringList rows;
    const QRegularExpression number("^Image [0-9]+/[0-9]+$");
    // Stops one short of the end because a match reads the line after it.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (number.match(lines.at(i)).hasMatch())
            rows.append(lines.at(i) + ' ' + lines.at(i + 1));
    }
    return rows;
}

} // namespace

class tst_AnswerSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheRoundInOrder_data();
    void listsTheRoundInOrder();
    void turnedOff();
    void pageSizeByLocale_data();
    void pageSizeByLocale();

private:
    ScratchFolders folders;
};

void tst_AnswerSheet::initTestCase()
{
    QVERIFY(folders.isValid());
    for (const char *tool : {"pdftotext", "pdfimages"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            VEPRA_SKIP("poppler-utils is not installed");
    }
}

void tst_AnswerSheet::listsTheRoundInOrder_data()
{
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<bool>("withRefused");
    QTest::addColumn<int>("pages");

    // Neither sorted nor plain ASCII: spaces and accented letters must come through the PDF's text
    // unchanged, and IMG_10 stands before IMG_2.
    const QStringList names{"IMG_10", "Café au lait", "office coffee", "IMG_2", "Zürich 2019"};
    QTest::newRow("a few") << names << false << 1;
    QTest::newRow("one refused") << names << true << 1;
    QStringList many;
    for (int i = 1; i <= 40; ++i)
        many.append(QString("photo %1").arg(i));
    QTest::newRow("pages of them") << many << false << 4;
}

// The sheet numbers the pictures as the game's status bar does when it plays the round's
// folder, without gaps where a photo was refused, each with its photo's name and a small copy.
void tst_AnswerSheet::listsTheRoundInOrder()
{
    QFETCH(QStringList, photos);
    QFETCH(bool, withRefused);
    QFETCH(int, pages);

    const QDir folder(folders.fresh("sheet"));
    QVERIFY(folder.mkpath("photos"));
    for (int i = 0; i < photos.size(); ++i) {
        // Even indexes become JPEGs and odd ones PNGs, so both formats go into a round; the index
        // also tints the picture.
        const QString path = folder.filePath("photos/" + photos.at(i) + (i % 2 ? ".png" : ".jpg"));
        QVERIFY(writePicture(path, makePicture(QSize(320, 240), Pattern::Varied, i)));
    }
    if (withRefused)
        QVERIFY(writeFile(folder.filePath("photos/IMG_3.jpg"), "not a picture"));
    const QString round = folder.filePath("round");
    const ProgramRun run
            = runProgram(VEPRA_PREPARE, {"--screen", "1280x720", folder.filePath("photos"), round});
    // A refused photo makes the exit code 1, yet the round and its sheet must still be there,
    // since the checks below read both.
    QCOMPARE(run.exitCode, withRefused ? 1 : 0);

    // The round's own order, as the game plays its folder.
    QStringList played = QDir(round).entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    // The refused file is not among photos, so equal counts mean that it left nothing in the
    // round.
    QCOMPARE(played.size(), photos.size());
    QStringList expected;
    for (int i = 0; i < played.size(); ++i) {
        // Takes all that follows the first hyphen, so hyphens in a photo's own name would survive:
        // "001-photo.jpg" gives "photo.jpg", then "photo".
        const QString answer = QFileInfo(played.at(i).section('-', 1)).completeBaseName();
        // The answer is filled in last, so a percent sign and digit in a name cannot be taken for
        // a placeholder.
        expected.append(QString("Image %1/%2 %3").arg(i + 1).arg(played.size()).arg(answer));
    }

    const QString sheet = QDir(round).filePath(AnswerSheet::fileName());
    const QString text = popplerOutput("pdftotext", {sheet, "-"});
    QVERIFY2(!text.isEmpty(), qPrintable(run.errors));
    QCOMPARE(numberedAnswers(text), expected);
    // The last page ends with a form feed too, so their count is the number of pages.
    QCOMPARE(text.count('\f'), pages);
    QVERIFY2(text.startsWith("Answers: " + round + '\n'), qPrintable(text));
    QVERIFY2(text.contains(
                     QString("%1 pictures for a 1280x720 screen, each within ").arg(played.size())),
             qPrintable(text));
    // A line of the listing for each small copy, after two of headings.
    const QString images = popplerOutput("pdfimages", {"-list", sheet});
    QCOMPARE(images.split('\n', Qt::SkipEmptyParts).size(), 2 + played.size());
}

void tst_AnswerSheet::turnedOff()
{
    const QDir folder(folders.fresh("without"));
    QVERIFY(writePicture(folder.filePath("photo.jpg"), QSize(300, 200)));
    const QString round = folder.filePath("round");
    const ProgramRun run = runProgram(
            VEPRA_PREPARE,
            {"--no-answer-sheet", "--size", "480x264", folder.filePath("photo.jpg"), round});
    QCOMPARE(run.exitCode, 0);
    // Compares the whole listing, so a sheet under any name would show up as an extra entry.
    QCOMPARE(entries(round), QStringList("001-photo.jpg"));
}

void tst_AnswerSheet::pageSizeByLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QPageSize::PageSizeId>("page");

    // The territory decides, not the language: English and Spanish each appear with both sizes,
    // and French with Letter for Canada.
    QTest::newRow("United States") << "en_US" << QPageSize::Letter;
    QTest::newRow("Canada") << "fr_CA" << QPageSize::Letter;
    QTest::newRow("Mexico") << "es_MX" << QPageSize::Letter;
    QTest::newRow("United Kingdom") << "en_GB" << QPageSize::A4;
    QTest::newRow("Germany") << "de_DE" << QPageSize::A4;
    QTest::newRow("Spain") << "es_ES" << QPageSize::A4;
    QTest::newRow("no territory") << "C" << QPageSize::A4;
}

void tst_AnswerSheet::pageSizeByLocale()
{
    QFETCH(QString, locale);
    QFETCH(QPageSize::PageSizeId, page);
    QCOMPARE(AnswerSheet::pageSizeFor(QLocale(locale)).id(), page);
}

QTEST_MAIN(tst_AnswerSheet)
#include "tst_answersheet.moc"
