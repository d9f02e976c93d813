/*
 * Builds a parameters element as a Values of that element type.
 */
#include "runtime/Parameters.h"

#include "runtime/KeywordTables.h"

namespace vortelan {

Parameters::Parameters() : Values(ElementType::parameters) {}

Parameters::~Parameters() = default;

} // namespace vortelan
