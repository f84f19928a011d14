#include "vepra.h"

#include <QLabel>
#include <QStatusBar>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startupState();
};

void tst_MainWindow::startupState()
{
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("Vepra"));
    QCOMPARE(window.size(), QSize(800, 600));
    const auto labels = window.statusBar()->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QString("Ready."));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
