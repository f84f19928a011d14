#ifndef WHOLENESS_H
#define WHOLENESS_H

#include <QByteArray>

// Whether a file holds all that its header declares, told before it is decoded: a copy that
// did not finish leaves a file that most of the toolkit's readers decode as far as it goes,
// without a word.
namespace Wholeness {

// For the formats the toolkit's readers take, by their names; true where there is nothing to
// tell, as for a file whose header is damage its decoder judges.
bool isWhole(const QByteArray &bytes, const QByteArray &format);

} // namespace Wholeness

#endif // WHOLENESS_H
