#pragma once

#include <QList>

#include <cstdint>

namespace vortelan {

class Element;
class Script;

// The items of one event-list position: the elements an event draws from there, by a selection mode.
// One set may stand at several positions (a range such as 1-10 shares one pool). Every set enters the
// current Script's set list, which owns it for the Script's lifetime.
class VTSet
{
public:
    VTSet();
    virtual ~VTSet();

    VTSet(const VTSet&) = delete;
    VTSet& operator=(const VTSet&) = delete;

    virtual void addItem(Element* element);
    // Used when two entries of one event list define the same position.
    void appendItems(const VTSet& other);

    // Index into selectionModeNames; 17 ("selector") draws from the list element in selector.
    std::int32_t selectionMode = 0;
    Element* selector = nullptr;
    // In the order the script names them; not owned.
    QList<Element*> items;
    // How many positions hold this set.
    std::int32_t useCount = 0;

private:
    Script* m_script = nullptr;
};

} // namespace vortelan
