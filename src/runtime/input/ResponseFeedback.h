#pragma once

#include "runtime/model/ExpressionValue.h"

#include <cstdint>

namespace vortelan {

class Element;
class ResponseValues;

// The feedback an event shows after a response (/correctmessage, /errormessage, /responsemessage): the
// stimulus, how long it shows, and the responses it applies to. The defaults element and every event
// hold one for correct and one for error feedback.
class ResponseFeedback
{
public:
    // Without response values: the maker gives them (a /responsemessage entry parses its own).
    ResponseFeedback();
    // With a new CorrectResponseValues made for owner.
    explicit ResponseFeedback(Element* owner);
    virtual ~ResponseFeedback();

    // -1 not set, 0 off, 1 on.
    std::int32_t enabled = -1;
    Element* stimulus = nullptr;
    // The Script owns every value set.
    ResponseValues* responseValues = nullptr;
    // A number, an extent, or a property or selector read when the feedback is shown.
    ExpressionValue duration{0};
};

} // namespace vortelan
