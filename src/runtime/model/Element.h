#pragma once

#include "runtime/model/AttributeSetting.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/PropertyBag.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QRegExp;

namespace vortelan {

class Expression;
struct ElementTypeInfo;
// Targets of the attribute-value parsers.
class ColorValue;
class Counter;
class List;
class Response;
class ResponseValues;
class Selector;
class Stimulus;
class VisualStimulus;
struct LatencyDistribution;
struct ResponseWindowCondition;
class AnimationBase;
class CircleAnimation;
class PointsAnimation;
class ResponseFeedback;
class VTFont;
struct CommandKey;
struct InputDeviceSetting;
struct PortSignal;
namespace survey {
class TextboxItem;
} // namespace survey

// How an element made by another element (or an unnamed expt or batch) gets its name.
enum ElementCreationKind : int {
    NameFromParent = 1,    // "type_parent_name", or "parentlabel_name" under an unnamed parent
    HexCounterName = 2,    // the Script's page counter, hexadecimal, blank-filled to four places
    AutoNumberedName = 3,  // autoName(name)
    ExptCounterName = 4,   // the Script's expt counter
    BatchCounterName = 5,  // the Script's batch counter
};

// Base of every script element. It gives the element its identity, cuts its definition into attribute
// settings, parses them in the language's fixed order and files every problem as a message that names the
// element and the attribute being parsed. Messages of an auxiliary element go to the script element that
// made it; while the Script builds they are collected and posted at the end, afterwards at once.
class Element : public PropertyBag
{
public:
    // An element defined in a script, or a built-in object.
    Element(const QString& name, const QString& label, int type);
    // An element made by another element; parent may be null (the unnamed expt and batch elements).
    Element(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Element() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    const QString& name() const override { return m_elementName; }
    const QString& qualifiedName() const override { return m_qualifiedName; }
    const QString& displayName() const override { return m_label; }
    const QString& typeName() const override { return m_typeName; }
    int typeId() const override { return m_typeId; }
    bool isImplicit() const override { return m_implicit; }
    bool isElement() const override { return true; }
    bool isNamed() const override { return m_named; }
    void registerProperties() override;
    void scriptError(const QString& text) override;
    void scriptWarning(const QString& text) override;

    virtual void collectSelectors(Element* into);
    virtual void collectStimuli(Element* into);
    // Copies what the defaults element sets for this kind of element.
    virtual void applyDefaults();
    // Once per element, by the build: defaults, then the settings, then validation.
    virtual void parse();
    virtual bool parseAttributes();
    virtual void resetAttributeFlags();
    virtual bool isMedia() const;
    virtual bool isTrial() const;
    virtual bool isBlock() const;
    // The selector a bare name of the element draws through (a stimulus's items); null for others.
    virtual Selector* itemSelector() const { return nullptr; }
    // The height a survey page needs when laid out in parent (or on its own); 0 for other elements.
    virtual int surveyPageHeight(Element*) { return 0; }
    // The tallest survey page among the events this element runs; 0 when it runs none.
    virtual int maxSurveyPageHeight() { return 0; }
    // Takes the body text[begin, end) between the element's tags; returns end.
    virtual int setDefinition(const QString& text, int begin, int end);
    // Returns where splitting stopped; callers ignore it.
    virtual int splitAttributes(const QString& body);
    virtual void writeAuditEntry();
    virtual bool isDefined() const { return m_defined; }
    virtual void fireEvent(int attributeId);
    // Parses the first setting of that attribute; false when the element has none.
    virtual bool parseAttributeById(int attributeId);
    // Each class handles its own attributes and leaves the rest to this base, which reports them.
    // parseAttribute with an exception turned into "Unable to parse command.".
    int parseGuarded(AttributeSetting& setting);
    virtual int parseAttribute(AttributeSetting& setting);
    // Cross-attribute checks after parsing.
    virtual void validate();
    virtual void autoName(const QString& prefix);
    virtual void setName(const QString& name);

    Element* parent() const { return m_parent; }
    void setImplicit(bool implicit) { m_implicit = implicit; }
    void setLabel(const QString& label) { m_label = label; }

    // Files a message on the element's top element, under the attribute that element is parsing.
    static void reportMessage(Element* element, const QString& text, int messageType);
    static void attachMessage(Element* element, const DiagnosticMessage& message);

    // Each fills its format in one pass, so a "%1" inside an inserted text stays as written.
    void scriptErrorArg(const QString& format, const QString& text);
    void scriptErrorArgs(const QString& format, const QString& text1, const QString& text2);
    void scriptErrorNumber(const QString& format, std::int64_t number);
    void scriptErrorArgNumber(const QString& format, const QString& text, std::int64_t number);
    void scriptErrorNumbers(const QString& format, std::int64_t number1, std::int64_t number2);
    void scriptErrorThreeNumbers(const QString& format, std::int64_t number1, std::int64_t number2,
                                 std::int64_t number3);
    void scriptWarningArg(const QString& format, const QString& text);

    // Posts a defined top element's collected messages under a header line; returns the errors posted.
    int postMessages();
    void addReferencedElement(Element* element);

    // The setting splitter's steps: where the next real setting's value starts (after its "="), and where
    // a value that starts at from ends. A slash in a value only splits it when a name that this type
    // accepts and an equals sign follow.
    int findAttributeStart(const QString& text, int from, int& slashPos, QString& name) const;
    int findAttributeEnd(const QString& text, int from) const;

    // The shared tail of every value parser: only blanks may follow the value (and the closing bracket at
    // skipAt, when the caller found one). Anything else is warned about; the setting stays parsed.
    // -1 for pos -1, else a position.
    int checkTrailingText(const QString& value, int pos, int skipAt);
    // The text between the next two unescaped double quotes, unescaped; the position after the closing
    // quote, or -1 after "Missing double quotes.".
    int readQuotedText(const QString& value, int from, QString& text);
    int parseText(const QString& value, QString& text);
    // A quoted string taken as written: no escapes.
    int parseQuotedString(const QString& value, QString& text);
    // /file of an include: the quoted path goes to Include::readFile, then the trailing-text check.
    int parseIncludeFile(const QString& value);
    // The location of a file the script names (an include, a page, an item, a batch's script or folder, a
    // device's file), resolved against the folder of the file being read, and against secondFolder into
    // secondOut when asked. A file from the web names files at web locations only: anything else would
    // let a server read this computer's files and send them back. Such a file is refused with the
    // script error naming it (none when quiet), out is emptied, and the result is false; otherwise true,
    // whatever resolvePath made of the text.
    bool resolveFileLocation(const QString& text, QString& out, QString* secondOut = nullptr, bool quiet = false);
    // A bracketed expression "[...]" of an attribute: a new expression of this element with the text as
    // written between the brackets (a tilde keeps the next "]" inside); -1 after "Missing '[' or ']'".
    int parseExpression(const QString& value, Expression*& result);
    // parseExpression, appending the new expression to the attribute's list.
    int parseExpressionList(const QString& value, QList<Expression*>& list);

    // out = text with every "<% expression %>" replaced by the expression's current value; returns the
    // length of out. Expressions are made once per distinct text (without case) and kept in the caller's
    // cache; they belong to owner (may be null) and to the current Script.
    static int expandEmbeddedExpressions(PropertyBag* owner, const QString& text, QString& out,
                                         QHash<QString, Expression*>& expressions);

    // ==== Attribute-value parsers of the shared value kinds ====
    // Each takes the untrimmed value text of one setting, reports every problem as a script error of
    // this element naming the attribute being parsed, stops at the first one and returns -1; otherwise
    // it returns a position (mostly from checkTrailingText). Callers ignore the position: the stored
    // values and the messages are the whole effect. The definitions live in runtime/parsers/.

    // Keywords, numbers, literal values and the older condition form.
    // One word of the table (its first count entries); index -1 and "'%1' is not a valid setting."
    // for a word that is not there.
    int readKeywordSetting(const QString& value, int position, const char* const* table, int count, int& index);
    int readNumberSetting(const QString& value, int position, double& number);
    // The first word classified as a literal or reference.
    int parseValue(const QString& value, ExpressionValue& result);
    // The whole value as an expression, evaluated once now; result takes its low 32 bits.
    int parseIntegerExpression(const QString& value, int& result);
    // "(property comparison number)" as expression text "property op number".
    int readLegacyCondition(const QString& value, QString& condition);
    // An integer checked against minimum and maximum (2147483647: no maximum); the number stays
    // stored when it is out of range.
    int readIntegerInRange(const QString& value, int position, int minimum, int maximum, int& target);
    int parseLatencyDistribution(const QString& value, LatencyDistribution& distribution);

    // /branch, /correcttarget and /latencytarget, appended to the event's branch list.
    int parseBranch(const QString& value, QList<Expression*>& branchList);
    int parseLegacyBranch(const QString& value, QList<Expression*>& branchList);
    int parseLegacyTarget(int attributeId, const QString& value, QList<Expression*>& branchList);

    // Responses.
    // "(a, b, "c")": each item handed to ResponseValues::parse, then the trailing-text check.
    int parseResponseValues(const QString& value, ResponseValues& values, int deviceKind);
    // /response: a mode word, timeout(...), window(...) or a response element, which response then
    // points to.
    int parseResponseMode(const QString& value, Response*& response);
    int parseStimulusReference(const QString& value, Element*& slot);
    int parseWindowConditions(const QString& value, QList<ResponseWindowCondition>& list);
    // A new hidden list in slot, filled from the value as list items.
    int parseMonkeyResponse(const QString& value, List*& slot);

    // Selectors. parseSelect configures selector (a counter's own /select: stimulusSelector null;
    // a stimulus's /select: its own counter and its reference to the selector it draws by).
    int parseSelect(Counter* selector, Selector** stimulusSelector, const QString& value);
    int parseSelectionMode(List* list, const QString& value);
    int parseItemProbabilities(List* list, const QString& value);
    // The following run on the selector itself and report on its selector element.
    int parseCounterItems(const QString& value);
    // kind: List::ItemKind.
    int parseListItems(const QString& value, int kind);
    int parseParenthesizedItems(const QString& trimmedValue, int kind);
    int parseNot(const QString& value, int start);
    int parseSelectionValues(const QString& value, int start);

    // Stimulus items and references to other elements.
    int parseStimulusItems(const QString& value, Stimulus& stimulus);
    int parseDraw(const QString& value, VisualStimulus*& drawTarget);
    int parseDragDropStimuli(const QString& value, QList<VisualStimulus*>& list);

    // Pairs in parentheses. New expressions belong to this element and the Script.
    int parseSize(const QString& value, Expression*& first, Expression*& second, int defaultUnit);
    int parsePosition(const QString& value, Expression*& x, Expression*& y);
    // A half that is no keyword of dropPositionNames becomes a value in hValue or vValue (made when
    // null; the caller's field owns it).
    int parseDropPosition(const QString& value, int& hAlign, int& vAlign, ExpressionValue*& hValue,
                          ExpressionValue*& vValue);
    int parseAspectRatio(const QString& value, double& width, double& height);
    int parseRange(const QString& value, Expression*& minimum, Expression*& maximum);

    // Colours: a name, "#" text, a colour property, or "(red, green, blue)" channel expressions.
    int readColor(const QString& value, int position, ColorValue& color);
    int parseColor(const QString& value, ColorValue& color);
    // Replaces (and deletes) the colour in color by a new opaque black one of this element, then
    // parses into it; the caller's field owns it.
    int parseNewColor(const QString& value, ColorValue*& color);
    // color null: the element has no erase colour (a sound).
    int parseErase(const QString& value, int& eraseFlag, ColorValue* color);
    // ==== End of the attribute-value parsers ====

    // ==== Attribute-value parsers of settings with a syntax of their own ====
    // The same conventions as the parsers above; the definitions live in runtime/parsers/.

    // Fonts: "(\"face\", size, bold, italic, underline, strikeout, quality, charset)" and the older
    // "(\"face\", height, weight, charset, pitchandfamily)". font is the element's font slot; a new
    // font for this element and monitor is made there when it is empty.
    int parseFontStyle(const QString& value, int monitor, VTFont*& font);
    int parseFont(const QString& value, int monitor, VTFont*& font);

    // Devices and ports. Serial devices come from the Manager, parallel ports are registered with
    // the process's ParallelPort; nothing is opened.
    int parseInputDevice(const QString& value, InputDeviceSetting& setting);
    int parsePort(const QString& value, InputDeviceSetting& setting);
    int parseLptAddresses(const QString& value);
    // The defaults element's baud rates by COM port number.
    int parseComBaudRates(const QString& value);

    // Events: stop conditions, groups served, data stimuli and port signals.
    int parseStop(const QString& value, QList<Expression*>& stopList);
    int parseLegacyStop(const QString& value, QList<Expression*>& stopList);
    int parseSubjects(const QString& value, QList<int>& groups, int& total);
    int parseTrialData(const QString& value, QStringList& names);
    int parsePortSignal(const QString& value, InputDeviceSetting& device, PortSignal& signal);

    // Data streams. format is an index of dataFormatNames, encrypt one of booleanNames; code: -1 not
    // set, 0 false, bit 0 eye-tracker data.
    // quoted, when given, gets the positions of the quoted items: texts to write rather than names.
    int parseDataColumns(const QString& value, QStringList& columns, QList<int>* quoted = nullptr);
    int parseDataFormat(const QString& value, QString& delimiter, int& format);
    int parseEncrypt(const QString& value, int& encrypt, QString& password);
    int parseDataStreams(const QString& value, int& code);
    // 1 for eyetracker, 0 for false when allowed, otherwise -1; without regard to case.
    static int dataStreamKind(const QString& word, bool allowFalse);

    // Port and xid stimuli: the values they send, and the value that erases them.
    int parsePortItems(const QString& value);
    int parsePortErase(const QString& value, int& eraseFlag, int& eraseValue);

    // Small settings many elements share.
    int parseBackgroundStimuli(const QString& value, QList<Element*>& stimuli);
    int parseInputMask(const QString& value, std::uint8_t& mask);
    // text converted in base; outside 0 to maximum (or not a number) reported, and what the
    // conversion gave returned all the same (0 for text that is no number).
    int toIntegerSetting(const QString& text, int base, int maximum);
    // Only sets the flags it names; never clears one.
    int parseBlockFeedback(const QString& value, bool& latency, bool& medianLatency, bool& correct, bool& window);
    int parseBoolean(const QString& value, bool& out);

    // Feedback, files and item texts.
    int parseFeedbackMessage(const QString& value, ResponseFeedback& feedback);
    int parseBatchFile(const QString& value);
    int parseDirectory(const QString& value, QStringList& directories);
    int parseItems(const QString& value);

    // Option texts, button labels, masks and command keys.
    int parseTextList(const QString& value, QStringList& texts);
    int parseOtherOption(const QString& value, survey::TextboxItem*& otherBox, int& otherIndex,
                         QStringList& optionTexts);
    int parseButtonLabel(const QString& value, QString& label);
    int parseRegularExpressionMask(const QString& value, QList<QRegExp>& masks);
    // keyboardKind: an index of keyboardKindNames.
    int parseMask(const QString& value, QList<QRegExp>& masks, int& keyboardKind);
    int parseCommandKey(const QString& value, CommandKey& commandKey);

    // Animations, appended to the stimulus's list (which owns them) as soon as they are made.
    int parseAnimation(const QString& value, QList<AnimationBase*>& animations);
    int parseCircleAnimation(const QString& value, int from, CircleAnimation& animation);
    int parsePathPoints(const QString& value, int from, int close, PointsAnimation& animation);

    // Likert labels and the text area.
    int parseAnchors(const QString& value);
    int parseButtonValues(const QString& value);
    int parseTextArea(const QString& value, Expression*& width, Expression*& height);
    // ==== End of the parsers of settings with a syntax of their own ====

    QList<Element*> referencedElements;
    // Only top elements (without parent) collect messages.
    QList<DiagnosticMessage> messages;
    // The file the element was defined in; its messages carry it (empty: the current Script's path).
    QString sourcePath;
    QList<Element*> selectors;
    // Owned, in definition order.
    QList<AttributeSetting*> attributes;
    QString lastAuditEntry;
    // Named by every message the element reports.
    QString currentAttribute;
    const ElementTypeInfo* typeInfo = nullptr;
    int parseFirstCount = 0;
    // The property the element's bare qualified name stands for (-1 none).
    int aliasPropertyId = -1;

protected:
    bool registersById() const override { return true; }
    int m_typeId;
    QString m_elementName;
    QString m_qualifiedName;
    QString m_label;
    QString m_typeName;
    bool m_named = false;
    bool m_defined = false;
    bool m_implicit = false;
    Element* m_parent = nullptr;

private:
    void initializeType(int type);
    void finishConstruction();
    void nameByCreationKind(const QString& name, ElementCreationKind kind);
    Element* topElement();
    void clearAttributes();
};

// Process-wide, starts at 1 and is never reset, so auto-named elements stay unique across nested Scripts.
extern std::int32_t autoNameCounter;

// Replaces the tilde escapes ~" ~f ~n ~r ~t ~~ in place; a tilde before anything else stays with it.
void unescapeText(QString& text);
// Both "<%" and "%>" occur, in whatever order.
bool hasEmbeddedExpression(const QString& text);

} // namespace vortelan
