#include "colourconversion.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>

#include <cstdlib>

namespace {

// The levels of each channel at which a conversion is sampled: a profile's curves and
// matrix run smoothly between them.
constexpr int sampledLevels = 9;

// Whether the conversion moves no colour by more than a level in 255, as from a profile
// of sRGB itself that the toolkit does not name, such as one whose curves are tables.
bool keepsColours(const QColorTransform &conversion)
{
    const auto near = [](int converted, int value) { return std::abs(converted - value) <= 1; };
    for (int r = 0; r < sampledLevels; ++r) {
        for (int g = 0; g < sampledLevels; ++g) {
            for (int b = 0; b < sampledLevels; ++b) {
                const QRgb colour
                        = qRgb(r * 255 / (sampledLevels - 1), g * 255 / (sampledLevels - 1),
                               b * 255 / (sampledLevels - 1));
                const QRgb converted = conversion.map(colour);
                if (!near(qRed(converted), qRed(colour)) || !near(qGreen(converted), qGreen(colour))
                    || !near(qBlue(converted), qBlue(colour)))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

void convertToSrgb(QImage &picture)
{
    // Converted rather than given the transform: from Qt 6.8 on, a grey or CMYK picture takes
    // another layout to hold sRGB's colours, which only the conversion gives it.
    if (!hasSrgbColours(picture.colorSpace()))
        picture.convertToColorSpace(QColorSpace::SRgb);
    picture.setColorSpace(QColorSpace());
}

bool hasSrgbColours(const QColorSpace &profile)
{
    return !profile.isValid() || profile == QColorSpace::SRgb
            || keepsColours(profile.transformationToColorSpace(QColorSpace::SRgb));
}
