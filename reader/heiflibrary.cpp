#include "heiflibrary.h"

#include <QLibrary>

HeifLibrary::HeifLibrary()
{
    // By the name its package installs, as a program linked to it would find it. A library
    // once loaded stays, whatever becomes of its QLibrary.
    QLibrary library(QStringLiteral("heif"), 1);
    m_complete = library.load();
#define VEPRA_HEIF_RESOLVE(name)                                                                   \
    name = reinterpret_cast<decltype(name)>(library.resolve("heif_" #name));                       \
    m_complete = m_complete && name;
    VEPRA_HEIF_CALLS(VEPRA_HEIF_RESOLVE)
#undef VEPRA_HEIF_RESOLVE
}

const HeifLibrary *HeifLibrary::instance()
{
    static const HeifLibrary library;
    return library.m_complete ? &library : nullptr;
}
