/*
 * Two subclasses of the real selectors forward every overridden setter to the base class and note
 * beside it that the call came. A base setter may itself call another virtual setter, which lands
 * in these overrides too, so a flag that must not count such an inner call is saved before the
 * forwarded call and put back after it. describe() then joins the flags with the state the base
 * class really holds into one line of words. Once a parser's call has raised a flag, nothing
 * lowers it again.
 */
#pragma once

// The real counter and list, watched: the attribute rows run against them as they do against the
// recording doubles. Each passes every call on and notes only which of the calls the parsers made, so
// that what it stored can be told in the rows' words: a selection mode is shown when the parser set
// one, the items cleared when the parser cleared them.

#include "RecordingDoubles.h"

#include "runtime/selection/Counter.h"
#include "runtime/expressions/Expression.h"
#include "runtime/selection/List.h"
#include "runtime/stimuli/Stimulus.h"

#include <QStringList>

namespace parsertest {

class WatchedCounter : public vortelan::Counter
{
public:
    explicit WatchedCounter(const QString& name) : Counter(name, QString()) {}

    void setSelectionMode(int value) override
    {
        Counter::setSelectionMode(value);
        modeSet = true;
    }
    void setConstant(const vortelan::ExpressionValue& value) override
    {
        // The counter clears its values itself; only the parser's own clearing is told.
        const bool parserCleared = cleared;
        Counter::setConstant(value);
        cleared = parserCleared;
        // This stays true when a later call changes the mode, which is why describe() also
        // compares the current mode.
        constantSet = true;
    }
    void setSelectExpression(const QString& text) override
    {
        const bool parserCleared = cleared;
        Counter::setSelectExpression(text);
        cleared = parserCleared;
    }
    void clearItems() override
    {
        Counter::clearItems();
        cleared = true;
    }

    QString describe() const
    {
        QStringList parts;
        // After setConstant(5) and then a sequence mode, the counter is told as a plain mode with
        // its values, not as a constant.
        const bool constant = constantSet && selectionMode() == ModeConstant;
        // A constant tells its mode even if the parser never set one itself.
        if (modeSet || constant)
            parts << QStringLiteral("mode %1").arg(selectionMode());
        if (constant)
            parts << QStringLiteral("constant ") + valueText(values().value(0));
        if (cleared)
            parts << QStringLiteral("cleared");
        QStringList texts;
        // Under a constant the first value is already told above, so values 7 and 8 give "constant
        // 7" and "values [8]".
        for (int i = constant ? 1 : 0; i < values().size(); ++i)
            texts << valueText(values().at(i));
        if (!texts.isEmpty())
            parts << QStringLiteral("values ") + bracketed(texts);
        if (selectExpression())
            parts << QStringLiteral("select ") + selectExpression()->text();
        // At most one link is told, and a stimulus wins over a selector.
        if (linkedStimulus())
            parts << QStringLiteral("linked ") + linkedStimulus()->qualifiedName();
        else if (linkedSelector())
            parts << QStringLiteral("linked ") + linkedSelector()->qualifiedName();
        // Selectors come before elements whatever the order of the calls, because the counter
        // holds them in two lists.
        QStringList excluded;
        for (const vortelan::Selector* selector : notSelectors())
            excluded << selector->qualifiedName();
        for (const vortelan::Element* element : notElements())
            excluded << element->qualifiedName();
        if (!excluded.isEmpty())
            parts << QStringLiteral("not ") + bracketed(excluded);
        return parts.join(QLatin1Char(' '));
    }

    bool modeSet = false;
    bool constantSet = false;
    bool cleared = false;
};

class WatchedList : public vortelan::List
{
public:
    explicit WatchedList(const QString& name) : List(name, QString()) {}

    void setSelectionMode(int value) override
    {
        // A kind that the base class sets through the virtual setSelectionKind() during this call
        // is not counted as the parser's.
        const bool parserSetKind = kindSet;
        List::setSelectionMode(value);
        kindSet = parserSetKind;
        // describe() reads this copy, so it tells the last mode asked for; -1 means that none was.
        mode = value;
    }
    void setSelectionRate(int value) override
    {
        List::setSelectionRate(value);
        rateSet = true;
    }
    void setSelectionKind(int kind) override
    {
        List::setSelectionKind(kind);
        kindSet = true;
    }
    void setSelectExpression(const QString& text) override
    {
        const bool parserSetKind = kindSet;
        List::setSelectExpression(text);
        kindSet = parserSetKind;
    }

    QString describe() const
    {
        const auto texts = [](const QList<vortelan::Expression*>& expressions) {
            QStringList out;
            for (const vortelan::Expression* expression : expressions)
                out << expression->text();
            return out;
        };
        QStringList parts;
        if (mode >= 0)
            parts << QStringLiteral("mode %1").arg(mode);
        if (rateSet)
            parts << QStringLiteral("rate %1").arg(selectionRate());
        if (!items().isEmpty())
            parts << QStringLiteral("items ") + bracketed(texts(items()));
        if (!notExpressions().isEmpty())
            parts << QStringLiteral("not ") + bracketed(texts(notExpressions()));
        if (distribution() >= 0)
            parts << QStringLiteral("distribution %1").arg(distribution());
        QStringList probabilityTexts;
        for (double probability : probabilities())
            probabilityTexts << valueText(vortelan::ExpressionValue(probability));
        if (!probabilityTexts.isEmpty())
            parts << QStringLiteral("probabilities ") + bracketed(probabilityTexts);
        if (kindSet)
            parts << QStringLiteral("kind %1").arg(selectionKind());
        // This asks the list's own kind and not kindSet, so a select expression is told even when
        // the parser named no kind.
        if (selectionKind() == KindIndex && indexExpression())
            parts << QStringLiteral("select ") + indexExpression()->text();
        return parts.join(QLatin1Char(' '));
    }

    int mode = -1;
    bool rateSet = false;
    bool kindSet = false;
};

} // namespace parsertest
