#pragma once

#include "runtime/Element.h"

#include <QList>

namespace vortelan {

class Stimulus;

// Seam: item elements come with the stimuli; this declares what the attribute parsers use.
class Item : public Element
{
public:
    Item(const QString& name, const QString& label);
    ~Item() override;

    // The stimuli whose /items name this element; they are told when its items change. Not owned.
    QList<Stimulus*> users;
};

} // namespace vortelan
