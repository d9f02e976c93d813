/*
 * Resolves names in attribute values to elements of the current script: item elements, a drawing
 * target, drag-and-drop stimuli and instruction pages. Item texts can also be written out in
 * place. For a name, a parser cuts it from the value, looks it up in one of the script's maps,
 * checks its class where it needs one, and stores the pointer through a reference parameter or in
 * the stimulus. With no current script a lookup counts as not found. Lists are filled as they are
 * read, so entries added before an error remain.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/events/Event.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Shape.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

int Element::parseStimulusItems(const QString& value, Stimulus& stimulus)
{
    Script* script = currentScript;
    // A "(" anywhere in the value chooses the list form; without one the value is a single item
    // name.
    if (!value.contains(QLatin1Char('('))) {
        QString name;
        const int end = readToken(value, 0, name);
        Element* found = script ? findElementWithPrefix(script->itemMap, script, name, QStringLiteral("item.")) : nullptr;
        if (!found) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("item"), name);
            return -1;
        }
        auto* item = dynamic_cast<Item*>(found);
        if (!item)
            return parserInternalFailure(QStringLiteral("Item %1").arg(found->qualifiedName()), __LINE__);
        // The link runs both ways: the stimulus keeps its item source, and the item lists the
        // stimulus once, however often it is assigned.
        stimulus.itemSource = item;
        if (!item->users.contains(&stimulus))
            item->users.append(&stimulus);
        stimulus.registerItemProperties();
        return checkTrailingText(value, end, -1);
    }

    const int open = findUnquotedChar(value, 0, QLatin1Char('('));
    if (open < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral("("));
        return -1;
    }
    // A ")" inside a quoted item, also inside a "<% %>" part of one, belongs to the item.
    const int close = findCharOutsideQuotesAndExpressions(value, open + 1, QLatin1Char(')'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    int pos = open + 1;
    while (pos < close) {
        QString text;
        pos = readQuotedText(value, pos, text);
        if (pos < 0)
            return -1;
        stimulus.appendItem(text);
        pos = skipSeparators(value, pos);
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseDraw(const QString& value, VisualStimulus*& drawTarget)
{
    Script* script = currentScript;
    QString word;
    const int end = readToken(value, 0, word);
    switch (findKeyword(word, booleanNames, booleanNameCount)) {
    case 1: { // true: a drawing surface of its own, filling the window's centre
        auto* shape = new Shape(this, QStringLiteral("draw"));
        shape->setSize(2, 2, VTExtent::Pct);
        // Half the window size is its centre: 1920 by 1080 gives 960, 540. Without a graphics
        // object the failure is reported, but the shape still becomes the target, without this
        // position.
        if (GraphicsBase* graphics = currentGraphics)
            shape->setDesktopPosition(graphics->windowWidth(0) / 2, graphics->windowHeight(0) / 2);
        else
            parserInternalFailure(QStringLiteral("GraphicsBase::windowWidth"), __LINE__);
        drawTarget = shape;
        break;
    }
    // drawTarget keeps the value the caller gave it.
    case 0: // false
        break;
    default: {
        Element* stimulus = script ? findElement(script->stimulusLookup, script, word) : nullptr;
        // None of these errors ends the parse: drawTarget stays as it was and the trailing text is
        // still checked. Video is refused by its own test, whatever isVisualStimulusType says of
        // it.
        if (!stimulus) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), word);
        } else if (!isVisualStimulusType(stimulus->typeId()) || stimulus->typeId() == ElementType::video) {
            scriptErrorArg(QStringLiteral("'%1' is not a valid setting. Only a shape, text, or picture stimulus may be specified."),
                           word);
        } else if (auto* visual = dynamic_cast<VisualStimulus*>(stimulus)) {
            drawTarget = visual;
        } else {
            parserInternalFailure(QStringLiteral("VisualStimulus %1").arg(stimulus->qualifiedName()), __LINE__);
        }
        break;
    }
    }
    return checkTrailingText(value, end, -1);
}

int Element::parseDragDropStimuli(const QString& value, QList<VisualStimulus*>& list)
{
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    // Quotes and nested parentheses do not group here. A doubled comma or an empty pair of
    // parentheses gives an empty name, which is looked up like the others.
    const QStringList names = cutListItems(value, open, close, false);
    for (const QString& name : names) {
        Element* stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
        if (!stimulus) {
            scriptErrorArg(QStringLiteral("Unable to locate stimulus '%1'."), name);
            return -1;
        }
        auto* visual = dynamic_cast<VisualStimulus*>(stimulus);
        // The type is tested before the cast result, so a stimulus that is not visual is reported
        // as the script's error, and only a visual type that fails the cast as an internal one.
        if (!isVisualStimulusType(stimulus->typeId())) {
            scriptErrorArg(QStringLiteral("Stimulus '%1' is not a visual stimulus."), name);
            return -1;
        }
        if (!visual)
            return parserInternalFailure(QStringLiteral("VisualStimulus %1").arg(stimulus->qualifiedName()), __LINE__);
        list.append(visual);
    }
    // The whole value counts as read, whatever follows the closing parenthesis.
    return value.size();
}

int Event::parseInstructionPages(const QString& value, QList<Element*>& pages)
{
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    // Blanks are skipped first, so that ( ) ends the loop at once and adds no page.
    int pos = skipWhiteSpace(value, open + 1);
    while (pos < close) {
        const int end = findTokenEnd(value, pos);
        const QString name = value.mid(pos, end - pos);
        Element* page = script ? findElement(script->pageLookup, script, name) : nullptr;
        if (!page) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("page"), name);
            return -1;
        }
        // Order and repeats are kept: (a, b, a) adds three entries.
        pages.append(page);
        pos = skipWhiteSpace(value, skipSeparators(value, end));
    }
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
