#include "vepra.h"
#include "vepratest.h"

#include <QtTest>

namespace {

// The rows of the key table under "Menus and keys" as "Menu|Entry|Key", the menu carried
// down into the rows that leave it empty.
QStringList tableRows(const QString &readme)
{
    const int section = readme.indexOf("\n## Menus and keys\n");
    if (section < 0)
        return {};
    const QStringList lines = readme.mid(section + 1).split('\n').mid(1);

    QStringList rows;
    QString menu;
    int tableLine = 0;
    for (const QString &line : lines) {
        if (line.startsWith("## ") || (tableLine > 0 && !line.startsWith('|')))
            break;
        if (!line.startsWith('|'))
            continue;
        // The heading and the rule under it come first.
        if (tableLine++ < 2)
            continue;
        const QStringList cells = line.split('|');
        if (cells.size() < 5)
            return {};
        if (!cells.at(1).trimmed().isEmpty())
            menu = cells.at(1).trimmed();
        rows.append(menu + '|' + cells.at(2).trimmed() + '|' + cells.at(3).trimmed());
    }
    return rows;
}

// The anchors of a page's headings as the forge makes them: lower case, spaces as hyphens,
// other punctuation dropped.
QStringList anchors(const QString &page)
{
    QStringList anchors;
    static const QRegularExpression heading("^#+ (.+)$", QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : heading.globalMatch(page)) {
        QString anchor;
        for (const QChar c : match.captured(1).trimmed().toLower()) {
            if (c.isLetterOrNumber() || c == '-' || c == '_')
                anchor += c;
            else if (c == ' ')
                anchor += '-';
        }
        anchors.append(anchor);
    }
    return anchors;
}

// The links of a page that lead to no file, or to no heading of the page they name.
QStringList brokenLinks(const QString &path, const QString &page)
{
    QStringList broken;
    static const QRegularExpression link("\\]\\(([^)\\s]+)\\)");
    for (const QRegularExpressionMatch &match : link.globalMatch(page)) {
        const QString target = match.captured(1);
        if (target.contains("://"))
            continue;
        const QString file = target.section('#', 0, 0);
        const QString fragment = target.section('#', 1);
        const QString linked = file.isEmpty() ? path : QFileInfo(path).dir().filePath(file);
        if (!QFileInfo::exists(linked)
            || (!fragment.isEmpty() && !anchors(VepraTest::readText(linked)).contains(fragment)))
            broken.append(target);
    }
    return broken;
}

} // namespace

using namespace VepraTest;

// The README is where a host learns the keys: its table must list the window's menus, entries
// and keys as they really are, in their order.
class tst_Readme : public QObject
{
    Q_OBJECT

private slots:
    void menusAndKeys();
    void links_data();
    void links();
};

void tst_Readme::menusAndKeys()
{
    const QString readme = readText(VEPRA_README);
    QVERIFY2(!readme.isEmpty(), VEPRA_README " cannot be read");
    const QStringList documented = tableRows(readme);
    QVERIFY2(!documented.isEmpty(), "the README has no table of menus and keys");

    const Vepra window;
    QCOMPARE(documented, menuRows(window));
}

void tst_Readme::links_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("README.md") << QString(VEPRA_README);
    const QDir docs(VEPRA_DOCS);
    for (const QString &name : docs.entryList({"*.md"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable("docs/" + name)) << docs.filePath(name);
}

// Sections move between the README and the developers' pages; every link must still lead
// somewhere.
void tst_Readme::links()
{
    QFETCH(QString, path);
    const QString page = readText(path);
    QVERIFY2(!page.isEmpty(), qPrintable(path + " cannot be read"));
    const QStringList broken = brokenLinks(path, page);
    QVERIFY2(broken.isEmpty(), qPrintable("links to nowhere: " + broken.join(", ")));
}

QTEST_MAIN(tst_Readme)

#include "tst_readme.moc"
