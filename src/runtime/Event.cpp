#include "runtime/Event.h"

#include "runtime/MessagePosting.h"
#include "runtime/VTSet.h"

namespace vortelan {

namespace {

void eventSeam(const QString& call)
{
    reportAssertion(QStringLiteral("Event::%1 failed").arg(call), __LINE__, QStringLiteral("Event"));
}

} // namespace

Event::Event(const QString& name, const QString& label, int type) : Element(name, label, type) {}

Event::Event(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
}

Event::~Event() = default;

VTSet* Event::createSet()
{
    return new VTSet;
}

// Seam: which elements an event accepts, how positions are stored and merged, how lists are counted
// and sized, and how a response mode reaches the event's Response come with the event engine.
bool Event::addElement(Element* element)
{
    eventSeam(QStringLiteral("addElement(%1)").arg(element ? element->qualifiedName() : QString()));
    return false;
}

void Event::setEventSet(QList<VTSet*>&, VTSet*, int number)
{
    eventSeam(QStringLiteral("setEventSet(%1)").arg(number));
}

int Event::countEvents(const QString&, int)
{
    eventSeam(QStringLiteral("countEvents"));
    return -1;
}

bool Event::resizeEventSets(QList<VTSet*>&, int count)
{
    eventSeam(QStringLiteral("resizeEventSets(%1)").arg(count));
    return false;
}

void Event::setResponseMode(int mode)
{
    eventSeam(QStringLiteral("setResponseMode(%1)").arg(mode));
}

} // namespace vortelan
