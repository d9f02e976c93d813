/*
 * Keeps the text of every definition it receives and reports a script error in place of parsing.
 */
#include "runtime/script/PlaceholderElement.h"

namespace vortelan {

PlaceholderElement::PlaceholderElement(const QString& name, const QString& label, int type)
    : Element(name, label, type)
{
}

PlaceholderElement::PlaceholderElement(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
}

int PlaceholderElement::setDefinition(const QString& text, int begin, int end)
{
    // Clamped for the stored copy only: with 10 characters, begin 4 and end 20 keep 4 to 10, and
    // an end before begin keeps an empty body. The base class gets the bounds as passed.
    const int from = qBound(0, begin, text.size());
    const int to = qBound(from, end, text.size());
    m_definitions.append(text.mid(from, to - from));
    return Element::setDefinition(text, begin, end);
}

void PlaceholderElement::parse()
{
    // A built-in object that the script did not define has nothing to parse.
    if (!isDefined())
        return;
    scriptError(QStringLiteral("The element type %1 is not built yet.").arg(typeName()));
}

} // namespace vortelan
