/*
 * Builds feedback settings either without response values or with a new CorrectResponseValues for
 * the owner.
 */
#include "runtime/input/ResponseFeedback.h"

#include "runtime/input/ResponseValues.h"

namespace vortelan {

ResponseFeedback::ResponseFeedback() = default;

ResponseFeedback::ResponseFeedback(Element* owner) : responseValues(new CorrectResponseValues(owner)) {}

ResponseFeedback::~ResponseFeedback() = default;

} // namespace vortelan
