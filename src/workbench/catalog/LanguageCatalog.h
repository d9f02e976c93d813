#pragma once

#include <QChar>
#include <QHash>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QtGlobal>

// The language reference catalog: what the script editor knows about the script language. One row per element
// type with its flags, description and members, and one record per attribute, property and function with its
// help text and, for attributes and functions, its syntax or parameter pattern.
//
// The records are constant data, generated at build time from language-catalog.txt beside this header; nothing
// in them is computed at start-up. Each record's id is the index of its keyword in the runtime's keyword table
// of its kind (attributeNames, propertyNames, functionNames; the rows are indexed by element type): the word a
// script holds is always that keyword, and a record's own name only names its help page. Two records may share a
// keyword: a variant describes one keyword as particular element types use it (items_counter is items of a
// counter), and the record of com1baudrate is named combaudrate.
//
// The texts are ASCII; help texts and descriptions may hold HTML. Every record has a help text and every row
// a description; only the empty row of an id outside the types has none.
//
// Used on the GUI thread only; the two lookups are filled by buildLanguageLookups.

namespace vortelan::catalog {

// The kinds of value that make up an attribute's value; the editor offers value candidates by them.
enum class ParamType : quint8 {
    UNKNOWN = 0, // never stored as a kind; fills the unused entries of AttributeDescriptor::kinds
    STIMULUS = 1,
    ITEM = 2,
    SURVEYITEM = 3,
    PAGE = 4,
    TRIAL = 5,
    BLOCK = 6,
    SURVEYPAGE = 7,
    SELECTOR = 8,
    RESPONSE = 9,
    PROPERTY = 10,
    BOOLEAN = 11,
    STRING = 12,
    FONTSTYLE = 13,
    COLOR = 14,
    SELECT = 15,
    SELECTMODE = 16,
    DEPENDENCY = 17,
    SELECTIONMODE = 18,
    MOUSEEVENT = 19,
    JOYSTICKEVENT = 20,
    HALIGN = 21,
    VALIGN = 22,
    ORIENTATION = 23,
    ORIENTATION_OPTION = 24,
    RESPONSEINTERRUPT = 25,
    RESPONSEMODE = 26,
    CLOCKMODE = 27,
    SHAPE = 28,
    SELECTIONRATE = 29,
    GROUPASSIGNMENT = 30,
    INPUTDEVICE = 31,
    MASKCONSTRAINT = 32,
    EXPRESSION = 33,
    COLUMNNAME = 34,
    ANIMATIONTYPE = 35,
    DATASTREAM = 36,
    EYECOLUMN = 37,
};
constexpr int paramTypeCount = 38;

// The shapes an attribute's value takes (bits of AttributeDescriptor::forms); the exact value of forms picks the
// template inserted after "keyword = ".
namespace AttributeForms {
enum Form : quint8 {
    None = 0x00,       // a placeholder record: no pattern
    Value = 0x01,      // one word, number, element name, expression or quoted text
    List = 0x02,       // a list in parentheses
    Statements = 0x04, // a bracketed list of expressions separated by semicolons
    Sequence = 0x08,   // a bracketed numbered sequence, each a position or range set to an item
    Call = 0x10,       // a keyword followed by arguments in parentheses
    FilePath = 0x20,   // a quoted file path
};
}

// Bits of ElementDescriptor::flags. Bits 0x01 to 0x40 are the runtime's kind flags of the same type
// (vortelan::ElementFlags); the others say which value kinds the type's element names are candidates for.
namespace ElementFlags {
enum Flag : quint16 {
    NoFlags = 0x0000,
    Stimulus = 0x0001,             // names are candidates for STIMULUS values
    VisualStimulus = 0x0002,       // drawn on the screen
    NamedInstances = 0x0004,       // declared with an instance name and reached as type.name
    HiddenFromCompletion = 0x0008, // obsolete; element completion does not offer the type
    BuiltIn = 0x0010,              // exists without a declaration; never an element name of a script
    SingleInstance = 0x0020,       // one instance per script, reached by the type name alone
    FreeAttributeNames = 0x0040,   // any attribute name is accepted and defines a member type.member
    Selector = 0x0100,             // candidates for SELECTOR values
    SurveyItem = 0x0200,           // candidates for SURVEYITEM values
    TrialKind = 0x0400,            // candidates for TRIAL values
    BlockKind = 0x0800,            // candidates for BLOCK values
    PageKind = 0x1000,             // candidates for PAGE values
};
constexpr quint16 all = 0x1F7F;
}

constexpr int maxKinds = 12;

struct AttributeDescriptor
{
    qint32 id;            // index of the keyword in attributeNames
    QLatin1String name;   // help topic "attributes/%1": the keyword, a variant's name, or combaudrate
    QLatin1String help;
    QLatin1String syntax; // alternatives separated by U+0008; empty exactly for the placeholder records
    quint8 hidden;        // 1: left out of the element's attribute completion list and Insert menu
    quint8 required;      // 1: written into the skeleton of a newly inserted element
    quint8 forms;         // AttributeForms bits
    quint8 kindCount;     // entries of kinds in use, ascending; the rest are UNKNOWN
    ParamType kinds[maxKinds];
};

struct PropertyDescriptor
{
    qint32 id;          // index of the keyword in propertyNames
    QLatin1String name; // help topic "properties/%1": the keyword or a variant's name
    QLatin1String help;
    quint8 undocumented; // kept from the language's documentation; nothing reads it
};

struct FunctionDescriptor
{
    qint32 id;                // index of the keyword in functionNames
    QLatin1String name;       // help topic "functions/%1", equal to the keyword
    QLatin1String help;
    QLatin1String parameters; // the text between the parentheses of a call; alternatives separated by U+0008
    quint8 reserved;          // always 0
};

constexpr int maxElementAttributes = 53;
constexpr int maxElementProperties = 89;
constexpr int maxElementFunctions = 10;

// The members of one element type. The pointers below each count are set, those above it null; the order of
// members carries no meaning (readers sort what they show). No two attributes of a row share an id, while a
// property keyword may stand twice (plainly and as a variant, each with its own help page).
struct ElementDescriptor
{
    qint32 id;                 // the element type, -1 in the empty row
    QLatin1String name;        // the keyword of the type; help topic "elements/%1"
    QLatin1String description; // help text of the type
    const AttributeDescriptor* attributes[maxElementAttributes];
    const PropertyDescriptor* properties[maxElementProperties];
    const FunctionDescriptor* functions[maxElementFunctions];
    quint8 attributeCount;
    quint8 propertyCount;
    quint8 functionCount;
    quint16 flags; // ElementFlags
};

constexpr int elementDescriptorCount = 53;
constexpr int attributeDescriptorCount = 263;
constexpr int propertyDescriptorCount = 353;
constexpr int functionDescriptorCount = 134;
constexpr int globalFunctionCount = 100;

// The rows, indexed by element type (0 to 52).
extern const ElementDescriptor elementDescriptors[elementDescriptorCount];
// Every record, in alphabetical order of name (the properties' order is also that of their ids).
extern const AttributeDescriptor attributeDescriptors[attributeDescriptorCount];
extern const PropertyDescriptor propertyDescriptors[propertyDescriptorCount];
extern const FunctionDescriptor functionDescriptors[functionDescriptorCount]; // index = id
// The functions offered in expressions whatever the element, in id order.
extern const FunctionDescriptor* const globalFunctions[globalFunctionCount];

// The row of an element type; for any value outside 0 to 52 the empty row (id -1, no members, flags 0).
const ElementDescriptor& elementDescriptor(int elementType);

// Flag tests of a type's row; false outside 0 to 52.
bool hasNamedInstances(int elementType);
bool isBuiltInElement(int elementType);
bool isSingleInstanceElement(int elementType);
bool hasFreeAttributeNames(int elementType);

// Fills the two lookups, replacing what they held; clearLanguageLookups empties them. The program builds them
// before the application object exists and clears them after it is gone.
void buildLanguageLookups();
void clearLanguageLookups();

// Keyword -> index in attributeNames (237 once built).
const QHash<QString, int>& attributeKeywordHash();
// The element type keywords that a script may declare: all but the built-in objects (45 once built).
const QSet<QString>& elementNameSet();

// The index of an attribute keyword, by exact, case-sensitive match; -1 for any other name and while the
// lookups are empty. A variant's name is no keyword.
int attributeKeywordIndex(const QString& name);
// Whether the lower-cased word is a type that a script declares; false while the lookups are empty.
bool isElementName(const QString& word);
// Whether the character may appear in a name of the script language.
bool isNameCharacter(QChar c);

// Builds the lookups when made and clears them when it ends, also when an exception leaves its scope.
class LanguageLookupsScope
{
public:
    LanguageLookupsScope() { buildLanguageLookups(); }
    ~LanguageLookupsScope() { clearLanguageLookups(); }
    LanguageLookupsScope(const LanguageLookupsScope&) = delete;
    LanguageLookupsScope& operator=(const LanguageLookupsScope&) = delete;
};

} // namespace vortelan::catalog
