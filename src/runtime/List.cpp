/*
 * Turns the setting operations of a list into reports: each builds the text of its call, argument
 * included, and hands it to one helper that posts an assertion, leaving the list's state as it
 * was. The constructors differ only in the Selector they build, one from a label and one under an
 * owner element.
 */
#include "runtime/List.h"

#include "runtime/Expression.h"
#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"

namespace vortelan {

namespace {

void listSeam(const QString& call)
{
    reportAssertion(QStringLiteral("List::%1 failed").arg(call), __LINE__, QStringLiteral("List"));
}

} // namespace

List::List(const QString& name, const QString& label) : Selector(name, label, ElementType::list) {}

List::List(Element* owner, const QString& name) : Selector(owner, name, NameFromParent, ElementType::list) {}

List::~List() = default;

// Seam: item storage, probabilities, exclusions and the selection kinds come with the selectors.
void List::addItem(Expression* expression, bool)
{
    // A null expression is not dereferenced but reported with an empty argument, as
    // "List::addItem() failed".
    listSeam(QStringLiteral("addItem(%1)").arg(expression ? expression->text() : QString()));
}

void List::addItemProbability(const ExpressionValue& value)
{
    listSeam(QStringLiteral("addItemProbability(%1)").arg(value.toString()));
}

void List::addNotExpression(Expression* expression)
{
    listSeam(QStringLiteral("addNotExpression(%1)").arg(expression ? expression->text() : QString()));
}

void List::setProbabilityDistribution(int kind)
{
    listSeam(QStringLiteral("setProbabilityDistribution(%1)").arg(kind));
}

void List::setSelectionKind(int kind)
{
    listSeam(QStringLiteral("setSelectionKind(%1)").arg(kind));
}

} // namespace vortelan
