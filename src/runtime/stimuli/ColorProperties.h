#pragma once

#include "runtime/model/KeywordTables.h"

namespace vortelan {

class ColorValue;
class ExpressionValue;

// A colour property of an element with its three channel properties ("screencolor",
// "screencolorred", "screencolorgreen", "screencolorblue"), which every element reads and writes
// alike: the whole colour as a colour value, each channel as its number. get and set answer 1 done,
// 0 failed, -1 for another property.
struct ColorProperties
{
    int whole;
    int red;
    int green;
    int blue;

    int get(const ColorValue& colour, int propertyId, ExpressionValue& out) const;
    int set(ColorValue& colour, int propertyId, const ExpressionValue& value) const;
};

constexpr ColorProperties fillColorProperties{PropertyId::color, PropertyId::colorred, PropertyId::colorgreen,
                                              PropertyId::colorblue};
constexpr ColorProperties textColorProperties{PropertyId::textcolor, PropertyId::textcolorred,
                                              PropertyId::textcolorgreen, PropertyId::textcolorblue};
constexpr ColorProperties textBackgroundColorProperties{PropertyId::textbgcolor, PropertyId::textbgcolorred,
                                                        PropertyId::textbgcolorgreen, PropertyId::textbgcolorblue};
constexpr ColorProperties eraseColorProperties{PropertyId::erasecolor, PropertyId::erasecolorred,
                                               PropertyId::erasecolorgreen, PropertyId::erasecolorblue};
constexpr ColorProperties screenColorProperties{PropertyId::screencolor, PropertyId::screencolorred,
                                                PropertyId::screencolorgreen, PropertyId::screencolorblue};

} // namespace vortelan
