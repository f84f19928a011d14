#ifndef TIFFLIBRARY_H
#define TIFFLIBRARY_H

#include <QtGlobal>

#include <tiffio.h>

// Libtiff, which the toolkit's TIFF plug-in decodes with, opened on the first TIFF file rather
// than with the program: it brings the libraries of half a dozen codecs of its own. Opening it
// routes its errors and warnings, which it prints on the terminal unless told otherwise and the
// plug-in does not tell it, through the toolkit's message handler, where the reader takes them
// into its report of the picture being decoded.
class TiffLibrary
{
public:
    // Null when libtiff cannot be opened; the plug-in cannot decode then either.
    static const TiffLibrary *instance();

    bool isCodecConfigured(quint16 scheme) const { return m_isCodecConfigured(scheme); }

private:
    TiffLibrary();

    decltype(&TIFFIsCODECConfigured) m_isCodecConfigured = nullptr;
    bool m_complete = false;
};

#endif // TIFFLIBRARY_H
