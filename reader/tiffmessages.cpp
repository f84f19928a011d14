#include "tiffmessages.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <tiffio.h>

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

namespace TiffMessages {

void route()
{
    static std::once_flag routed;
    std::call_once(routed, [] {
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    });
}

} // namespace TiffMessages
