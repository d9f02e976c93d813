/*
 * Carries a script element from its definition text to parsed settings and collects the messages
 * met on the way. Construction fixes type and name and registers the element with the current
 * Script. setDefinition() then cuts the text into AttributeSetting objects, and parse() applies
 * defaults, hands each setting to parseAttribute() and validates. Without a definition, parse()
 * stops after the defaults. Messages gather on the topmost parent: while the Script is building
 * they wait for postMessages(), afterwards they are also posted at once.
 */
#include "runtime/model/Element.h"

#include "runtime/data/DataManager.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

namespace vortelan {

// One count for all prefixes, so numbers run on across them: a.1, then b.2.
std::int32_t autoNameCounter = 1;

namespace {

bool isTypeId(int type)
{
    return type >= 0 && type < elementTypeNameCount;
}

QString elementTypeName(int type)
{
    return isTypeId(type) ? QString::fromLatin1(elementTypeNames[type]) : QString();
}

bool isAttributeId(int id)
{
    // As unsigned, the -1 of an unknown attribute becomes the largest value, so one comparison
    // rejects both ends.
    return unsigned(id) < unsigned(attributeNameCount);
}

// Gives the position of the first character that is not white space, or -1 when the text is empty
// or blank.
int firstNonBlank(const QString& text)
{
    const int pos = skipWhiteSpace(text, 0);
    return pos < text.size() ? pos : -1;
}

} // namespace

// The order matters: the qualified name is built from the type name, and registration needs the
// finished name. An empty label takes the element name, which for an unnamed element is its type
// name.
Element::Element(const QString& name, const QString& label, int type)
{
    initializeType(type);
    Element::setName(name);
    m_label = label.isEmpty() ? m_elementName : label;
    finishConstruction();
}

// Creates an element on behalf of a parent. The parent and the implicit flag have to be set before
// naming, because nameByCreationKind() reads the first and clears the second for two of the
// counter kinds. The label keeps the short name that was passed, even when the element name is
// composed from the parent's.
Element::Element(Element* parent, const QString& name, ElementCreationKind kind, int type)
{
    initializeType(type);
    m_implicit = true;
    m_parent = parent;
    nameByCreationKind(name, kind);
    m_label = name.isEmpty() ? m_elementName : name;
    finishConstruction();
}

// Removes the element from the maps of the Script that is current now, looked up by its lower-case
// qualified name, and deletes its settings.
Element::~Element()
{
    if (Script* script = currentScript) {
        // Only this element's own entries: a refused duplicate of the same name must not take the
        // registered element's entry with it.
        const QString key = m_qualifiedName.toLower();
        if (script->elementMap.value(key) == this)
            script->elementMap.remove(key);
        if (script->elementLookup.value(key) == this)
            script->elementLookup.remove(key);
    }
    clearAttributes();
}

void Element::initializeType(int type)
{
    m_typeId = type;
    m_typeName = elementTypeName(type);
}

// Chooses the element name by kind. The counters belong to the current Script and advance with
// each use; with no Script current the number is 1.
void Element::nameByCreationKind(const QString& name, ElementCreationKind kind)
{
    Script* script = currentScript;
    switch (kind) {
    case NameFromParent:
        if (!m_parent)
            Element::setName(name);
        else if (m_parent->isNamed())
            Element::setName(QStringLiteral("%1_%2_%3").arg(m_parent->typeName(), m_parent->name(), name));
        else
            Element::setName(QStringLiteral("%1_%2").arg(m_parent->displayName(), name));
        break;
    case HexCounterName: {
        const std::int32_t counter = script ? script->pageCounter++ : 1;
        // Four characters wide, hexadecimal and padded with blanks: 26 gives two blanks and then
        // 1a.
        Element::setName(QStringLiteral("%1").arg(counter, 4, 16, QLatin1Char(' ')));
        break;
    }
    case AutoNumberedName:
        Element::autoName(name);
        break;
    case ExptCounterName:
        m_implicit = false;
        Element::setName(QString::number(script ? script->exptCounter++ : 1));
        break;
    case BatchCounterName:
        m_implicit = false;
        Element::setName(QString::number(script ? script->batchCounter++ : 1));
        break;
    default:
        Element::setName(name);
        break;
    }
}

// Last step of both constructors, as registration uses the name. A type without an entry in the
// type table leaves typeInfo null and parseFirstCount 0, which the loops over parseFirst rely on.
void Element::finishConstruction()
{
    m_defined = false;
    if (Script* script = currentScript)
        script->registerElement(this);
    typeInfo = elementTypeInfo(m_typeId);
    parseFirstCount = typeInfo ? typeInfo->parseFirstCount : 0;
    Element::registerProperties();
}

// Run from the constructor, where a derived class's override cannot be reached yet, so
// construction registers just these two properties.
void Element::registerProperties()
{
    aliasPropertyId = -1;
    registerProperty(PropertyId::name, true, -1, -1);
    registerProperty(PropertyId::typename_, true, -1, -1);
}

bool Element::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::name:
        // For an unnamed element this is the type name, because setName() stores that in its
        // place.
        out.setQuotedString(m_elementName);
        return true;
    case PropertyId::typename_:
        out.setQuotedString(m_typeName);
        return true;
    default:
        return false;
    }
}

bool Element::setProperty(const Property&, const ExpressionValue&)
{
    return false;
}

int Element::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    return PropertyBag::callFunction(functionId, arguments, result);
}

void Element::scriptError(const QString& text)
{
    reportMessage(this, text, DiagnosticMessage::ScriptError);
}

void Element::scriptWarning(const QString& text)
{
    reportMessage(this, text, DiagnosticMessage::ScriptWarning);
}

void Element::collectSelectors(Element*) {}
void Element::collectStimuli(Element*) {}
// parse() calls applyDefaults() before the settings and validate() after them; both do nothing
// unless a kind of element has work there.
void Element::applyDefaults() {}
void Element::fireEvent(int) {}
void Element::validate() {}
bool Element::isMedia() const { return false; }
bool Element::isTrial() const { return false; }
bool Element::isBlock() const { return false; }

// Sets the name and the qualified name together: trial with t1 gives trial.t1, while an empty name
// gives plain trial for both and marks the element as unnamed.
void Element::setName(const QString& name)
{
    if (!name.isEmpty()) {
        m_named = true;
        m_elementName = name;
        m_qualifiedName = QStringLiteral("%1.%2").arg(m_typeName, name);
    } else {
        m_named = false;
        m_elementName = m_typeName;
        m_qualifiedName = m_typeName;
    }

    // A bad name is reported but kept. The keyword check runs only for a valid name, so a name
    // draws at most one of the two messages.
    if (!isValidName(m_elementName)) {
        scriptError(QStringLiteral("<%1 %2> element name contains invalid characters.").arg(m_typeName, m_elementName));
    } else if (findKeyword(m_elementName, selectionModeNames, selectionModeSearchCount) >= 0
               || findKeyword(m_elementName, responseModeNames, responseModeNameCount) >= 0) {
        scriptWarning(QStringLiteral("<%1 %2> element name is a Vortelan keyword.").arg(m_typeName, m_elementName));
    }
}

void Element::autoName(const QString& prefix)
{
    const std::int32_t number = autoNameCounter++;
    setName(QStringLiteral("%1.%2").arg(prefix, QString::number(number)));
}

// Cuts text from begin up to but not including end into settings, with both limits held inside the
// text: for 10 characters, begin 4 and end 15 read positions 4 to 9. The return value is end as
// passed, here 15. Settings are appended, so a second call adds to those of the first unless
// clearAttributes() runs between.
int Element::setDefinition(const QString& text, int begin, int end)
{
    m_defined = true;
    const int from = qBound(0, begin, text.size());
    const int to = qBound(from, end, text.size());
    splitAttributes(text.mid(from, to - from));
    return end;
}

// The element owns its settings; emptying the list after the deletion keeps stale pointers out of
// it.
void Element::clearAttributes()
{
    qDeleteAll(attributes);
    attributes.clear();
}

// ---- Splitting the definition ----

int Element::findAttributeStart(const QString& text, int from, int& slashPos, QString& name) const
{
    // Finds the next setting from position from and returns where its value begins, just after the
    // '='. For " /font = x" in a type that has font, slashPos is 1 and the result is 8. No further
    // slash, or a negative from, gives -1.
    int pos = from;
    for (;;) {
        const int slash = pos < 0 ? -1 : text.indexOf(QLatin1Char('/'), pos);
        slashPos = slash;
        if (slash < 0) {
            slashPos = 0;
            return -1;
        }
        pos = readAttributeName(text, slash + 1, name);
        // The type's own closing "/name>" ends the search too, with the position after its '>'.
        if (name.compare(m_typeName, Qt::CaseInsensitive) == 0) {
            const int next = skipWhiteSpace(text, pos);
            if (next < text.size() && text.at(next) == QLatin1Char('>'))
                return next + 1;
        }
        // A slash opens a setting only when an attribute of this type and then '=' follow, so
        // other slashes are passed over as plain text.
        if (isTypeId(m_typeId) && isValidAttribute(m_typeId, name)) {
            const int next = skipWhiteSpace(text, pos);
            if (next < text.size() && text.at(next) == QLatin1Char('='))
                return next + 1;
        }
        // Stepping over the character after the name lets a name at the very end of the body become a
        // setting; a slash there that has text after it starts the next candidate, and stepping over it
        // would drop that setting without a word.
        if (pos >= text.size() - 1 || text.at(pos) != QLatin1Char('/'))
            ++pos;
        if (pos >= text.size()) {
            // The body ended right after a name. The position returned is at or past the end, so
            // the setting gets no value, and slashPos 0 keeps the caller from reporting text
            // before it.
            slashPos = 0;
            return pos;
        }
    }
}

// Finds where the value starting at from stops; the returned position is not part of it. In "/a =
// 1/2 /b = 3", with a and b valid, the value starts at 4. The slash at 6 is followed by no
// attribute and stays in the value, the one at 9 opens b, so 9 is returned and the value is " 1/2
// ", blanks included. -1 means that no further slash exists and the value runs to the end.
int Element::findAttributeEnd(const QString& text, int from) const
{
    int pos = from;
    QString name;
    for (;;) {
        const int slash = pos < 0 ? -1 : text.indexOf(QLatin1Char('/'), pos);
        if (slash < 0)
            return -1;
        pos = readAttributeName(text, slash + 1, name);
        if (isTypeId(m_typeId) && findElementType(name) == m_typeId) {
            const int next = skipWhiteSpace(text, pos);
            if (next < text.size() && text.at(next) == QLatin1Char('>'))
                return slash - 1;
        }
        if (isTypeId(m_typeId) && isValidAttribute(m_typeId, name)) {
            const int next = skipWhiteSpace(text, pos);
            if (next < text.size() && text.at(next) == QLatin1Char('='))
                return slash;
        }
        if (pos < 0 || pos >= text.size())
            return pos;
    }
}

// Alternates between findAttributeStart() and findAttributeEnd(), appending one setting per round.
// After the last setting valueEnd is -1 or at the end of the body; the next search then finds no
// slash, returns -1 and ends the loop.
int Element::splitAttributes(const QString& body)
{
    int pos = 0;
    bool first = true;
    QString name;
    for (;;) {
        int slashPos = 0;
        const int valueStart = findAttributeStart(body, pos, slashPos, name);
        if (valueStart < 0) {
            // A body with text but no setting at all would otherwise be dropped without a word.
            const int textStart = first ? firstNonBlank(body) : -1;
            if (textStart >= 0) {
                QString invalid = body.mid(textStart);
                // Trailing white space is cut only to keep the quoted text in the message tidy.
                while (!invalid.isEmpty() && invalid.at(invalid.size() - 1).isSpace())
                    invalid.chop(1);
                reportMessage(this, QStringLiteral("Setting has invalid text '%1'.").arg(invalid),
                              DiagnosticMessage::ScriptWarning);
            }
            return pos;
        }
        const int valueEnd = findAttributeEnd(body, valueStart);

        if (first) {
            // Text before the first recognised setting is reported once and skipped; the settings
            // after it still load. An unknown attribute placed there is reported this way as well.
            const int textStart = firstNonBlank(body);
            if (textStart >= 0 && textStart < slashPos)
                reportMessage(this, QStringLiteral("Setting has invalid text '%1'.").arg(body.mid(textStart, slashPos - textStart)),
                              DiagnosticMessage::ScriptWarning);
            first = false;
        }

        auto* setting = new AttributeSetting;
        if (!name.isEmpty()) {
            setting->name = name;
            // A name the type does not know keeps id -1, and parseAttribute() later reports it by
            // its name.
            setting->id = isTypeId(m_typeId) ? findAttributeId(m_typeId, name) : -1;
            for (int i = 0; typeInfo && i < parseFirstCount; ++i) {
                if (typeInfo->parseFirst[i].id == setting->id) {
                    setting->mandatory = typeInfo->parseFirst[i].mandatory != 0;
                    break;
                }
            }
            if (valueStart < body.size()) {
                // A negative end stands for the rest of the body, and an end beyond the body is
                // pulled back to it. An empty range leaves the value unset.
                const int end = valueEnd < 0 ? body.size() : qMin(valueEnd, body.size());
                if (end > valueStart)
                    setting->value = body.mid(valueStart, end - valueStart);
            }
        }
        attributes.append(setting);

        // Continues at the slash that ended this value, since it opens the next setting.
        pos = valueEnd;
        name.clear();
    }
}

// ---- The parse sequence ----

void Element::parse()
{
    if (Script* script = currentScript)
        script->logLoadProgress(QStringLiteral("Parsing %1").arg(m_typeName));
    // Comes before the check for a definition, so an element without one still gets its defaults,
    // and before the settings, so they can override them.
    applyDefaults();
    if (!m_defined)
        return;
    // Clears the marks of an earlier pass; without this a second parse() would skip the settings
    // already handled.
    resetAttributeFlags();
    parseAttributes();
    validate();
    if (Script* script = currentScript)
        script->logLoadProgress(QStringLiteral("Finished parsing %1").arg(m_typeName));
}

// Works in two passes: the attributes in the type's parseFirst list, in that list's order, then
// the remaining settings in the order of the text. The handled mark keeps a setting from being
// parsed twice. The list is walked while parseAttribute() runs, so an override must not add or
// remove settings.
bool Element::parseAttributes()
{
    for (int i = 0; typeInfo && i < parseFirstCount; ++i) {
        const AttributeRef& entry = typeInfo->parseFirst[i];
        // Only an absent setting counts as missing; one that is present but fails to parse still
        // returns true. The error relies on currentAttribute, which parseAttributeById() has just
        // set.
        if (!parseAttributeById(entry.id) && entry.mandatory)
            scriptError(QStringLiteral("Mandatory attribute is not defined."));
    }
    for (AttributeSetting* setting : qAsConst(attributes)) {
        // parseAttributeById() takes just the first setting with an id, so a repeated one is still
        // unhandled and is parsed here, after the first.
        if (setting->handled)
            continue;
        currentAttribute = isAttributeId(setting->id) ? QString::fromLatin1(attributeNames[setting->id])
                                                      : setting->name.toLower();
        parseGuarded(*setting);
        setting->handled = true;
    }
    // Messages from validate() or later must not be tied to the setting parsed last.
    currentAttribute.clear();
    pumpOneMessage();
    return true;
}

void Element::resetAttributeFlags()
{
    for (AttributeSetting* setting : qAsConst(attributes))
        setting->handled = false;
}

bool Element::parseAttributeById(int attributeId)
{
    if (!isAttributeId(attributeId))
        return false;
    // Set before the search, so that it also names the attribute when none is found.
    currentAttribute = QString::fromLatin1(attributeNames[attributeId]);
    for (AttributeSetting* setting : qAsConst(attributes)) {
        if (setting->id == attributeId) {
            parseGuarded(*setting);
            setting->handled = true;
            return true;
        }
    }
    return false;
}

// A setting that throws is this element's problem only: it is reported, and the rest of the element
// and of the script still load. Every kind of element is parsed through here, so no override needs
// its own guard.
int Element::parseGuarded(AttributeSetting& setting)
{
    try {
        return parseAttribute(setting);
    } catch (...) {
    }
    scriptError(QStringLiteral("Unable to parse command."));
    return 0;
}

// Reached when no override has dealt with the setting, so it reports an error whatever the value.
// An unknown attribute has no id to go by, which is why its name is put into the text.
int Element::parseAttribute(AttributeSetting& setting)
{
    if (setting.id != -1)
        scriptError(QStringLiteral("is not a valid attribute."));
    else
        reportMessage(this, QStringLiteral("/%1 is not a valid attribute.").arg(setting.name),
                      DiagnosticMessage::ScriptError);
    return 0;
}

// Adds a line such as "trial.t1 1532", the qualified name and the Script's elapsed milliseconds.
// Does nothing without a current Script and a data manager that has auditing on.
void Element::writeAuditEntry()
{
    Script* script = currentScript;
    DataManager* data = script ? script->_defaultDataManager : nullptr;
    if (!data || !data->audit)
        return;
    lastAuditEntry = QStringLiteral("%1 %2").arg(m_qualifiedName, QString::number(script->elapsedMs()));
    data->auditEntries.append(lastAuditEntry);
}

// Keeps the elements in the order of their first reference, each of them once.
void Element::addReferencedElement(Element* element)
{
    if (!referencedElements.contains(element))
        referencedElements.append(element);
}

// ---- Messages ----

Element* Element::topElement()
{
    // Follows the parents up to the element that has none; the chain must not contain a loop.
    Element* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top;
}

void Element::reportMessage(Element* element, const QString& text, int messageType)
{
    if (!element) {
        postDiagnosticMessage(DiagnosticMessage::forPropertyBag(messageType, text, nullptr, QString()));
        return;
    }
    // A message about a child carries the source path and current attribute of the topmost
    // element, whose definition is the one in the script text. Without an element it is posted
    // directly, with no owner.
    Element* top = element->topElement();
    attachMessage(top, DiagnosticMessage::forPropertyBag(messageType, text, top, top->sourcePath, top->currentAttribute));
}

// Stores the message on the topmost element and, unless the Script is building, posts it
// immediately. During building it only waits there for postMessages().
void Element::attachMessage(Element* element, const DiagnosticMessage& message)
{
    if (!element) {
        postDiagnosticMessage(message);
        return;
    }
    element->topElement()->messages.append(message);

    Script* script = currentScript;
    if (script && script->isBuilding)
        return;
    switch (message.type()) {
    case DiagnosticMessage::ScriptError: {
        // Once building is over a script error is posted as an execution error. Only the copy
        // changes type; the stored message stays a script error.
        DiagnosticMessage posted = message;
        posted.setType(DiagnosticMessage::ExecutionError);
        postDiagnosticMessage(posted);
        if (script)
            ++script->errorCount;
        break;
    }
    case DiagnosticMessage::ExecutionError:
        postDiagnosticMessage(message);
        if (script)
            ++script->errorCount;
        break;
    // Warnings and other types are posted without raising the Script's error count.
    default:
        postDiagnosticMessage(message);
        break;
    }
}

// Posts a heading and then the stored messages, and returns how many of those posted were errors.
// A child returns 0, because its messages are held by its topmost parent; so does an element
// without a definition.
int Element::postMessages()
{
    if (m_parent || !m_defined)
        return 0;

    QString header;
    if (!m_named) {
        header = QStringLiteral("<%1>\n").arg(m_typeName);
    } else if (!m_elementName.isEmpty()) {
        header = QStringLiteral("<%1 %2>\n").arg(m_typeName, m_elementName);
    } else {
        header = QStringLiteral("<%1 ?>\n").arg(m_typeName);
        // Reported before the loop below, so this error is stored in time to be posted and counted
        // with the rest.
        scriptError(QStringLiteral("Name of element is missing."));
    }
    postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::Text, header));

    int errors = 0;
    for (int i = 0; i < messages.size(); ++i) {
        const DiagnosticMessage& message = messages.at(i);
        // Drops only repeats that follow each other directly: A, A, B, A is posted as A, B, A.
        // Dropped repeats are not counted as errors either.
        if (i > 0 && message == messages.at(i - 1))
            continue;
        postDiagnosticMessage(message);
        if (message.type() == DiagnosticMessage::ScriptError || message.type() == DiagnosticMessage::ExecutionError)
            ++errors;
    }
    return errors;
}

void Element::scriptErrorArg(const QString& format, const QString& text)
{
    scriptError(format.arg(text));
}

void Element::scriptErrorArgs(const QString& format, const QString& text1, const QString& text2)
{
    // Both texts go in with one call. Chained calls would scan the result again, and a "%2" inside
    // text1 would be replaced by text2.
    scriptError(format.arg(text1, text2));
}

void Element::scriptErrorNumber(const QString& format, std::int64_t number)
{
    // The number is turned into text first, so it is inserted as plain digits.
    scriptError(format.arg(QString::number(number)));
}

void Element::scriptErrorArgNumber(const QString& format, const QString& text, std::int64_t number)
{
    scriptError(format.arg(text, QString::number(number)));
}

void Element::scriptErrorNumbers(const QString& format, std::int64_t number1, std::int64_t number2)
{
    scriptError(format.arg(QString::number(number1), QString::number(number2)));
}

void Element::scriptErrorThreeNumbers(const QString& format, std::int64_t number1, std::int64_t number2,
                                      std::int64_t number3)
{
    scriptError(format.arg(QString::number(number1), QString::number(number2), QString::number(number3)));
}

void Element::scriptWarningArg(const QString& format, const QString& text)
{
    scriptWarning(format.arg(text));
}

} // namespace vortelan
