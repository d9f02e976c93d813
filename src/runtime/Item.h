#pragma once

#include "runtime/Element.h"

#include <QList>
#include <QString>

namespace vortelan {

class Stimulus;

// Seam: item elements come with the stimuli; this declares what the attribute parsers use.
class Item : public Element
{
public:
    Item(const QString& name, const QString& label);
    ~Item() override;

    // Appends one text (an /items setting of the element), updates its item properties and tells the
    // stimuli that use it.
    virtual void appendItem(const QString& text);

    // The stimuli whose /items name this element; they are told when its items change. Not owned.
    QList<Stimulus*> users;
};

} // namespace vortelan
