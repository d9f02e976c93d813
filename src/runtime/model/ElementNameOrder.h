#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vortelan {

class Element;

// An element with its lower-cased name, for sorting by name.
struct NamedElement
{
    QString lower;
    Element* element = nullptr;
    // Worked out by sortByName.
    std::uint64_t head = 0;
};

// Sorts into the order QString's operator< gives the names. Sorted names share long beginnings
// ("response.trial_t804_response"), so each is given the four code units after the part all of them
// share, packed so that comparing the numbers orders as comparing the texts would; only equal numbers
// compare the texts. Entries of equal names keep no particular order.
void sortByName(std::vector<NamedElement>& elements);

} // namespace vortelan
