#pragma once

#include "runtime/model/Element.h"

#include <QString>
#include <QStringList>

namespace vortelan {

// Stands in for the element classes still to come (the element factory's default case names them,
// with the work that brings each). It carries the type id, the name and the body, and registers
// exactly as the real class will, so that the Script's maps, its duplicate checks and its order of
// parsing and running are the real ones. It leaves with the last class it stands for.
class PlaceholderElement : public Element
{
public:
    PlaceholderElement(const QString& name, const QString& label, int type);
    PlaceholderElement(Element* parent, const QString& name, ElementCreationKind kind, int type);

    int setDefinition(const QString& text, int begin, int end) override;
    // A defined placeholder cannot parse its settings: it reports one script error that says so.
    void parse() override;

    // The body of each definition it was given, in order; a single-instance element that a script
    // defines more than once (expressions, values, parameters) receives them all.
    const QStringList& definitions() const { return m_definitions; }
    // The last body given; empty before any.
    QString body() const { return m_definitions.isEmpty() ? QString() : m_definitions.last(); }

private:
    QStringList m_definitions;
};

} // namespace vortelan
