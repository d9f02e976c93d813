#include "runtime/VTSet.h"

#include "runtime/Script.h"

namespace vortelan {

VTSet::VTSet() : m_script(currentScript)
{
    if (m_script)
        m_script->setList.append(this);
}

VTSet::~VTSet()
{
    if (m_script)
        m_script->setList.removeOne(this);
}

void VTSet::addItem(Element* element)
{
    items.append(element);
}

void VTSet::appendItems(const VTSet& other)
{
    // A copy, so that a set appended to itself doubles once instead of growing while it is read.
    const QList<Element*> source = other.items;
    for (Element* element : source)
        addItem(element);
}

} // namespace vortelan
