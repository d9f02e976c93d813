#pragma once

#include <QString>

#include <vector>

namespace vortelan {

class Element;

// An element with its lower-cased name, for sorting by name.
struct NamedElement
{
    QString lower;
    Element* element = nullptr;
};

// Sorts into the order QString's operator< gives the names; each name is lower-cased once beforehand,
// not at every comparison. Entries of equal names keep no particular order.
void sortByName(std::vector<NamedElement>& elements);

} // namespace vortelan
