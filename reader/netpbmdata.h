#ifndef NETPBMDATA_H
#define NETPBMDATA_H

#include <QByteArrayView>

// The pixels of a PBM, PGM or PPM file, counted against its header without decoding them.
namespace NetpbmData {

// Whether the file holds every sample its header declares: raw data of that many bytes, or
// that many numbers written as text.
bool isWhole(QByteArrayView netpbm);

} // namespace NetpbmData

#endif // NETPBMDATA_H
