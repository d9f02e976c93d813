#pragma once

#include "runtime/model/KeywordTables.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace vortelan {

// One attribute that an element type accepts.
struct AttributeRef
{
    qint16 id;          // index into attributeNames
    quint8 mandatory;   // consulted for parse-first entries only
    quint8 deprecated;  // accepted for older scripts; informational
};

// The kind bits of ElementTypeInfo::kindFlags. The runtime consults Stimulus and VisualStimulus; the others
// classify the types the same way the editor's language catalog does.
namespace ElementFlags {
enum Flag : quint8 {
    NoKind = 0x0,
    Stimulus = 0x1,
    VisualStimulus = 0x2,
    NamedInstances = 0x4,       // instances are written with a name and reached as type.name
    HiddenFromCompletion = 0x8, // legacy types that the editor does not offer
    BuiltInObject = 0x10,       // every script has one without declaring it
    SingleInstance = 0x20,      // at most one per script, reached by the type name alone
    FreeAttributeNames = 0x40,  // any valid name is an attribute and defines a member type.member
};
}

constexpr int maxParseFirstCount = 7;
constexpr int maxAttributeCount = 53;

// One row per element type. Entries past the two counts are zero.
struct ElementTypeInfo
{
    AttributeRef parseFirst[maxParseFirstCount]; // parsed before every other setting, in this order
    AttributeRef attributes[maxAttributeCount];  // every accepted attribute, parse-first ones included
    quint8 parseFirstCount;
    quint8 attributeCount;
    quint8 kindFlags;
};

extern const ElementTypeInfo elementTypeInfos[elementTypeNameCount];

// The row of a type id, or null for an id outside 0 to 52.
const ElementTypeInfo* elementTypeInfo(int elementType);
bool hasElementFlag(int elementType, quint8 flag); // false outside 0 to 52

// The indexes are built on first use; initializeElementIndexes rebuilds them and clearElementIndexes empties them
// (after which every lookup answers as for an unknown name). Neither may run while another thread reads.
void initializeElementIndexes();
void clearElementIndexes();

// Keys are the lower-case names as the tables hold them; callers lower-case before they look.
const QHash<QString, int>& elementTypeIndex();
const QSet<QString>& elementAttributeNames(int elementType);     // empty for an id outside 0 to 52
const QHash<QString, int>& elementAttributeIds(int elementType); // empty for an id outside 0 to 52

int findElementType(const QString& name);                     // ElementType, or -1
int findAttributeId(int elementType, const QString& name);    // attribute id, or -1 (always for the type -1)
bool isValidAttribute(int elementType, const QString& name);  // elementType must be 0 to 52
bool isValidName(const QString& name);
bool isStimulusType(int elementType);
bool isVisualStimulusType(int elementType);

} // namespace vortelan
