#pragma once

#include "runtime/ExpressionValue.h"

namespace vortelan {

class Element;
class ResponseValues;

// The feedback that a trial shows for certain responses (/responsemessage).
// Seam: the feedback of events comes with the defaults element; these are the fields the response
// parsers fill.
class ResponseFeedback
{
public:
    // The responses that trigger the feedback; made by the trial before the setting is parsed.
    ResponseValues* responseValues = nullptr;
    Element* stimulus = nullptr;
    ExpressionValue duration;
};

} // namespace vortelan
