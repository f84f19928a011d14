/*
 * Turns the program's arguments into checked settings that the accessors hand out. The constructor
 * declares the options to the toolkit's parser; parse() then runs it and checks the values in
 * turn, stopping at the first error with its text in m_error. Settings are stored as their checks
 * pass, so they make a complete set only after Outcome::Run. Plain flags are not copied but asked
 * of the parser, which must have parsed before they are read.
 */
#include "commandline.h"

#include "filename.h"
#include "picturefit.h"

#include <QRegularExpression>

CommandLine::CommandLine()
    : m_sizeOption("size",
                   "The largest canvas exactly, for example 1600x900, instead of the room the "
                   "game's window has on a screen.",
                   "WIDTHxHEIGHT"),
      m_screenOption("screen",
                     "The screen to prepare for: a connected one by its name, or one that is not "
                     "here by its resolution, for example 1920x1080. Without it, the screen the "
                     "game opens on.",
                     "NAME|WIDTHxHEIGHT"),
      m_enlargeOption("enlarge", "Enlarge pictures smaller than the room to fill it."),
      m_memoryOption("memory",
                     "The most memory, in megabytes, that the pictures being prepared may take "
                     "together. Without it, a quarter of the machine's memory, and at most what "
                     "its cores need.",
                     "MEGABYTES"),
      m_continueOption("continue",
                       "Finish a round that was cut short: prepare only the pictures missing "
                       "from TARGET, keeping those there."),
      m_noAnswerSheetOption("no-answer-sheet",
                            "Leave out the answer sheet, Answers.pdf, that otherwise lists the "
                            "round's pictures by their numbers in the game and their names."),
      m_windowOption("window",
                     "Opens a window to choose the sources, the round's folder and the screen; "
                     "the sources given here are in it already."),
      // The toolkit's help option would also offer the toolkit's options, which this program
      // does not take.
      m_helpOption(QStringList{"h", "help"}, "Displays this help."),
      m_versionOption(QStringList{"v", "version"}, "Displays version information.")
{
    m_parser.setApplicationDescription(
            "Turns pictures into a round for Vepra: each one upright, fitted to the screen and "
            "trimmed so that every grid divides it, numbered in the order of the sources. A "
            "folder gives its pictures, then those of each subfolder, folder by folder, each "
            "in the natural order of the names; hidden files and folders are left out.");
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    m_parser.addOption(m_sizeOption);
    m_parser.addOption(m_screenOption);
    m_parser.addOption(m_enlargeOption);
    m_parser.addOption(m_memoryOption);
    m_parser.addOption(m_continueOption);
    m_parser.addOption(m_noAnswerSheetOption);
    m_parser.addOption(m_windowOption);
    // The parser uses these two names for the help text only; how many arguments there must be is
    // checked in parse().
    m_parser.addPositionalArgument("SOURCE", "A picture file, or a folder of pictures.",
                                   "SOURCE...");
    m_parser.addPositionalArgument("TARGET", "A new or empty folder for the round.");
}

CommandLine::Outcome CommandLine::parse(const QStringList &arguments)
{
    // An option the parser does not know ends here, even beside --help.
    if (!m_parser.parse(arguments)) {
        m_error = FileName::printable(m_parser.errorText());
        return Outcome::Error;
    }
    // Help and version come before the values are checked, so that --help answers even beside a
    // malformed --size.
    if (m_parser.isSet(m_helpOption))
        return Outcome::Help;
    if (m_parser.isSet(m_versionOption))
        return Outcome::Version;

    if (m_parser.isSet(m_sizeOption)) {
        const QString text = FileName::printable(m_parser.value(m_sizeOption));
        m_size = parseSize(text);
        if (!m_size.isValid()) {
            m_error = QString("--size takes WIDTHxHEIGHT in pixels, such as 1920x1040, not '%1'")
                              .arg(text);
            return Outcome::Error;
        }
        // Comes after the check for a malformed size, so that the message about smallness is given
        // only for a size that could be read.
        if (!PictureFit::holdsGrid(m_size)) {
            m_error = QString("--size %1 is too small: the room must be at least %2x%2 pixels")
                              .arg(text, QString::number(PictureFit::step));
            return Outcome::Error;
        }
        // Either side alone is enough to refuse: 16384x900 passes, 16385x900 does not.
        if (m_size.width() > largestSide || m_size.height() > largestSide) {
            m_error = QString("--size %1 is too large: the room is at most %2x%2 pixels")
                              .arg(text, QString::number(largestSide));
            return Outcome::Error;
        }
    }

    if (m_parser.isSet(m_screenOption)) {
        if (m_parser.isSet(m_sizeOption)) {
            m_error = "give either --size for the canvas or --screen for the screen, not both";
            return Outcome::Error;
        }
        // Kept as given, not made printable, because it may become the screen's name, which has to
        // match exactly. The messages below quote it only when it consists of digits and x.
        const QString text = m_parser.value(m_screenOption);
        // Screens are named by letters; digits and x alone are a resolution.
        static const QRegularExpression resolution("^[0-9x]*$");
        // The pattern is looser than a resolution on purpose: 1920 or 1920x is refused as a
        // malformed resolution rather than looked for as a screen's name. Empty text matches too,
        // and is refused the same way.
        if (resolution.match(text).hasMatch()) {
            m_screenSize = parseSize(text);
            // A size with a side of zero, such as 0x1080, counts as valid to QSize, so emptiness
            // is asked for as well.
            if (!m_screenSize.isValid() || m_screenSize.isEmpty()) {
                m_error = QString("--screen takes the name of a screen or WIDTHxHEIGHT in "
                                  "pixels, such as 1920x1080, not '%1'")
                                  .arg(text);
                return Outcome::Error;
            }
            if (m_screenSize.width() > largestSide || m_screenSize.height() > largestSide) {
                m_error = QString("--screen %1 is too large: a screen is at most %2x%2 pixels")
                                  .arg(text, QString::number(largestSide));
                return Outcome::Error;
            }
        } else {
            m_screenName = text;
        }
    }

    if (m_parser.isSet(m_memoryOption)) {
        const QString text = FileName::printable(m_parser.value(m_memoryOption));
        static const QRegularExpression number("^[0-9]{1,7}$");
        // At most seven digits always fit an int. Other text, such as -5, 2G or an eight-digit
        // number, becomes 0 and fails the least amount below with the same message.
        const int megabytes = number.match(text).hasMatch() ? text.toInt() : 0;
        if (megabytes < leastMemory) {
            m_error = QString("--memory takes a number of megabytes, at least %1, not '%2'")
                              .arg(QString::number(leastMemory), text);
            return Outcome::Error;
        }
        // Widened before the shift, which multiplies by 1048576: from 2048 megabytes on, the bytes
        // would overflow an int. 16 becomes 16777216.
        m_memory = qint64(megabytes) << 20;
    }

    QStringList positional = m_parser.positionalArguments();
    // With the window every positional argument is a source, the last one too, and there may be
    // none; the target stays empty. Options that the window asks for itself are refused rather
    // than ignored.
    if (window()) {
        if (m_parser.isSet(m_sizeOption) || m_parser.isSet(m_screenOption) || continuing()) {
            m_error = "--window asks for the screen and the round's folder in the window; leave "
                      "out --size, --screen and --continue";
            return Outcome::Error;
        }
        m_sources = positional;
        return Outcome::Run;
    }
    if (positional.size() < 2) {
        m_error = "name at least one picture or folder and then the folder for the round";
        return Outcome::Error;
    }
    // Taking the last argument off leaves the sources in the order given: a.jpg, b, round gives
    // the target round and the sources a.jpg and b.
    m_target = positional.takeLast();
    m_sources = positional;
    return Outcome::Run;
}

QSize CommandLine::parseSize(const QString &text)
{
    static const QRegularExpression pattern("^([0-9]+)x([0-9]+)$");
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    bool widthOk = false;
    bool heightOk = false;
    // The pattern does not limit the digits, so a number too large for an int still matches; toInt
    // then reports failure, and 99999999999x900 gives an invalid size instead of one with a side
    // of 0.
    const QSize size(match.captured(1).toInt(&widthOk), match.captured(2).toInt(&heightOk));
    return widthOk && heightOk ? size : QSize();
}
