#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSize>
#include <QString>
#include <QStringList>

// What the host asked for: the sources in their order, the folder to make, and the room or the
// screen to prepare for, when given. The arguments come as FileName::decoded() makes them, so
// that each name turns back into the bytes the host gave.
class CommandLine
{
public:
    enum class Outcome { Run, Help, Version, Error };

    // A room larger than any screen's on either side is a typing error, and its pictures would
    // take gigabytes each.
    static constexpr int largestSide = 16384;
    // Megabytes: less would not hold the smallest photo.
    static constexpr int leastMemory = 16;

    CommandLine();

    Outcome parse(const QStringList &arguments);

    QString errorText() const { return m_error; }
    QString helpText() const { return m_parser.helpText(); }
    QStringList sources() const { return m_sources; }
    QString target() const { return m_target; }
    // Invalid when the room is to be measured on the screen.
    QSize size() const { return m_size; }
    // The connected screen to measure on; empty for the one the game opens on.
    QString screenName() const { return m_screenName; }
    // A screen that is not here; invalid unless given.
    QSize screenSize() const { return m_screenSize; }
    bool enlarge() const { return m_parser.isSet(m_enlargeOption); }
    // The memory budget in bytes; 0 for the machine's.
    qint64 memory() const { return m_memory; }
    bool continuing() const { return m_parser.isSet(m_continueOption); }
    bool answerSheet() const { return !m_parser.isSet(m_noAnswerSheetOption); }
    // The sources go into the window, which asks for the rest.
    bool window() const { return m_parser.isSet(m_windowOption); }

    // WIDTHxHEIGHT in pixels; invalid when malformed.
    static QSize parseSize(const QString &text);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_sizeOption;
    QCommandLineOption m_screenOption;
    QCommandLineOption m_enlargeOption;
    QCommandLineOption m_memoryOption;
    QCommandLineOption m_continueOption;
    QCommandLineOption m_noAnswerSheetOption;
    QCommandLineOption m_windowOption;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QString m_error;
    QStringList m_sources;
    QString m_target;
    QSize m_size;
    QString m_screenName;
    QSize m_screenSize;
    qint64 m_memory = 0;
};

#endif // COMMANDLINE_H
