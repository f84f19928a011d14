#include "colourconversion.h"

#include <QColorSpace>
#include <QImage>

void convertToSrgb(QImage &picture)
{
    const QColorSpace profile = picture.colorSpace();
    if (profile.isValid() && profile != QColorSpace::SRgb)
        picture.convertToColorSpace(QColorSpace::SRgb);
    picture.setColorSpace(QColorSpace());
}
