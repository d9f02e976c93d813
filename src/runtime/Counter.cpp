/*
 * Gives the counter operations that take an element a body that only reports an assertion, naming
 * the operation and its argument, and leaves the counter unchanged.
 */
#include "runtime/Counter.h"

#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"
#include "runtime/Stimulus.h"

namespace vortelan {

namespace {

void counterSeam(const QString& call)
{
    // __LINE__ is the line of this helper and so the same for every caller; only the text in call,
    // such as addNotValue(x), tells the operations apart.
    reportAssertion(QStringLiteral("Counter::%1 failed").arg(call), __LINE__, QStringLiteral("Counter"));
}

QString nameOf(const Element* element)
{
    // A null element gives an empty name, so the report reads addNotSelector() and null is not
    // dereferenced.
    return element ? element->qualifiedName() : QString();
}

} // namespace

Counter::Counter(const QString& name, const QString& label) : Selector(name, label, ElementType::counter) {}

Counter::Counter(Element* parent, const QString& name, ElementCreationKind kind)
    : Selector(parent, name, kind, ElementType::counter)
{
}

Counter::~Counter() = default;

void Counter::addNotSelector(Counter* counter)
{
    counterSeam(QStringLiteral("addNotSelector(%1)").arg(nameOf(counter)));
}

void Counter::addNotValue(Stimulus* stimulus)
{
    counterSeam(QStringLiteral("addNotValue(%1)").arg(nameOf(stimulus)));
}

void Counter::setLinkedSelector(Element* selector)
{
    counterSeam(QStringLiteral("setLinkedSelector(%1)").arg(nameOf(selector)));
}

void Counter::setLinkedStimulus(Element* stimulus)
{
    counterSeam(QStringLiteral("setLinkedStimulus(%1)").arg(nameOf(stimulus)));
}

} // namespace vortelan
