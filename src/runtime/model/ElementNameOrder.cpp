#include "runtime/model/ElementNameOrder.h"

#include <algorithm>

namespace vortelan {

void sortByName(std::vector<NamedElement>& elements)
{
    if (elements.size() < 2)
        return;
    int shared = elements.front().lower.size();
    const QChar* first = elements.front().lower.constData();
    for (const NamedElement& entry : elements) {
        const QChar* text = entry.lower.constData();
        const int limit = std::min(shared, int(entry.lower.size()));
        int common = 0;
        while (common < limit && text[common] == first[common])
            ++common;
        shared = common;
    }
    for (NamedElement& entry : elements) {
        // A missing unit counts as 0, below every unit: a shorter name sorts before the longer ones it
        // begins, as in the text order. A name holding a 0 unit ties with it and is told apart by text.
        std::uint64_t head = 0;
        for (int i = shared; i < shared + 4; ++i)
            head = (head << 16) | (i < entry.lower.size() ? entry.lower.at(i).unicode() : 0u);
        entry.head = head;
    }
    std::sort(elements.begin(), elements.end(), [](const NamedElement& a, const NamedElement& b) {
        return a.head != b.head ? a.head < b.head : a.lower < b.lower;
    });
}

} // namespace vortelan
