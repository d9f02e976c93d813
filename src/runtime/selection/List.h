#pragma once

#include "runtime/selection/Selector.h"

#include <QList>
#include <QString>

namespace vortelan {

class Expression;

// The list element, and the hidden lists other elements make (a batch's script order, the automatic
// responder's responses). Its items are expressions, evaluated when they are selected, drawn from a
// selection pool: at random with or without replacement, in sequence, or at the position an index
// expression gives. The pool may weight the items (explicit probabilities or binomial weights), be
// larger or smaller than the items, limit runs of equal values and exclude values.
class List : public Selector
{
public:
    // What a list setting adds (the kind argument of the item parsers).
    enum ItemKind { Items = 0, ItemProbabilities = 1, Exclusions = 2 };
    // How the list selects; -1 none.
    enum SelectionKind : int { KindNone = -1, KindRandom = 0, KindSequence = 1, KindIndex = 2 };
    // Distributions of /itemprobabilities, indexes of latencyDistributionNames; 5 the explicit numbers.
    enum Distribution : int { DistributionNone = -1, DistributionNormal = 2, DistributionExplicit = 5 };

    List(const QString& name, const QString& label);
    // An auxiliary list owned by another element, not among the script's named lists.
    List(Element* owner, const QString& name);
    ~List() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Selector
    int resetInterval() const override;
    void setConstant(const ExpressionValue& value) override;
    void resetSelection() override;
    int itemCount() const override;
    ExpressionValue itemValue(int index) const override;
    bool getItem(int index, ExpressionValue& out) const override;
    void setItem(int index, const ExpressionValue& value) override;
    void removeItem(int index) override;
    void appendItem(const ExpressionValue& value) override;
    void insertItem(int index, const ExpressionValue& value) override;
    void eraseItem(int index) override;
    void insertValue(int index, const ExpressionValue& value) override;
    void appendValue(const ExpressionValue& value) override;
    ExpressionValue selectNext(bool force) override;
    void setSelectionMode(int mode) override;
    int selectionMode() const override;
    void deselect(int index) override;
    int selectedCount() const override;
    int unselectedCount() const override;
    void clearItems() override;
    void setRange(int first, int last) override;
    void setSelectExpression(const QString& text) override;

    virtual void setPoolItem(int index, const ExpressionValue& value);
    virtual void appendPoolItem(Expression* expression);
    // Empties the list, reads its definition again and starts a new selection.
    virtual void reset();
    // 0 random, 1 sequence (indexes of selectionOrderNames).
    virtual void setSelectionKind(int kind);
    virtual void addNotExpression(Expression* expression);
    virtual void addItemProbability(const ExpressionValue& value);
    // An index of latencyDistributionNames: 2 normal, 5 the explicit probabilities.
    virtual void setProbabilityDistribution(int kind);
    // The current value equals one of the not expressions.
    virtual bool isExcluded();

    // Appends an item expression and registers the item properties of its index; fill false does
    // nothing else (the pool is rebuilt before the next selection), fill true adds its pool copies.
    virtual void addItem(Expression* expression, bool fill);

    // One item (kind Items) or exclusion (kind Exclusions) from its text: a numeric range "a-b" becomes
    // one number item per integer, anything else one expression. false after a refused range.
    bool addItemText(const QString& text, int kind);

    // The pool as it stands: each entry the item expression it refers to (null for none).
    const QList<Expression*>& pool() const { return m_pool; }
    const QList<Expression*>& items() const { return m_items; }
    const QList<Expression*>& notExpressions() const { return m_notExpressions; }
    const QList<double>& probabilities() const { return m_probabilities; }
    int distribution() const { return m_distribution; }
    int selectionKind() const { return m_selectionKind; }
    Expression* indexExpression() const { return m_indexExpression; }
    int poolSize() const { return m_poolSize; }
    int maxRunSize() const { return m_maxRunSize; }
    // -1 unset, 0 false, 1 true.
    int replaceSetting() const { return m_replace; }
    bool isPoolDirty() const { return m_poolDirty; }
    // The selections the run limit looks back on, oldest first: at most the last maxRunSize.
    const QList<ExpressionValue>& history() const { return m_history; }

    // Statistics of the items, each evaluated as a real.
    double mean();
    double minimum();
    double maximum();
    double median();
    // The sample variance; 0 for fewer than two items.
    double variance();
    double standardDeviation();
    // Orders the items (as text by the characters' codes, or as numbers).
    void sort(bool ascending, bool asText);

private:
    void initializeMembers();
    // Builds the pool anew from the items; false (pool unchanged, still dirty) after a reported error.
    bool rebuildPool();
    // Copies of item j of n for a pool of target entries, by the distribution.
    int copiesOf(int j, int n, int target) const;
    int targetSize() const;
    void registerItemProperties(int position);
    void unregisterItemProperties(int position);
    void registerPoolProperty(int position);
    void unregisterPoolProperty(int position);
    void clearPool();
    // Evaluates the pool entry at index into the current value; the empty value outside the pool.
    void evaluatePoolEntry(int index);
    bool runLimitExceeded() const;
    // Notes a selection that stands for the run limit.
    void remember(const ExpressionValue& value);
    void drawWithReplacement();
    void drawWithoutReplacement();
    int undrawnCount() const;
    // Every pool entry undrawn again; the current value and the values selected so far stay.
    void restorePool();
    // Inserts copies of the item at item index into the pool at pool position at (appends when at
    // is beyond the pool).
    void addPoolCopies(Expression* item, int itemIndex, int at);
    void markChanged() { m_poolDirty = true; }
    QList<double> evaluatedItems();

    QList<Expression*> m_notExpressions;
    QList<Expression*> m_items;
    QList<Expression*> m_pool;
    QList<bool> m_poolSelected;
    QList<double> m_probabilities;
    int m_distribution = DistributionNone;
    QList<ExpressionValue> m_history;
    int m_selectionKind = KindRandom;
    Expression* m_indexExpression = nullptr;
    int m_maxRunSize = -1;
    int m_poolSize = -1;
    int m_replace = -1;
    int m_selectionDepth = 0;
    // Relaxed one after the other when a draw without replacement cannot succeed.
    bool m_skipRunLimit = false;
    bool m_resetFirst = false;
    bool m_skipNot = false;
    bool m_poolDirty = false;
};

} // namespace vortelan
