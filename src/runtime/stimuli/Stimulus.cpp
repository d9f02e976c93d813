/*
 * Gives stimuli their items, the choice among them and a record of their onsets. The texts live in
 * an Item element, the stimulus's own or one set as itemSource, while a selector holds their
 * numbers counted from 1, so a change to the texts must be mirrored in the selector. prepare
 * evaluates the onPrepare expressions, refreshes the items and draws the current number; release
 * ends that preparation. Derived classes supply loading, presenting and erasing. Properties and
 * functions let expressions read and change this state during a run.
 */
#include "runtime/stimuli/Stimulus.h"

#include "runtime/selection/Counter.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/Function.h"
#include "runtime/input/Input.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/model/VTExtent.h"

#include <exception>

namespace vortelan {

namespace {

// The Script's map is keyed by lower-case qualified name. The pointer is compared as well, so
// another element registered under the same name does not count. The answer decides who deletes
// the element: the Script if it is registered, the stimulus if not.
bool registeredWithScript(Element* element)
{
    Script* script = currentScript;
    return script && script->elementMap.value(element->qualifiedName().toLower()) == element;
}

} // namespace

Stimulus::Stimulus(const QString& name, const QString& label, int type) : Element(name, label, type)
{
    // Must come before the properties are registered and before a derived constructor runs, since
    // both may rely on the members set here.
    initializeMembers();
    Stimulus::registerProperties();
}

Stimulus::Stimulus(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
    initializeMembers();
    Stimulus::registerProperties();
}

Stimulus::~Stimulus()
{
    // The position expressions belong to the stimulus alone. The item list and the counter are
    // deleted here only if the Script did not register them; otherwise they would be deleted
    // twice.
    delete hPosition;
    delete vPosition;
    // Other elements are not touched here: the Script deletes its elements in no particular order.
    if (m_deleteItems)
        delete m_ownItems;
    if (m_deleteCounter)
        delete m_ownedCounter;
}

void Stimulus::initializeMembers()
{
    m_ownedCounter = new Counter(this, QStringLiteral("counter"), NameFromParent);
    m_deleteCounter = !registeredWithScript(m_ownedCounter);
    counter = m_ownedCounter;
    // The stimulus starts with its own counter as its selector. A select setting may point
    // selector elsewhere, so m_ownedCounter keeps the pointer that the destructor needs.
    selector = m_ownedCounter;
    // Both positions start at 50 percent.
    hPosition = new Expression(this, 50.0, VTExtent::Pct);
    vPosition = new Expression(this, 50.0, VTExtent::Pct);
}

void Stimulus::applyDefaults() {}

// ---- Items ----

Item* Stimulus::items() const
{
    // A linked source takes precedence over the stimulus's own list. If the source is not an Item
    // the cast gives null, so callers must be ready for that.
    if (itemSource)
        return dynamic_cast<Item*>(itemSource);
    return m_ownItems;
}

Item* Stimulus::ownItems()
{
    // An existing list is returned even when it is the linked one, so appending or inserting then
    // changes the list that itemSource names. A new list is made only when there is none.
    if (Item* existing = items())
        return existing;
    m_ownItems = new Item(this, QStringLiteral("items"));
    m_deleteItems = !registeredWithScript(m_ownItems);
    return m_ownItems;
}

bool Stimulus::hasOwnSelector() const
{
    if (!selector)
        return false;
    // Item edits adjust the selector's numbers only if its element is implicit. One with an
    // explicit element, or with no element, is left as it is.
    Element* element = selector->selectorElement();
    return element && element->isImplicit();
}

void Stimulus::markItemsChanged()
{
    // The flag makes refreshItems load the items again at the next preparation and keeps
    // initializeItems from resetting the selector.
    if (Item* item = items())
        item->changedAtRunTime = true;
}

bool Stimulus::setItem(int index, const QString& text)
{
    Item* item = items();
    return item && item->setItem(index, text);
}

bool Stimulus::currentItemForData(QString& out)
{
    QString text;
    const bool found = currentItem(text);
    // Trimming comes first, so control characters at the ends vanish, while those inside each
    // become one space: a text of a, tab, b and newline turns into a, space, b. This keeps an item
    // from breaking the columns or lines of tab-separated data.
    text = text.trimmed();
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x1A))
            c = QLatin1Char(' ');
    }
    out = text;
    return found;
}

bool Stimulus::currentItem(QString& out)
{
    // The current number counts from 1 and getItem from 0. With no item chosen yet the number is
    // 0, and the first item is read.
    return getItem(currentItemNumber > 0 ? currentItemNumber - 1 : 0, out);
}

bool Stimulus::itemPath(int index, QString& out)
{
    QString text;
    if (!getItem(index, text))
        return false;
    // An empty path counts as a failure, so a true result comes with a path to use.
    return resolveFileLocation(text, out, nullptr, true) && !out.isEmpty();
}

bool Stimulus::getItem(int index, QString& out)
{
    // Cleared before the checks, so a failed call leaves an empty text and not an old one.
    out.clear();
    Item* item = items();
    if (!item || index < 0 || index >= item->count())
        return false;
    // Embedded expressions are evaluated at each reading, so the same index can give different
    // texts during a run.
    expandText(item->text(index), out);
    return true;
}

int Stimulus::itemCount()
{
    Item* item = items();
    return item ? item->count() : 0;
}

int Stimulus::selectedCount()
{
    return selector ? selector->selectedCount() : 0;
}

int Stimulus::unselectedCount()
{
    return selector ? selector->unselectedCount() : 0;
}

int Stimulus::expandText(const QString& text, QString& out)
{
    Item* item = items();
    // Text without an embedded expression is copied unchanged, as is any text while the stimulus
    // has no item list. The result is then the length of the copy.
    if (!item || !hasEmbeddedExpression(text)) {
        out = text;
        return out.size();
    }
    return expandEmbeddedExpressions(item, text, out, item->expressions);
}

void Stimulus::initializeItems()
{
    Item* item = items();
    // Items changed at run time keep their selector as it stands, because refilling it would undo
    // the changes made to its numbers.
    if (!item || item->changedAtRunTime || !selector)
        return;
    selector->clearItems();
    // Three items give the selector the numbers 1, 2 and 3. It is emptied first so that numbers
    // from an earlier setting do not remain.
    selector->setRange(1, itemCount());
    loadItems();
}

void Stimulus::loadItems() {}

void Stimulus::refreshItems()
{
    Item* item = items();
    // Called by prepare. Unchanged items were loaded when they were set, so only changed ones are
    // loaded here.
    if (item && item->changedAtRunTime)
        loadItems();
    registerItemProperties();
}

void Stimulus::appendItem(const QString& text)
{
    Item* item = ownItems();
    item->appendText(text, item);
    // The text is already in the list, so the count is the new item's number: a fourth text gets
    // the number 4.
    addItemToSelector(ExpressionValue(itemCount()));
    registerItemProperties();
}

void Stimulus::insertItem(int index, const QString& text)
{
    Item* item = ownItems();
    item->insertText(index, text, this);
    // The index counts from 0 and the selector's numbers from 1, so a text inserted at index 1
    // becomes item 2.
    insertItemIntoSelector(index, ExpressionValue(index + 1));
    registerItemProperties();
}

void Stimulus::addItemToSelector(const ExpressionValue& itemNumber)
{
    if (hasOwnSelector())
        selector->appendValue(itemNumber);
}

void Stimulus::insertItemIntoSelector(int index, const ExpressionValue& itemNumber)
{
    if (!hasOwnSelector())
        return;
    // The numbers from the insertion point on move up before the new one goes in; otherwise the
    // new number would move too. Inserting at index 1 into 1, 2, 3 first gives 1, 3, 4 and then 1,
    // 2, 3, 4.
    for (int i = 0; i < selector->itemCount(); ++i) {
        const std::int64_t value = selector->itemValue(i).toInt64();
        if (value >= index + 1)
            selector->setItem(i, ExpressionValue(value + 1));
    }
    selector->insertValue(index, itemNumber);
}

void Stimulus::removeItem(int index)
{
    Item* item = items();
    // An index outside the list is ignored, which leaves texts and selector in step.
    if (!item || index < 0 || index >= item->count())
        return;
    // Taken out here rather than through the item element, which would tell this stimulus a second time.
    item->texts.removeAt(index);
    removeItemFromSelector(index);
}

void Stimulus::removeItemFromSelector(int index)
{
    if (!hasOwnSelector() || index < 0 || index >= selector->itemCount())
        return;
    // With the numbers 1, 2, 3, removing index 1 leaves 1, 3, and the loop below turns that into
    // 1, 2.
    selector->removeItem(index);
    // The numbers above the removed one move down with their texts, so that none points past the end.
    for (int i = 0; i < selector->itemCount(); ++i) {
        const std::int64_t value = selector->itemValue(i).toInt64();
        if (value > index + 1)
            selector->setItem(i, ExpressionValue(value - 1));
    }
}

void Stimulus::registerItemProperties()
{
    const int count = itemCount();
    // Only numbers not seen before are registered, so repeated calls add nothing twice. The count
    // does not drop when an item is removed: the property stays registered, and reading a number
    // past the end gives a cleared value.
    while (m_registeredItemCount < count) {
        const int n = ++m_registeredItemCount;
        registerProperty(PropertyId::item, false, n, aliasPropertyId);
        registerProperty(PropertyId::items, false, n, aliasPropertyId);
    }
}

void Stimulus::resetSelection()
{
    if (selector)
        selector->resetSelection();
}

void Stimulus::clearItems()
{
    if (m_registeredItemCount == 0)
        return;
    // Set to zero before the item element is cleared, so a nested call to this method would return
    // at the check above. Items added later are registered from 1 again.
    m_registeredItemCount = 0;
    if (Item* item = items())
        item->clearItems();
    itemLocations.clear();
    // A selector with an explicit element keeps its values and its state.
    if (hasOwnSelector()) {
        selector->resetSelection();
        selector->clearItems();
    }
}

void Stimulus::setItemFormat(int format)
{
    itemFormat = format;
}

// ---- Presentation ----

bool Stimulus::prepare()
{
    // A second call before release returns here, so the selector draws once per preparation. A
    // skipped stimulus draws nothing and keeps its current number.
    if (m_prepared || skip)
        return true;
    // Evaluated before the items are refreshed and one is chosen, so changes the expressions make
    // to the items take effect in this very presentation.
    evaluateExpressionList(&onPrepare);
    // The onsets of the last presentation go, and the new list is tied to the current trial, so
    // that stimulusOnset can tell when it is out of date.
    m_onsets.clear();
    m_onsetsTrialNumber = currentScript ? currentScript->trialNumber : 0;
    refreshItems();
    // The selector must draw after the refresh. Without a selector the number is 0, which
    // currentItem reads as the first item.
    currentItemNumber = selector ? int(selector->selectNext(false).toInt64()) : 0;
    m_prepared = true;
    return true;
}

void Stimulus::release()
{
    // While skip is set, the prepared state stays as it was.
    if (!skip)
        m_prepared = false;
}

bool Stimulus::stage()
{
    return true;
}

// Every class of stimulus presents and erases in its own way.
bool Stimulus::present()
{
    // For a stimulus with the qualified name a, the message reads: a->present() failed.
    return reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("%1->present()").arg(m_qualifiedName)),
                           __LINE__, QStringLiteral("Stimulus"));
}

bool Stimulus::erase()
{
    return reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("%1->erase()").arg(m_qualifiedName)),
                           __LINE__, QStringLiteral("Stimulus"));
}

bool Stimulus::isPlaying()
{
    return false;
}

bool Stimulus::startAnimations(std::int64_t)
{
    return true;
}

void Stimulus::addStimulusOnset(std::int64_t timeMs)
{
    Script* script = currentScript;
    m_timestamp = script ? script->elapsedMs() : 0;
    const std::int32_t trialNumber = script ? script->trialNumber : 0;
    // Onsets left from another trial are dropped here too, for a stimulus shown in a trial without
    // having been prepared in it.
    if (trialNumber != m_onsetsTrialNumber) {
        m_onsets.clear();
        m_onsetsTrialNumber = trialNumber;
    }
    m_onsets.append(timeMs);
    // Properties are added only when a trial has more onsets than any before it. With one
    // registered and three recorded, numbers 2 and 3 are added.
    while (m_registeredOnsetCount < m_onsets.size())
        registerProperty(PropertyId::stimulusonset, true, ++m_registeredOnsetCount, aliasPropertyId);
    writeAuditEntry();
}

std::int64_t Stimulus::stimulusOnset(int index) const
{
    const Script* script = currentScript;
    // An onset from another trial reads as -1, just like an index that was not reached, so old
    // times do not appear in the data of a later trial.
    if (script && script->trialNumber != m_onsetsTrialNumber)
        return -1;
    return index < 0 || index >= m_onsets.size() ? -1 : m_onsets.at(index);
}

bool Stimulus::run(int blockNumber)
{
    // The trial of an earlier run is replaced; the Script deletes the last one with the other elements.
    delete m_runTrial;
    // The stimulus is shown by a temporary trial that holds it alone, takes any response from the
    // keyboard and has no pauses before or after. The trial runs once for each item.
    m_runTrial = new Trial(this, QStringLiteral("temp"), HexCounterName, ElementType::trial);
    Trial* trial = m_runTrial;
    // The defaults go in first, so that the settings below have the last word.
    trial->applyDefaults();
    if (!trial->resizeEventSets(trial->eventSets, 1))
        return false;
    trial->createResponseValues();
    trial->setResponseMode(1); // anyresponse
    trial->inputDevice.kind = InputKind::Keyboard;
    trial->setFirstFrameStimulus(this);
    trial->addElement(this);
    trial->preTrialPauseExpression = new Expression(trial, QStringLiteral("0"), -1);
    trial->postTrialPauseExpression = new Expression(trial, QStringLiteral("0"), -1);
    // The item count is read again after every run: an expression of the trial may change the items.
    for (int i = 1; i <= itemCount(); ++i) {
        if (!trial->run(blockNumber, 1))
            return false;
    }
    return true;
}

// ---- Settings ----

int Stimulus::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::items: {
        const int result = parseStimulusItems(value, *this);
        // The selector is filled and the items are loaded only if the list was parsed; a negative
        // result is passed on untouched.
        if (result >= 0)
            initializeItems();
        return result;
    }
    case AttributeId::numitems:
        // Accepted without any effect, since the count comes from the item list itself.
        return 0;
    case AttributeId::onprepare:
        return parseExpressionList(value, onPrepare);
    case AttributeId::resetinterval: {
        int number = 0;
        const int reached = readIntegerInRange(value, 0, 0, 2147483647, number);
        // The interval is set on the stimulus's counter, and only if a number from 0 to 2147483647
        // was read.
        if (reached >= 0 && counter)
            counter->setDefaultResetInterval(number);
        return checkTrailingText(value, reached, -1);
    }
    case AttributeId::select:
        // The address of selector is passed so that the setting can exchange the selector.
        return parseSelect(counter, &selector, value);
    case AttributeId::selectionrate: {
        int index = -1;
        const int result = checkTrailingText(
            value, readKeywordSetting(value, 0, selectionRateNames, selectionRateNameCount, index), -1);
        // Only a selector whose rate is still -1 takes this one, so a rate it already has is kept.
        if (index >= 0 && selector && selector->selectionRate() == -1)
            selector->setSelectionRate(index);
        return result;
    }
    default:
        return Element::parseAttribute(setting);
    }
}

void Stimulus::validate() {}

void Stimulus::collectSelectors(Element* into)
{
    if (selector) {
        if (Element* element = selector->selectorElement()) {
            // The list holds each selector element once, even if this runs again.
            if (!selectors.contains(element))
                selectors.append(element);
        }
    }
    Element::collectSelectors(into);
}

// ---- Properties and functions ----

void Stimulus::registerProperties()
{
    aliasPropertyId = PropertyId::items;
    const int alias = aliasPropertyId;
    registerProperty(PropertyId::currentitem, false, -1, alias);
    registerProperty(PropertyId::currentitemnumber, false, -1, alias);
    registerProperty(PropertyId::selectedcount, true, -1, alias);
    registerProperty(PropertyId::unselectedcount, true, -1, alias);
    registerProperty(PropertyId::selectedvalue, true, -1, alias);
    registerProperty(PropertyId::selectedindex, true, -1, alias);
    registerProperty(PropertyId::currentvalue, true, -1, alias);
    registerProperty(PropertyId::currentindex, true, -1, alias);
    registerProperty(PropertyId::nextvalue, true, -1, alias);
    registerProperty(PropertyId::nextindex, true, -1, alias);
    registerProperty(PropertyId::item, false, -1, alias);
    registerProperty(PropertyId::items, false, -1, alias);
    registerProperty(PropertyId::itemcount, true, -1, alias);
    registerProperty(PropertyId::playthrough, false, -1, alias);
    registerProperty(PropertyId::erase, false, -1, alias);
    registerProperty(PropertyId::stimulusonset, true, -1, alias);
    // The first onset reads -1 before the stimulus was ever shown, as later ones do in trials that did
    // not show it: a data column may name it from the first trial on.
    if (m_registeredOnsetCount == 0)
        registerProperty(PropertyId::stimulusonset, true, ++m_registeredOnsetCount, alias);
    registerProperty(PropertyId::skip, false, -1, alias);
    registerProperty(PropertyId::timestamp, true, -1, alias);
    for (int id : {FunctionId::appenditem, FunctionId::clearitems, FunctionId::insertitem, FunctionId::item,
                   FunctionId::removeitem, FunctionId::resetselection, FunctionId::setitem})
        registerMemberFunction(id);
}

bool Stimulus::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::currentitem: {
        // The result of currentItem is not needed: without items the text is empty, and the
        // property reads as empty.
        QString text;
        currentItem(text);
        out.setString(text);
        return true;
    }
    case PropertyId::currentitemnumber:
        out.setInt(currentItemNumber);
        return true;
    case PropertyId::selectedcount:
        out.setInt(selectedCount());
        return true;
    case PropertyId::unselectedcount:
        out.setInt(unselectedCount());
        return true;
    // Reading either of these is not passive: it makes the same selector call as prepare does, so
    // it can advance the selection. currentvalue reads without drawing.
    case PropertyId::selectedvalue:
    case PropertyId::nextvalue:
        if (selector)
            out = selector->selectNext(false);
        else
            out.clear();
        return true;
    case PropertyId::selectedindex:
    case PropertyId::currentindex:
        // The selector counts from 0 and scripts from 1, so index 2 reads as 3. Without a selector
        // the answer is 0.
        out.setInt(selector ? selector->currentIndex() + 1 : 0);
        return true;
    case PropertyId::currentvalue:
        if (selector)
            out = selector->currentValue();
        else
            out.clear();
        return true;
    case PropertyId::nextindex:
        // Draws first and then reports the index of what was drawn, so this reading can advance
        // the selection as well.
        if (selector)
            selector->selectNext(false);
        out.setInt(selector ? selector->currentIndex() + 1 : 0);
        return true;
    case PropertyId::item:
    case PropertyId::items: {
        QString text;
        // Without a number the property means the current item. A number past the end is no error:
        // the value is cleared and the call still succeeds.
        const int n = property.index();
        if (n < 1)
            currentItem(text);
        else if (!getItem(n - 1, text)) {
            out.clear();
            return true;
        }
        out.setString(text);
        return true;
    }
    case PropertyId::itemcount:
        out.setInt(itemCount());
        return true;
    case PropertyId::playthrough:
        out.setInt(playthrough ? 1 : 0);
        return true;
    case PropertyId::erase:
        out.setInt(eraseSetting);
        return true;
    case PropertyId::stimulusonset:
        // Both the bare property and number 1 give the first onset; number 2 gives index 1.
        out.setInt64(stimulusOnset(property.index() < 1 ? 0 : property.index() - 1));
        return true;
    case PropertyId::skip:
        out.setInt(skip ? 1 : 0);
        return true;
    case PropertyId::timestamp:
        out.setInt64(m_timestamp);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool Stimulus::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::currentitem:
        // Only the empty text does something: it takes the current item out.
        if (value.toString().isEmpty() && currentItemNumber >= 1 && currentItemNumber <= itemCount()) {
            removeItem(currentItemNumber - 1);
            markItemsChanged();
        }
        return true;
    case PropertyId::currentitemnumber:
        // Taken without a range check; a number past the end makes the next getItem return false.
        // The next preparation replaces it with the selector's choice.
        currentItemNumber = int(value.toInt64());
        return true;
    case PropertyId::item:
    case PropertyId::items: {
        const int n = property.index();
        // Assigning without a number appends a new item, whereas assigning with one replaces that
        // item.
        if (n < 1) {
            appendItem(value.toString());
            markItemsChanged();
            return true;
        }
        // Assigning cannot extend the list: with three items, number 4 is refused.
        if (n > itemCount())
            return false;
        return setItem(n - 1, value.toString());
    }
    case PropertyId::playthrough:
        playthrough = value.toBool();
        return true;
    case PropertyId::erase:
        eraseSetting = int(value.toInt64());
        return true;
    case PropertyId::skip:
        skip = value.toBool();
        return true;
    default:
        return Element::setProperty(property, value);
    }
}

int Stimulus::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    const auto position = [&](int argument) { return arguments.at(argument).toInt64(); };
    // Functions that return nothing of their own leave this 0 as their value.
    result.setInt(0);
    switch (functionId) {
    case FunctionId::appenditem:
        // The argument count is checked before any argument is read, because position and at need
        // the index to exist.
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        appendItem(arguments.at(0).toString());
        markItemsChanged();
        return ExpressionOk;
    case FunctionId::clearitems:
        clearItems();
        return ExpressionOk;
    case FunctionId::insertitem: {
        if (arguments.size() != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        // One position past the end is allowed and means appending: with three items, 1 to 4 are
        // valid. The sum is made in 64 bits, and the narrowing below happens only after the check.
        if (n < 1 || n > std::int64_t(itemCount()) + 1)
            return ExpressionOutOfRange;
        insertItem(int(n - 1), arguments.at(0).toString());
        markItemsChanged();
        return ExpressionOk;
    }
    case FunctionId::item: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        QString text;
        // The range is checked on the 64-bit number before it is narrowed, so a huge argument
        // cannot wrap round to a valid index.
        if (n < 1 || n > itemCount() || !getItem(int(n - 1), text))
            return ExpressionOutOfRange;
        // For a stimulus whose items are locations, the text goes through shownLocation; other
        // items are returned as expanded.
        result.setString(Property::holdsLocation(PropertyId::item, this) ? shownLocation(text) : text);
        return ExpressionOk;
    }
    case FunctionId::removeitem: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        // Unlike removeItem, which ignores a bad index, the function reports it to the expression.
        if (n < 1 || n > itemCount())
            return ExpressionOutOfRange;
        removeItem(int(n - 1));
        markItemsChanged();
        return ExpressionOk;
    }
    case FunctionId::resetselection:
        resetSelection();
        return ExpressionOk;
    case FunctionId::setitem: {
        if (arguments.size() != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        // Only existing items can be replaced; adding one is left to appenditem and insertitem.
        if (n < 1 || n > itemCount())
            return ExpressionOutOfRange;
        setItem(int(n - 1), arguments.at(0).toString());
        return ExpressionOk;
    }
    default:
        return Element::callFunction(functionId, arguments, result);
    }
}

} // namespace vortelan
