#include "tifflibrary.h"

#include <QByteArray>
#include <QLibrary>

#include <cstdarg>
#include <cstdio>

namespace {

// The plug-in opens every file under this name, which tells a host nothing.
constexpr char pluginFileName[] = "foo: ";

// The function of libtiff's that speaks is left out: it is no word of the picture's.
QByteArray text(const char *format, va_list arguments)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    QByteArray message(buffer);
    if (message.startsWith(pluginFileName))
        message.remove(0, sizeof pluginFileName - 1);
    return message;
}

void error(const char *, const char *format, va_list arguments)
{
    qWarning("%s", text(format, arguments).constData());
}

// A warning says nothing against the pixels: most are of tags libtiff does not know, which
// cameras write.
void warning(const char *, const char *format, va_list arguments)
{
    qInfo("%s", text(format, arguments).constData());
}

} // namespace

TiffLibrary::TiffLibrary()
{
    // By the name its package installs, as the plug-in linked to it finds it: the same library,
    // whose handlers are the whole process's. A library once loaded stays, whatever becomes of
    // its QLibrary.
    QLibrary library(QStringLiteral("tiff"), 6);
    const auto setErrorHandler = reinterpret_cast<decltype(&TIFFSetErrorHandler)>(
            library.resolve("TIFFSetErrorHandler"));
    const auto setWarningHandler = reinterpret_cast<decltype(&TIFFSetWarningHandler)>(
            library.resolve("TIFFSetWarningHandler"));
    m_isCodecConfigured = reinterpret_cast<decltype(&TIFFIsCODECConfigured)>(
            library.resolve("TIFFIsCODECConfigured"));
    m_complete = setErrorHandler && setWarningHandler && m_isCodecConfigured;
    if (m_complete) {
        setErrorHandler(error);
        setWarningHandler(warning);
    }
}

const TiffLibrary *TiffLibrary::instance()
{
    static const TiffLibrary library;
    return library.m_complete ? &library : nullptr;
}
