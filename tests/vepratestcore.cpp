/*
 * Gives the tests scratch folders and settings, memory readings, a guard against hangs and ways to
 * run programs under set conditions. Much of it rests on Linux: process state is read from /proc,
 * and switching users needs setpriv. HangWatchdog shares its flags with its own thread under one
 * mutex. HeldStandardError is used in order: start() with a full pipe, waitUntilHeld(), finish()
 * to drain it, then exitCode() and signal(). asOrdinaryUser() builds on copyForAnyone() and
 * ordinaryUserCommand() to run a test again without root's rights.
 */
#include "vepratestcore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator stands in for the C library's; GCC ships no header declaring this.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace VepraTest {

namespace {

const char sizeHintsWarning[] = "This plugin does not support propagateSizeHints()";

// Where sizeHintsDropper() passes messages on; being set also marks the dropper as installed.
QtMessageHandler previousHandler = nullptr;

void sizeHintsDropper(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != QLatin1String(sizeHintsWarning))
        previousHandler(type, context, message);
}

// A line of /proc/self/status, such as "VmHWM:  1234 kB", in bytes.
qint64 statusBytes(const QByteArray &name)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The colon keeps a name from matching a longer one. For "VmHWM:  1234 kB" the result is
        // 1234 * 1024 = 1263616.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

QColor roundColor(int index)
{
    // Gives thirteen hues, from 0 for index 0 through 27 for index 1 to 332 for index 12. Index 13
    // would give 360, which is past the range fromHsv() takes.
    return QColor::fromHsv(index * 360 / 13, 200, 220);
}

QString readText(const QString &path)
{
    QFile file(path);
    // A file that cannot be read gives the same empty string as an empty file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

void addPhotoRows(const QList<OrientedPhoto> &photos)
{
    QTest::addColumn<OrientedPhoto>("photo");
    for (const OrientedPhoto &photo : photos)
        QTest::newRow(qPrintable(photo.name)) << photo;
}

QStringList entries(const QString &folder)
{
    // Hidden brings in names with a leading dot, and System brings in links that lead nowhere,
    // which QDir would otherwise leave out.
    return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool makeRefusalCases(const QString &folder)
{
    const QDir root(folder);
    // The folders come first because the files go into them, and the chain stops at the first
    // failure. "full" holds only a hidden file, "bare" a file that is no picture, and "empty"
    // nothing.
    return root.mkpath("source") && root.mkpath("full") && root.mkpath("bare")
            && root.mkpath("empty")
            && writePicture(root.filePath("source/photo.jpg"), QSize(300, 200))
            && writeFile(root.filePath("full/.keep"), "kept")
            && writeFile(root.filePath("file"), "a file")
            && writeFile(root.filePath("bare/notes.txt"), "no picture")
            && QFile::link(root.filePath("empty"), root.filePath("link"));
}

void dropSizeHintWarnings()
{
    // A second installation would make the dropper its own previous handler, and the next message
    // would recurse without end.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(sizeHintsDropper);
}

void failOnOtherWarnings()
{
    // The lookahead matches a message that does not begin with the size hint text, so any other
    // warning fails the test. escape() keeps the text's full stops and brackets literal.
    QTest::failOnWarning(QRegularExpression(
            QString("^(?!%1$)").arg(QRegularExpression::escape(sizeHintsWarning))));
}

// Both are read before the body changes the variable. The flag tells a variable set to nothing
// from one not set, so that the destructor can restore either.
ScratchSettings::ScratchSettings()
    : m_previous(qgetenv("XDG_CONFIG_HOME")),
      m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    if (m_directory.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_directory.path()));
}

ScratchSettings::~ScratchSettings()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ScratchFolders::fresh(const QString &name)
{
    // The number rises with each call, so asking twice for "abandon" gives 1-abandon and then
    // 2-abandon.
    QString entry = QString::number(++m_count);
    if (!name.isEmpty())
        entry += '-' + name;
    const QString path = m_root.filePath(entry);
    return QDir().mkpath(path) ? path : QString();
}

bool startInScratch(const QTemporaryDir &root, const ScratchSettings &settings)
{
    if (!root.isValid() || !settings.isValid())
        return false;
    dropSizeHintWarnings();
    return QDir::setCurrent(root.path());
}

qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // Small blocks and those big enough to be mapped on their own.
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

PeakMemory::PeakMemory()
{
    QFile refs("/proc/self/clear_refs");
    // 5 resets the peak to what is resident now.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    // Read after the reset, so that rise() compares the new peak with the memory resident at this
    // point. If the reset was refused, an earlier peak still counts.
    m_start = statusBytes("VmRSS");
}

qint64 PeakMemory::rise() const
{
    return statusBytes("VmHWM") - m_start;
}

qint64 childrenPeakMemory()
{
    struct rusage usage;
    if (::getrusage(RUSAGE_CHILDREN, &usage) != 0)
        return -1;
    // ru_maxrss is in KiB on Linux. For children it is the largest single process already waited
    // for, not a sum.
    return qint64(usage.ru_maxrss) * 1024;
}

bool skipsAllowed()
{
    // A variable that is unset or not a number reads as 0, which allows skips.
    return qEnvironmentVariableIntValue("VEPRA_NO_SKIPS") == 0;
}

UserRun asOrdinaryUser(const std::function<void()> &step)
{
    // Marks the run as nobody, which must not be root's again.
    const char marker[] = "VEPRA_TEST_AS_NOBODY";
    if (::geteuid() != 0) {
        step();
        // The step returns nothing, so its result is taken from Qt Test; a failure earlier in the
        // same test counts as well.
        return QTest::currentTestFailed() ? UserRun::Failed : UserRun::Passed;
    }
    // Without this stop, a switch of user that had no effect would start one run inside another
    // without end.
    if (qEnvironmentVariableIsSet(marker)) {
        qInfo("still root in the run as the user nobody");
        return UserRun::Failed;
    }
    // Root runs this very test again as nobody, in a process of its own: a forked copy of this
    // process could not run the toolkit, whose other threads may hold its locks.
    QStringList command;
    // The copy is removed when copyDir is destroyed, so copyDir has to outlive the run.
    const QTemporaryDir copyDir;
    const QString copy = copyForAnyone(copyDir, QCoreApplication::applicationFilePath());
    if (!ordinaryUserCommand(&command) || copy.isEmpty()) {
        qInfo("cannot prepare a run as the user nobody");
        return UserRun::CannotSwitch;
    }
    // Qt Test takes a single row on its command line as function:tag, so the new process repeats
    // just this row.
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        test += ':' + QString::fromUtf8(QTest::currentDataTag());
    command << copy << test;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Root's runtime directory would draw the toolkit's complaint about its owner.
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert(marker, "1");
    QProcess run;
    // takeFirst() removes setpriv itself and leaves its options, the copy and the test as the
    // arguments.
    run.setProgram(command.takeFirst());
    run.setArguments(command);
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(QDir::rootPath());
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start();
    if (!run.waitForStarted(-1)) {
        qInfo("cannot start %s as the user nobody: %s", qPrintable(copy),
              qPrintable(run.errorString()));
        return UserRun::CannotSwitch;
    }
    run.waitForFinished(-1);
    // The status with which setpriv says that it could not start the suite.
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() >= 126) {
        qInfo("cannot start the suite as the user nobody:\n%s", run.readAll().constData());
        return UserRun::CannotSwitch;
    }
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
        return UserRun::Passed;
    qInfo("as the user nobody:\n%s", run.readAll().constData());
    return UserRun::Failed;
}

// The thread starts inside the initializer list and may be in watch() before the constructor ends,
// so the members it uses must be declared ahead of m_thread in the class.
HangWatchdog::HangWatchdog(int seconds, const QStringList &fifos, const QString &context)
    : m_context(context.toStdString()),
      m_thread([this, seconds, fifos] { watch(seconds, fifos); })
{
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so that the watching thread cannot miss the wake-up between testing
        // the flag and going to sleep.
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void HangWatchdog::setContext(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context = text.toStdString();
}

bool HangWatchdog::hasFired() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fired;
}

bool HangWatchdog::hasFreedReader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freedReader;
}

// Gives up the lock while it waits, so setContext() and the getters can get in. True means that
// the destructor has begun, false that the time ran out.
bool HangWatchdog::waitForFinish(std::chrono::milliseconds time, std::unique_lock<std::mutex> &lock)
{
    return m_done.wait_for(lock, time, [this] { return m_finished; });
}

void HangWatchdog::watch(int seconds, const QStringList &fifos)
{
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (waitForFinish(std::chrono::seconds(seconds), lock))
        return;
    if (!fifos.isEmpty()) {
        // Reached only with FIFOs to free; without them the first timeout leads straight to the
        // abort. With them the abort comes after about twice the seconds given.
        m_fired = true;
        // A reader may open a FIFO more than once; each open blocks until a writer comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            for (const QString &fifo : fifos) {
                // Opening a FIFO for writing without blocking fails while nobody has it open for
                // reading, so a valid descriptor proves there was a reader. Closing it at once
                // gives that reader an end of file.
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_freedReader = true;
                    ::close(fd);
                }
            }
            if (waitForFinish(100ms, lock))
                return;
        } while (std::chrono::steady_clock::now() < deadline);
    }
    std::fprintf(stderr, "watchdog: hung in %s\n", m_context.c_str());
    std::abort();
}

QString copyForAnyone(const QTemporaryDir &directory, const QString &program,
                      const QStringList &companions)
{
    const QFile::Permissions readAndRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // QTemporaryDir gives access to its owner alone, so the folder is opened to the others before
    // anything goes in.
    if (!directory.isValid() || !QFile::setPermissions(directory.path(), readAndRun))
        return QString();
    // The copies lie below the directory as the originals lie below the folder that holds them
    // all.
    QStringList files;
    for (const QString &file : QStringList(program) + companions)
        files.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    QDir top = QFileInfo(files.first()).dir();
    for (const QString &file : std::as_const(files)) {
        // Climbs until no file lies outside. For /b/bin/suite and /b/lib/x.so, top goes from
        // /b/bin to /b, and the copies become bin/suite and lib/x.so.
        while (top.relativeFilePath(file).startsWith(QLatin1String("../")))
            top.cdUp();
    }
    const QDir into(directory.path());
    for (const QString &file : std::as_const(files)) {
        const QString relative = top.relativeFilePath(file);
        QDir folder = into;
        const QStringList names = relative.split('/');
        // Folders are made one at a time so that each gets the permissions; the last name is the
        // file's and is left out.
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            if (!folder.exists(names[i]) && !folder.mkdir(names[i], readAndRun))
                return QString();
            folder.cd(names[i]);
        }
        const QString copy = into.filePath(relative);
        // QFile::copy() does not overwrite, so a file listed twice makes the whole call fail.
        if (!QFile::copy(file, copy) || !QFile::setPermissions(copy, readAndRun))
            return QString();
    }
    return into.filePath(top.relativeFilePath(files.first()));
}

bool ordinaryUserCommand(QStringList *words)
{
    words->clear();
    // An ordinary user needs no prefix, so the list stays empty and the call still succeeds.
    if (::geteuid() != 0)
        return true;
    const struct passwd *nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (!nobody || setpriv.isEmpty())
        return false;
    *words = QStringList{setpriv, QString("--reuid=%1").arg(nobody->pw_uid),
                         QString("--regid=%1").arg(nobody->pw_gid), "--clear-groups", "--"};
    return true;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // A program that does not start, crashes or runs past a minute ends up here, and exitCode
    // keeps the value ProgramRun gives it. Output collected so far is still returned.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
    } else {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool waitUntilIdle(QProcess &process)
{
    // While a process is blocked, this file begins with the number of its system call. The space
    // added to each number below keeps 7 from matching 72.
    const QString calls = QString("/proc/%1/syscall").arg(process.processId());
    const QByteArrayList waits{QByteArray::number(SYS_poll) + ' ',
                               QByteArray::number(SYS_ppoll) + ' '};
    // Seen waiting twice in a row, so that a wait while starting up is not taken for it.
    int seen = 0;
    for (int tries = 0; tries < 6000 && seen < 2; ++tries) {
        QFile file(calls);
        const QByteArray call = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const bool waiting
                = std::any_of(waits.cbegin(), waits.cend(),
                              [&call](const QByteArray &wait) { return call.startsWith(wait); });
        seen = waiting ? seen + 1 : 0;
        // Doubles as the 10 ms pause between looks, which makes a minute in all; a process that
        // has ended is not idle.
        if (process.waitForFinished(10))
            return false;
    }
    return seen == 2;
}

HeldStandardError::HeldStandardError()
    : m_process(std::make_unique<QProcess>())
{
}

HeldStandardError::~HeldStandardError()
{
    for (const int end : m_pipe) {
        if (end >= 0)
            ::close(end);
    }
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

bool HeldStandardError::start(const QString &program, const QStringList &arguments)
{
    // The smallest pipe there is, filled without blocking; the program shares the write end's
    // flags, so it blocks again before the program starts.
    if (::pipe(m_pipe) != 0 || ::fcntl(m_pipe[1], F_SETPIPE_SZ, 4096) < 0
        || ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK) != 0)
        return false;
    const QByteArray filler(4096, '\n');
    ssize_t written = 0;
    // Ends when the full pipe refuses a write. The bytes that went in are counted so that finish()
    // can cut them off again.
    while ((written = ::write(m_pipe[1], filler.constData(), size_t(filler.size()))) > 0)
        m_filler += written;
    if (::fcntl(m_pipe[1], F_SETFL, 0) != 0)
        return false;
    const int writeEnd = m_pipe[1];
    // Runs in the child before the program starts, so the program's standard error is the full
    // pipe and its first write there blocks.
    m_process->setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    m_process->start(program, arguments);
    const bool started = m_process->waitForStarted();
    ::close(m_pipe[1]);
    // Keeps the destructor from closing the number again. The write end had to be closed here, or
    // read() in finish() would wait for ever for the end of the file.
    m_pipe[1] = -1;
    return started;
}

bool HeldStandardError::waitUntilHeld()
{
    const QString calls = QString("/proc/%1/syscall").arg(m_process->processId());
    // The call's arguments follow its number in hexadecimal, so this matches a write() to
    // descriptor 2, standard error.
    const QByteArray blocked = QByteArray::number(SYS_write) + " 0x2 ";
    for (int tries = 0; tries < 6000; ++tries) {
        QFile file(calls);
        if (file.open(QIODevice::ReadOnly) && file.readAll().startsWith(blocked))
            return true;
        if (m_process->waitForFinished(10))
            return false;
    }
    return false;
}

qint64 HeldStandardError::processId() const
{
    return m_process->processId();
}

bool HeldStandardError::finish()
{
    char buffer[4096];
    ssize_t count = 0;
    // Draining the pipe lets the held program go on, so it comes before the wait for its end. An
    // interrupted read is tried again and adds nothing.
    while ((count = ::read(m_pipe[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        m_errors.append(buffer, count > 0 ? count : 0);
    // The filler went in before the program started, so it is at the front.
    m_errors.remove(0, m_filler);
    return m_process->waitForFinished(60000);
}

int HeldStandardError::exitCode() const
{
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

int HeldStandardError::signal() const
{
    // After a crash on Unix, QProcess gives the signal's number as the exit code. A program killed
    // by signal 9 thus has 9 here and -1 from exitCode().
    return m_process->exitStatus() == QProcess::CrashExit ? m_process->exitCode() : 0;
}

} // namespace VepraTest
