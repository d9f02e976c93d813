/*
 * Maps a property id to a whole colour or one of its channels and reads or writes it there. An id
 * outside the four gives -1, which lets callers such as ClearScreen and Clock pass the property on
 * to their base class.
 */
#include "runtime/stimuli/ColorProperties.h"

#include "runtime/model/ColorValue.h"
#include "runtime/model/ExpressionValue.h"

namespace vortelan {

int ColorProperties::get(const ColorValue& colour, int propertyId, ExpressionValue& out) const
{
    if (propertyId == whole) {
        out.setColor(colour);
        return 1;
    }
    // Picks the reader by id; null means the id is not one of this set. The reader's bool becomes
    // the 1 or 0 of the answer.
    bool (ColorValue::*read)(ExpressionValue&) const = propertyId == red     ? &ColorValue::getRed
                                                       : propertyId == green ? &ColorValue::getGreen
                                                       : propertyId == blue  ? &ColorValue::getBlue
                                                                             : nullptr;
    return read ? (colour.*read)(out) : -1;
}

int ColorProperties::set(ColorValue& colour, int propertyId, const ExpressionValue& value) const
{
    if (propertyId == whole) {
        // Converted apart first, so that a value that is no colour leaves the old one untouched.
        ColorValue converted;
        if (!value.toColor(converted))
            return 0;
        colour.assign(converted);
        return 1;
    }
    bool (ColorValue::*write)(const ExpressionValue&) = propertyId == red     ? &ColorValue::setRed
                                                        : propertyId == green ? &ColorValue::setGreen
                                                        : propertyId == blue  ? &ColorValue::setBlue
                                                                              : nullptr;
    // A channel write that fails gives 0, not -1, so the caller does not try its base class.
    return write ? (colour.*write)(value) : -1;
}

} // namespace vortelan
