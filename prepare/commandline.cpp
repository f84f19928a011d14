#include "commandline.h"

#include "picturefit.h"

#include <QRegularExpression>

CommandLine::CommandLine()
    : m_sizeOption("size",
                   "The largest canvas, for example 1920x1040, instead of the room the game's "
                   "window has on the primary screen.",
                   "WIDTHxHEIGHT"),
      m_enlargeOption("enlarge", "Enlarge pictures smaller than the room to fill it."),
      // The toolkit's help option would also offer the toolkit's options, which this program
      // does not take.
      m_helpOption(QStringList{"h", "help"}, "Displays this help."),
      m_versionOption(QStringList{"v", "version"}, "Displays version information.")
{
    m_parser.setApplicationDescription(
            "Turns pictures into a round for Vepra: each one upright, fitted to the screen and "
            "trimmed so that every grid divides it, numbered in the order of the sources.");
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    m_parser.addOption(m_sizeOption);
    m_parser.addOption(m_enlargeOption);
    m_parser.addPositionalArgument("SOURCE", "A picture file, or a folder of pictures.",
                                   "SOURCE...");
    m_parser.addPositionalArgument("TARGET", "A new or empty folder for the round.");
}

CommandLine::Outcome CommandLine::parse(const QStringList &arguments)
{
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Outcome::Error;
    }
    if (m_parser.isSet(m_helpOption))
        return Outcome::Help;
    if (m_parser.isSet(m_versionOption))
        return Outcome::Version;

    if (m_parser.isSet(m_sizeOption)) {
        const QString text = m_parser.value(m_sizeOption);
        m_size = parseSize(text);
        if (!m_size.isValid()) {
            m_error = QString("--size takes WIDTHxHEIGHT in pixels, such as 1920x1040, not '%1'")
                              .arg(text);
            return Outcome::Error;
        }
        if (!PictureFit::holdsGrid(m_size)) {
            m_error = QString("--size %1 is too small: the room must be at least %2x%2 pixels")
                              .arg(text)
                              .arg(PictureFit::step);
            return Outcome::Error;
        }
    }

    QStringList positional = m_parser.positionalArguments();
    if (positional.size() < 2) {
        m_error = "name at least one picture or folder and then the folder for the round";
        return Outcome::Error;
    }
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
    const QSize size(match.captured(1).toInt(&widthOk), match.captured(2).toInt(&heightOk));
    return widthOk && heightOk ? size : QSize();
}
