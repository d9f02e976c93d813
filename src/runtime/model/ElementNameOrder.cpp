/*
 * Orders a vector of NamedElement in place by comparing only the stored lower field.
 */
#include "runtime/model/ElementNameOrder.h"

#include <algorithm>

namespace vortelan {

void sortByName(std::vector<NamedElement>& elements)
{
    std::sort(elements.begin(), elements.end(),
              [](const NamedElement& a, const NamedElement& b) { return a.lower < b.lower; });
}

} // namespace vortelan
