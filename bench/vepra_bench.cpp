// Measures what a quiz host feels (a folder import, the memory it holds, the paint after a
// click, a step to the next picture, the window opening) against the least work that could
// do the same, side by side in one run. Absolute times on shared machines are noise; the
// ratios are not.

#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// One line of the closing table. report() fills it and printTable() reads it, so the measurements
// themselves never format a table.
struct Row
{
    QString measurement;
    double ratio;
    double target; // 0 for a figure shown for information only
    QString note;
};

// Kept in the order of the report() calls, which is the order of the table. The memory child has
// its own empty copy, which is why its figures travel back as text and the parent reports them.
QList<Row> rows;
// Prints the figure at once and flushes, so a long run shows progress, and keeps it for the table
// at the end.
void report(const QString &measurement, double ratio, double target, const QString &note = {})
{
    rows.append({measurement, ratio, target, note});
    std::printf("  %-58s %7.3f\n", qPrintable(measurement), ratio);
    std::fflush(stdout);
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. An even
// count averages the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Times one call of work, including the destruction of locals inside it. Anything that should stay
// out of the figure has to be built, and freed, outside the callable.
template<typename Work>
double nanoseconds(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed());
}

// The second field of statm counts resident pages, so it is multiplied by the page size: 1200
// pages of 4096 bytes are 4915200 bytes. Gives -1 when the file cannot be opened.
qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The files of a folder that pass the program's own name filters, sorted by name as entryList does
// by default. The bare decodes run over this list, so it has to match what aDirectory imports from
// the same folder.
QStringList listedPaths(const QString &dir)
{
    QStringList paths;
    for (const QString &name : QDir(dir).entryList(imageNameFilters()))
        paths.append(dir + '/' + name);
    return paths;
}

// Ends the run when the entry is missing, so callers trigger the result without a null check; a
// misspelt text cannot pass as a very fast action.
QAction *action(Vepra *window, const QString &text)
{
    if (QAction *entry = VepraTest::entryOf(*window, text))
        return entry;
    qFatal("no action %s", qPrintable(text));
}

// Turns a null window from the helper into the end of the run, so callers can use the result
// unchecked.
std::unique_ptr<Vepra> shownWindow()
{
    auto window = VepraTest::shownWindow();
    if (!window)
        qFatal("the window was never exposed");
    return window;
}

// Runs the real aDirectory and answers its dialog with dir. Returns the time from the answer
// to aDirectory's return: the import and the dialog's teardown, not the dialog's set-up.
double importThroughDialog(Vepra *window, const QString &dir)
{
    QElapsedTimer timer;
    // Both guards must exist before aDirectory is called, since that call does not return until
    // its dialog has been answered.
    const VepraTest::HangWatchdog watchdog(60, {}, "the directory dialog");
    const VepraTest::ModalAnswerer answerer([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            qFatal("a %s opened instead of the directory dialog", modal->metaObject()->className());
        // Set before the timer starts, so that pointing the dialog at the folder is not counted as
        // import.
        dialog->setDirectory(dir);
        timer.start();
        // QFileDialog makes accept() protected while QDialog has it public; the call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    window->aDirectory();
    // Valid only because the answerer started the timer while the dialog was open.
    return double(timer.nsecsElapsed());
}

// The window's backing store, which the offscreen platform keeps as a plain image. It is
// never copied: a copy held across a paint would make the paint detach it.
const QImage *backingImage(QWidget *widget)
{
    // The store belongs to the top-level window, not to the widget passed in. Pixel positions in
    // it are therefore window coordinates times the device pixel ratio, as benchPaint computes
    // them.
    QPaintDevice *device = widget->window()->backingStore()->paintDevice();
    // The device type is what makes the cast to QImage valid.
    if (device && device->devType() == QInternal::Image)
        return static_cast<QImage *>(device);
    qFatal("the backing store is no image");
}

// Writes eight files, two of each kind, with names such as photo-4000x3000-0.jpg. The title of the
// import row states this count and these sizes, so the two must change together.
void writeFolder(const QString &dir)
{
    struct Kind
    {
        int width;
        int height;
        const char *format;
        int quality;
    };
    // About 12 and 3.4 megapixels, as a phone and a compact camera take them.
    const Kind kinds[] = {{4000, 3000, "jpg", 90},
                          {4000, 3000, "png", 80},
                          {2256, 1504, "jpg", 90},
                          {2256, 1504, "png", 80}};
    // Runs on across kinds and copies, from 1 to 8, so each picture is made from a seed of its
    // own.
    quint32 seed = 1;
    for (const Kind &kind : kinds) {
        for (int copy = 0; copy < 2; ++copy, ++seed) {
            const QString path = QString("%1/photo-%2x%3-%4.%5")
                                         .arg(dir)
                                         .arg(kind.width)
                                         .arg(kind.height)
                                         .arg(copy)
                                         .arg(kind.format);
            const QImage photo = VepraTest::makePicture(QSize(kind.width, kind.height),
                                                        VepraTest::Pattern::PhotoLike, int(seed));
            if (!VepraTest::writePicture(path, photo, kind.quality))
                qFatal("cannot write %s", qPrintable(path));
        }
    }
}

// Loads the fonts, the image plug-ins, the style and the dialog's machinery once, so that the
// measurements below see only their own work.
void warmUp(const QString &smallDir)
{
    auto window = shownWindow();
    importThroughDialog(window.get(), smallDir);
    // Start comes before Next, as in the measurements. The events processed afterwards deliver the
    // paints that were only posted.
    action(window.get(), "Start")->trigger();
    action(window.get(), "Next")->trigger();
    QCoreApplication::processEvents();
}

// Runs in a process of its own, so that no memory freed by earlier work can be reused and
// hide what the import holds; prints both ratios on one line.
int measureMemory(const QString &dir, const QString &smallDir)
{
    // Comes before the baseline, or fonts and plug-ins loaded on first use would be counted as
    // memory held by the pictures.
    warmUp(smallDir);
    auto window = shownWindow();
    // Read once the second window is on show, so that the window's own memory is part of the
    // baseline.
    const qint64 before = residentBytes();
    importThroughDialog(window.get(), dir);
    const qint64 imported = residentBytes();

    action(window.get(), "Start")->trigger();
    const QStringList paths = listedPaths(dir);
    // Starts at 1 because Start accounts for the first picture: eight files need seven Nexts.
    for (int i = 1; i < paths.size(); ++i)
        action(window.get(), "Next")->trigger();
    QCoreApplication::processEvents();
    const qint64 navigated = residentBytes();
    // Taken off the second figure below, so that it compares pictures with pictures and leaves out
    // the window's frame.
    const qint64 backing = backingImage(window.get())->sizeInBytes();

    // Decoded only after both readings, so these images cannot raise them. Each is freed before
    // the next is read, and only its size is added up.
    qint64 decoded = 0;
    for (const QString &path : paths)
        decoded += QImage(path).sizeInBytes();
    // benchMemory splits this line at single spaces and expects exactly four figures, so nothing
    // else may be written to standard output in this mode.
    std::printf("%f %f %f %f\n", double(imported - before) / decoded,
                double(navigated - before - backing) / decoded, decoded / 1048576.0,
                backing / 1048576.0);
    return 0;
}

// Starts this same executable with --memory, which main() hands to measureMemory(), and reports
// the two ratios it prints. The other two figures are mebibytes for the note.
void benchMemory(const QString &dir, const QString &smallDir)
{
    std::printf("Memory\n");
    QProcess process;
    // Errors go straight to the terminal, while standard output stays captured for parsing.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {"--memory", dir, smallDir});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        qFatal("the memory measurement failed");
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 4)
        qFatal("the memory measurement printed no figures");
    const QString note = QString("%1 MiB decoded, backing store %2 MiB")
                                 .arg(figures.at(2).toDouble(), 0, 'f', 1)
                                 .arg(figures.at(3).toDouble(), 0, 'f', 1);
    report("Memory: RSS held per imported picture / decoded size", figures.at(0).toDouble(), 1.01,
           note);
    report("Memory: RSS after Start and every Next, less backing store / decoded",
           figures.at(1).toDouble(), 1.01);
}

void benchImport(const QString &dir)
{
    std::printf("Import\n");
    const QStringList paths = listedPaths(dir);
    QList<double> program, bare;
    // Seven of each, an odd number, so each median is a time really measured.
    for (int rep = 0; rep < 7; ++rep) {
        auto measureProgram = [&] {
            // A new window each time, so every import starts without the pictures of the last one.
            // Opening and closing it fall outside the timed span.
            auto window = shownWindow();
            program.append(importThroughDialog(window.get(), dir));
        };
        auto measureBare = [&] {
            // Declared outside the timed callable, so all the decoded images are held together and
            // freed only after the clock has stopped.
            QList<QImage> kept;
            bare.append(nanoseconds([&] {
                for (const QString &path : paths)
                    kept.append(QImage(path));
            }));
        };
        // Alternate which side goes first, so neither always meets a warmer cache.
        if (rep % 2) {
            measureProgram();
            measureBare();
        } else {
            measureBare();
            measureProgram();
        }
    }
    // The target leaves 2 percent for everything besides decoding: 510 ms against 500 ms is 1.02
    // and just meets it.
    report("Import: aDirectory of 8 photos (12/3.4 MP, JPEG/PNG) / decode",
           median(program) / median(bare), 1.02,
           QString("%1 ms against %2 ms")
                   .arg(median(program) / 1e6, 0, 'f', 1)
                   .arg(median(bare) / 1e6, 0, 'f', 1));
}

// Compares a repaint of the covered canvas, and a press on one tile, with drawing the whole
// picture once into a plain image. Each timing is followed by a pixel check, so a paint that was
// skipped or put off ends the run instead of looking fast.
void benchPaint(const QString &dir, int width, int height)
{
    const QString path = QString("%1/paint-%2x%3.jpg").arg(dir).arg(width).arg(height);
    if (!VepraTest::writePicture(
                path,
                VepraTest::makePicture(QSize(width, height), VepraTest::Pattern::PhotoLike, 99),
                90))
        qFatal("cannot write %s", qPrintable(path));
    // Read back from the file, because JPEG changes pixels: the canvas can only match the decoded
    // picture, not the generated one.
    const QImage picture(path);

    auto window = shownWindow();
    CanvasWidget *canvas = VepraTest::canvasOf(*window);
    canvas->addImage(path);

    for (const int mode : {4, 6, 8}) {
        action(window.get(), QString("%1x%1").arg(mode))->trigger();
        action(window.get(), "Start")->trigger();
        QCoreApplication::processEvents();
        // Rounds each side down to a multiple of the grid. Both sizes in use divide evenly by 4, 6
        // and 8, so 1920x1080 stays 1920x1080; the pixel checks below need the canvas to show the
        // picture unscaled.
        const QSize fitted(mode * (width / mode), mode * (height / mode));
        if (canvas->size() != fitted)
            qFatal("canvas is %dx%d, not %dx%d", canvas->width(), canvas->height(), fitted.width(),
                   fitted.height());
        // Same pixel size and format as the real frame, so the blit does the same conversion.
        // Filling it writes its memory before the first timing.
        QImage backing(canvas->size() * canvas->devicePixelRatio(), backingImage(canvas)->format());
        backing.fill(Qt::black);

        const int w = canvas->width() / mode;
        const int h = canvas->height() / mode;
        const qreal dpr = canvas->devicePixelRatio();
        QList<double> blit, repaint, press;
        int tile = 0;
        for (int rep = 0; rep < 48; ++rep) {
            // Opening and ending the painter are counted.
            blit.append(nanoseconds([&] {
                QPainter painter(&backing);
                painter.drawImage(0, 0, picture);
                painter.end();
            }));
            // Covers the tiles again before each press, so the press has something to uncover.
            // This call is not timed; the repaint after it is.
            canvas->coverMatrices();
            repaint.append(nanoseconds([&] { canvas->repaint(); }));
            // White near the corner shows that the cover was drawn. repaint() paints before it
            // returns, so no events need processing first.
            if (backingImage(canvas)->pixel(canvas->mapTo(window.get(), QPoint(3, 3)) * dpr)
                != qRgb(255, 255, 255))
                qFatal("the repaint did not reach the frame");
            // Walk the tiles in a stride that visits inner and edge tiles alike.
            tile = (tile + 7) % (mode * mode);
            // Tiles are numbered down the columns. With a 4x4 grid on 1920x1080, tile 7 is column
            // 1, row 3, of 480x270 tiles, so its centre is at 720, 945.
            const QPointF at((tile / mode) * w + w / 2.0, (tile % mode) * h + h / 2.0);
            QMouseEvent event(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            // sendEvent delivers the press directly. As no events are processed before the check
            // below, the tile must have reached the frame within this call.
            press.append(nanoseconds([&] { QApplication::sendEvent(canvas, &event); }));
            const QPoint centre = at.toPoint();
            if (backingImage(canvas)->pixel(canvas->mapTo(window.get(), centre) * dpr)
                != picture.pixel(centre))
                qFatal("the press did not reach the frame");
        }
        const QString size = QString("%1x%2 grid %3").arg(width).arg(height).arg(mode);
        report("Paint: covered repaint / blit, " + size, median(repaint) / median(blit), 0);
        // Only the 3840 wide picture has a target; the smaller one is shown for information.
        report("Press-to-frame / blit, " + size, median(press) / median(blit),
               width >= 3840 ? 2.0 : 0, QString("blit %1 ms").arg(median(blit) / 1e6, 0, 'f', 2));
    }
}

// Both windows hold the same small picture over and over, so that the length of the list is what
// differs between them. A step that walked the list would show as a ratio far above 1.
void benchNavigation(const QString &dir)
{
    std::printf("Navigation\n");
    const QString path = dir + "/small.png";
    if (!VepraTest::writePicture(
                path, VepraTest::makePicture(QSize(160, 120), VepraTest::Pattern::PhotoLike, 7)))
        qFatal("cannot write %s", qPrintable(path));

    auto few = shownWindow();
    auto many = shownWindow();
    for (int i = 0; i < 5; ++i)
        VepraTest::canvasOf(*few)->addImage(path);
    for (int i = 0; i < 5000; ++i)
        VepraTest::canvasOf(*many)->addImage(path);
    // Looked up once, so that the search for the entry is not part of a step's time.
    QAction *nextFew = action(few.get(), "Next");
    QAction *nextMany = action(many.get(), "Next");
    action(few.get(), "Start")->trigger();
    action(many.get(), "Start")->trigger();
    QCoreApplication::processEvents();

    // Each trigger is timed alone, with no events processed in between, so painting that a step
    // merely posts is left out. The order alternates, so neither side always runs second.
    QList<double> fewTimes, manyTimes;
    for (int rep = 0; rep < 400; ++rep) {
        if (rep % 2) {
            fewTimes.append(nanoseconds([&] { nextFew->trigger(); }));
            manyTimes.append(nanoseconds([&] { nextMany->trigger(); }));
        } else {
            manyTimes.append(nanoseconds([&] { nextMany->trigger(); }));
            fewTimes.append(nanoseconds([&] { nextFew->trigger(); }));
        }
    }
    report("Navigation: one Next among 5000 / among 5", median(manyTimes) / median(fewTimes), 1.1);
}

// Time from starting a program to its "painted" line. The program must flush that line and then
// quit by itself, as FirstPaintReporter makes it do; 30 seconds of silence end the run.
double firstPaint(const QString &program, const QStringList &arguments = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForReadyRead(30000) || !process.readLine().startsWith("painted"))
        qFatal("%s never painted", qPrintable(program));
    // Read before waiting for the exit, so shutting down is not counted.
    const double elapsed = double(timer.nsecsElapsed());
    if (!process.waitForFinished(30000))
        qFatal("%s did not quit", qPrintable(program));
    return elapsed;
}

void benchStartUp()
{
    std::printf("Start-up\n");
    // Both programs are looked for beside this one, so they must be built into the same directory.
    const QString here = QCoreApplication::applicationDirPath();
    const QString vepra = here + "/vepra_firstpaint";
    const QString bare = here + "/bare_firstpaint";
    const QStringList bars = {"--bars"};
    QList<double> vepraTimes, bareTimes, barsTimes;
    // Each entry runs one program and stores its time only when kept is true, so the loop below
    // can turn the order without knowing which list a time belongs to.
    const std::function<void(bool)> runs[] = {[&](bool kept) {
                                                  const double time = firstPaint(vepra);
                                                  if (kept)
                                                      vepraTimes.append(time);
                                              },
                                              [&](bool kept) {
                                                  const double time = firstPaint(bare);
                                                  if (kept)
                                                      bareTimes.append(time);
                                              },
                                              [&](bool kept) {
                                                  const double time = firstPaint(bare, bars);
                                                  if (kept)
                                                      barsTimes.append(time);
                                              }};
    // The first round only brings the programs' files into the page cache; after it the
    // order turns, so that no program always follows the same one.
    for (int rep = -1; rep < 33; ++rep) {
        // Rounds -1 and 0 run 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1. The 33 kept
        // rounds put each program in each place eleven times.
        for (int i = 0; i < 3; ++i)
            runs[(qMax(rep, 0) + i) % 3](rep >= 0);
    }
    report("Start-up: process start to first paint / bare QMainWindow",
           median(vepraTimes) / median(bareTimes), 1.1,
           QString("%1 ms against %2 ms. The bare window draws no text and has no menu bar: the "
                   "first text laid out and drawn (font faces, shaping, glyph cache) and the menu "
                   "bar's extension-button icon, whose reading loads every image-format "
                   "plug-in, make the difference; against a window with the same bars the "
                   "ratio is the next row's")
                   .arg(median(vepraTimes) / 1e6, 0, 'f', 1)
                   .arg(median(bareTimes) / 1e6, 0, 'f', 1));
    report("Start-up: the same / QMainWindow with the same menu and status bars",
           median(vepraTimes) / median(barsTimes), 0,
           QString("%1 ms").arg(median(barsTimes) / 1e6, 0, 'f', 1));
}

void printTable()
{
    std::printf("\n| Measurement | Ratio | Target | Met |\n| --- | ---: | ---: | --- |\n");
    for (const Row &row : rows) {
        // A target of 0 gives a dash here and in the next column.
        const QString target
                = row.target > 0 ? QString("<= %1").arg(row.target, 0, 'f', 2) : QString("-");
        // Compares the full ratio, not the printed one: 1.0204 against 1.02 prints as 1.020 and is
        // still not met.
        const QString met
                = row.target > 0 ? (row.ratio <= row.target ? "met" : "not met") : QString("-");
        std::printf("| %s | %.3f | %s | %s |\n", qPrintable(row.measurement), row.ratio,
                    qPrintable(target), qPrintable(met));
    }
    std::printf("\n");
    // Notes follow the table, as they are too long for a column.
    for (const Row &row : rows) {
        if (!row.note.isEmpty())
            std::printf("%s: %s\n", qPrintable(row.measurement), qPrintable(row.note));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication picks its platform when it is constructed, so this has to come first.
    // backingImage() relies on it too, and the memory child passes through here as well.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VepraTest::dropSizeHintWarnings();
    const QStringList arguments = QCoreApplication::arguments();
    // Program name, flag and two folders make four. The child leaves here, before it would write
    // pictures of its own.
    if (arguments.size() == 4 && arguments.at(1) == "--memory")
        return measureMemory(arguments.at(2), arguments.at(3));

    // Deletes the folder and all the pictures when main returns, after the child processes that
    // read them have finished.
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no temporary directory");
    const QString photos = work.filePath("photos");
    // A folder of its own, so that the warm-up pictures are not imported with the measured ones.
    const QString small = work.filePath("small");
    QDir().mkpath(photos);
    QDir().mkpath(small);
    std::printf("Writing the pictures\n");
    std::fflush(stdout);
    writeFolder(photos);
    VepraTest::writePicture(
            small + "/a.jpg",
            VepraTest::makePicture(QSize(320, 240), VepraTest::Pattern::PhotoLike, 3));
    VepraTest::writePicture(
            small + "/b.png",
            VepraTest::makePicture(QSize(320, 240), VepraTest::Pattern::PhotoLike, 4));

    benchMemory(photos, small);
    // The child's warm-up did nothing for this process, so it is done again here before the timed
    // parts.
    warmUp(small);
    benchImport(photos);
    std::printf("Paint and press\n");
    // The paint and navigation pictures go beside the photos folder, not into it, which keeps the
    // import at eight files.
    benchPaint(work.path(), 1920, 1080);
    benchPaint(work.path(), 3840, 2160);
    benchNavigation(work.path());
    benchStartUp();
    printTable();
    // A missed target shows only in the table; the exit code stays 0.
    return 0;
}
