#ifndef VEPRATESTCORE_H
#define VEPRATESTCORE_H

#include "fixtures.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QProcess;

// What the suites share that needs no widgets: files and folders of their own, warnings,
// memory, watchdogs, runs as an ordinary user and of other programs. The suites of the
// companion's engine link these alone.
namespace VepraTest {

// A colour for each of up to 13 pictures of a round, far enough from the others to tell them
// apart after JPEG.
QColor roundColor(int index);
// The whole text of a file, or an empty text when it cannot be read.
QString readText(const QString &path);
// The names of everything in the folder, hidden ones too, in the order of the names.
QStringList entries(const QString &folder);
// A data row named after each photo, in the column "photo".
void addPhotoRows(const QList<OrientedPhoto> &photos);
// What a round is refused for, made in the folder: source holds a photo, full a hidden file,
// bare no picture, file is a file and link a symbolic link to the empty folder empty.
bool makeRefusalCases(const QString &folder);

// The offscreen platform warns each time a window's size limits change, because it cannot
// pass them on; that says nothing about the program.
void dropSizeHintWarnings();
// Fails the current test on any warning but that one.
void failOnOtherWarnings();

// The file dialogs keep their state in the user's settings; while this lives they keep it in
// a scratch directory instead.
class ScratchSettings
{
public:
    ScratchSettings();
    ~ScratchSettings();

    bool isValid() const { return m_directory.isValid(); }

private:
    QTemporaryDir m_directory;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// A scratch directory that gives each test row a new, empty folder of its own.
class ScratchFolders
{
public:
    bool isValid() const { return m_root.isValid(); }
    // The name, if given, says what the folder is for; empty if it cannot be made.
    QString fresh(const QString &name = QString());

private:
    QTemporaryDir m_root;
    int m_count = 0;
};

// The start of a suite that fits the window thousands of times among files of its own: makes
// the scratch directory the current one and drops the warning on each fit; false if the
// directory or the settings are missing.
bool startInScratch(const QTemporaryDir &root, const ScratchSettings &settings);

// Bytes the process has allocated and not freed, as its allocator counts them.
qint64 heapInUse();

// How far the memory the process holds rose at its highest while this lived, in bytes: the
// kernel's peak of resident memory, which this resets, less what was resident then. Catches
// what a step allocated and freed again, which heapInUse() afterwards cannot.
class PeakMemory
{
public:
    PeakMemory();

    qint64 rise() const;

private:
    qint64 m_start;
};

// The most memory any child process that has ended held at its highest, in bytes.
qint64 childrenPeakMemory();

// Whether a test may skip for want of something this machine lacks; where every tool must be
// there (VEPRA_NO_SKIPS=1, as CI has it), such a skip is a failure.
bool skipsAllowed();
// Skips the rest of the test with the reason, or fails it where skips are not allowed.
#define VEPRA_SKIP(reason)                                                                         \
    do {                                                                                           \
        if (VepraTest::skipsAllowed())                                                             \
            QSKIP(reason);                                                                         \
        QFAIL(reason);                                                                             \
    } while (false)

// What came of a step run as an ordinary user.
enum class UserRun { Passed, Failed, CannotSwitch };
// Root opens any file whatever its permissions. For root this runs the current test again, in
// a process of its own as the user nobody, and prints that run's output when it fails; anyone
// else runs the step right here.
UserRun asOrdinaryUser(const std::function<void()> &step);

// A step blocked in the GUI thread cannot be failed from inside it: after the given time this
// keeps opening the write end of each FIFO, so that a reader blocked on one sees end of file,
// and notes that it had to; if the step is still stuck as long again (or there are no FIFOs
// to free it), it aborts the process, saying what was going on.
class HangWatchdog
{
public:
    // The context names the step in the message; setContext() renames it as steps go by.
    explicit HangWatchdog(int seconds, const QStringList &fifos = {},
                          const QString &context = QStringLiteral("setup"));
    ~HangWatchdog();

    void setContext(const QString &text);
    bool hasFired() const;
    // Whether a write end could be opened: only a reader holding the FIFO open lets it, so
    // this proves that the program opened one.
    bool hasFreedReader() const;

private:
    void watch(int seconds, const QStringList &fifos);
    bool waitForFinish(std::chrono::milliseconds time, std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    bool m_freedReader = false;
    std::string m_context;
    std::thread m_thread;
};

// The words that run a program as an ordinary user, in a process of its own: none for an
// ordinary user already, and for root setpriv switching to the user nobody. False when root
// cannot switch.
bool ordinaryUserCommand(QStringList *words);

// A copy of the program in the directory, which anyone may read and run, for runs as another
// user where the build lies in a folder only its owner may enter (as root's home is); an empty
// text when it cannot be made. The files it loads from places relative to its own, the
// companions, are copied along to the same places relative to the copy.
QString copyForAnyone(const QTemporaryDir &directory, const QString &program,
                      const QStringList &companions = {});

// What came of a program run to its end.
struct ProgramRun
{
    // -1 when a signal ended it or it did not end within a minute.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the program to its end, killing it if it has not ended within a minute.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment
                      = QProcessEnvironment::systemEnvironment());

// Waits until the program's main thread waits for events, as a program does once it has shown
// its window; false if it ended first or did not get there within a minute.
bool waitUntilIdle(QProcess &process);

// Runs a program whose standard error is a pipe held full, so that the program stops at its
// first write there until it is let go: a moment that a test can act at.
class HeldStandardError
{
public:
    HeldStandardError();
    ~HeldStandardError();

    // False if the pipe could not be made or the program did not start.
    bool start(const QString &program, const QStringList &arguments);
    // Waits until the program's main thread is blocked writing to standard error; false if it
    // ended first or did not get there within a minute.
    bool waitUntilHeld();
    qint64 processId() const;
    // Lets it go on and waits for its end; false if it did not end within a minute.
    bool finish();

    // All it wrote to standard error.
    QString errors() const { return QString::fromUtf8(m_errors); }
    // The exit status, or -1 when a signal ended it.
    int exitCode() const;
    // The signal that ended it, or 0.
    int signal() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_pipe[2] = {-1, -1};
    qint64 m_filler = 0;
    QByteArray m_errors;
};

} // namespace VepraTest

#endif // VEPRATESTCORE_H
