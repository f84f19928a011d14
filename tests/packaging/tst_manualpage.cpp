#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QFileDialog>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The rows of the menus-and-keys table as "Menu|Entry|Key", the menu repeated on every row
// where the page spans it down with \^.
QStringList tableRows(const QString &page)
{
    const int begin = page.indexOf("\n.TS\n");
    const int end = page.indexOf("\n.TE\n", begin);
    if (begin < 0 || end < 0)
        return {};
    const QStringList lines = page.mid(begin + 5, end - begin - 5).split('\n');

    QStringList rows;
    QString menu;
    bool inText = false;
    for (const QString &line : lines) {
        if (inText) {
            inText = line != "T}";
            continue;
        }
        const QStringList fields = line.split(';');
        // Options, formats, the heading and rules have no four text fields ending in a block.
        if (fields.size() != 4 || fields.at(3) != "T{")
            continue;
        inText = true;
        if (fields.at(0) != "\\^")
            menu = fields.at(0);
        rows.append(menu + '|' + fields.at(1) + '|' + fields.at(2));
    }
    return rows;
}

} // namespace

using namespace VepraTest;

// The manual page describes the program a host runs: its keys and its file patterns must be
// the ones the window really has.
class tst_ManualPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menusAndKeys();
    void filePatterns();

private:
    ScratchSettings m_settings;
    QString m_page;
};

void tst_ManualPage::initTestCase()
{
    QVERIFY(m_settings.isValid());
    m_page = readText(VEPRA_MANUAL_PAGE);
    QVERIFY2(!m_page.isEmpty(), VEPRA_MANUAL_PAGE " cannot be read");
}

void tst_ManualPage::menusAndKeys()
{
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QStringList documented = tableRows(m_page);
    QVERIFY2(!documented.isEmpty(), "the page has no menus-and-keys table");
    QCOMPARE(documented, menuRows(window));
}

void tst_ManualPage::filePatterns()
{
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAction *addFile = entryOf(window, "Add file");
    QVERIFY(addFile);

    QStringList offered;
    const auto readFilters = [&offered](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        const QStringList filters = dialog->nameFilters();
        for (const QString &filter : filters) {
            const QRegularExpressionMatch match
                    = QRegularExpression(R"(\(([^)]*)\))").match(filter);
            if (match.hasMatch())
                offered += match.captured(1).split(' ', Qt::SkipEmptyParts);
        }
    };
    {
        // A dialog that never closes must fail the run rather than hang it.
        HangWatchdog watchdog(60);
        watchdog.setContext("a dialog that did not close");
        answering(readFilters, [addFile] { addFile->trigger(); });
    }
    QVERIFY2(!offered.isEmpty(), "Add file showed no dialog with a name filter");

    QStringList documented;
    auto patterns = QRegularExpression(R"(\*\.[A-Za-z]+)").globalMatch(m_page);
    while (patterns.hasNext())
        documented.append(patterns.next().captured());
    QCOMPARE(documented, offered);
}

QTEST_MAIN(tst_ManualPage)

#include "tst_manualpage.moc"
