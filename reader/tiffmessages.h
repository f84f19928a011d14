#ifndef TIFFMESSAGES_H
#define TIFFMESSAGES_H

// Libtiff prints its errors and warnings on the terminal unless told otherwise, and the
// toolkit's TIFF plug-in does not tell it: these send them through the toolkit's message
// handler instead, where the reader takes them into its report of the picture being decoded.
namespace TiffMessages {

// Once for the whole process: libtiff's handlers are the process's.
void route();

} // namespace TiffMessages

#endif // TIFFMESSAGES_H
