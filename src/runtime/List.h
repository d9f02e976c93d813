#pragma once

#include "runtime/Selector.h"

#include <QString>

namespace vortelan {

class Expression;

// Seam: lists come with the selectors; this declares what the attribute parsers call, and those
// operations fail loudly until then.
class List : public Selector
{
public:
    // What a list setting adds (the kind argument of the item parsers).
    enum ItemKind { Items = 0, ItemProbabilities = 1, Exclusions = 2 };

    List(const QString& name, const QString& label);
    // An auxiliary list owned by another element, not among the script's named lists.
    List(Element* owner, const QString& name);
    ~List() override;

    // Appends an item expression and registers the item properties of its index; fill false does
    // nothing else.
    virtual void addItem(Expression* expression, bool fill);
    virtual void addItemProbability(const ExpressionValue& value);
    virtual void addNotExpression(Expression* expression);
    // An index of latencyDistributionNames: 2 normal, 5 the explicit probabilities.
    virtual void setProbabilityDistribution(int kind);
    // 0 random, 1 sequence (indexes of selectionOrderNames).
    virtual void setSelectionKind(int kind);

    // One item (kind Items) or exclusion (kind Exclusions) from its text: a numeric range "a-b" becomes
    // one number item per integer, anything else one expression. false after a refused range.
    bool addItemText(const QString& text, int kind);
};

} // namespace vortelan
