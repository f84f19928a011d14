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

} // namespace

using namespace VepraTest;

// The README is where a host learns the keys: its table must list the window's menus, entries
// and keys as they really are, in their order.
class tst_Readme : public QObject
{
    Q_OBJECT

private slots:
    void menusAndKeys();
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

QTEST_MAIN(tst_Readme)

#include "tst_readme.moc"
