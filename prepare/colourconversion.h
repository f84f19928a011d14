#ifndef COLOURCONVERSION_H
#define COLOURCONVERSION_H

class QColorSpace;
class QImage;

// Gives the picture the colours of sRGB, in which the game shows every picture and takes a
// picture without a profile to be, converted from the profile it was read with. The picture
// is left without a profile, as sRGB needs none: one that the toolkit cannot read, which it
// keeps only to be written again, leaves the values as they are, as no profile does.
void convertToSrgb(QImage &picture);
// Whether a picture read with this profile has sRGB's colours as it is.
bool hasSrgbColours(const QColorSpace &profile);

#endif // COLOURCONVERSION_H
