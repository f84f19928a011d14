#ifndef VEPRA_H
#define VEPRA_H

#include <QMainWindow>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QAction;
class QMenuBar;
QT_END_NAMESPACE

class CanvasWidget;

// The names of the files that the window offers and takes from a folder.
QStringList imageNameFilters();

class Vepra : public QMainWindow
{
    Q_OBJECT

public:
    explicit Vepra(QWidget *parent = nullptr);

public slots:
    void aFile();
    void aDirectory();
    void resizeCanvas(int w, int h);
    void set4();
    void set6();
    void set8();

private:
    QMenuBar *menubar;
    CanvasWidget *canvas;
    QAction *four;
    QAction *six;
    QAction *eight;
};

#endif
