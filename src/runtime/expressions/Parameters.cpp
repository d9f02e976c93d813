/*
 * Builds the parameters element, a Values in all but its type.
 */
#include "runtime/expressions/Parameters.h"

#include "runtime/model/KeywordTables.h"

namespace vortelan {

Parameters::Parameters() : Values(ElementType::parameters) {}

Parameters::~Parameters() = default;

} // namespace vortelan
