/*
 * Answers questions about the script language from constant tables. Row and flag queries index the
 * element rows directly, so they need no preparation. The attribute and element name queries read
 * two shared containers instead, which hold nothing until buildLanguageLookups runs and again
 * after clearLanguageLookups. The character test depends on neither.
 */
#include "workbench/catalog/LanguageCatalog.h"

#include "runtime/model/KeywordTables.h"

namespace vortelan::catalog {

namespace {

constexpr ElementDescriptor emptyElementDescriptor{
    -1, QLatin1String("", 0), QLatin1String("", 0), {}, {}, {}, 0, 0, 0, ElementFlags::NoFlags};

QHash<QString, int>& keywordHash()
{
    // Constructed on the first call, so no other static's initialisation order matters.
    static QHash<QString, int> hash;
    return hash;
}

QSet<QString>& nameSet()
{
    static QSet<QString> set;
    return set;
}

bool hasFlag(int elementType, quint16 flag)
{
    // The unsigned cast makes one comparison cover both ends: -1 becomes a huge value, not below
    // 53, and the row is never read.
    return static_cast<unsigned>(elementType) < static_cast<unsigned>(elementDescriptorCount)
           && (elementDescriptors[elementType].flags & flag) != 0;
}

} // namespace

const ElementDescriptor& elementDescriptor(int elementType)
{
    if (static_cast<unsigned>(elementType) < static_cast<unsigned>(elementDescriptorCount))
        return elementDescriptors[elementType];
    return emptyElementDescriptor;
}

bool hasNamedInstances(int elementType)
{
    return hasFlag(elementType, ElementFlags::NamedInstances);
}

bool isBuiltInElement(int elementType)
{
    return hasFlag(elementType, ElementFlags::BuiltIn);
}

bool isSingleInstanceElement(int elementType)
{
    return hasFlag(elementType, ElementFlags::SingleInstance);
}

bool hasFreeAttributeNames(int elementType)
{
    return hasFlag(elementType, ElementFlags::FreeAttributeNames);
}

// Fills local containers first and swaps them in at the end, so an exception while filling leaves
// the earlier lookups whole.
void buildLanguageLookups()
{
    QHash<QString, int> hash;
    hash.reserve(attributeNameCount);
    for (int i = 0; i < attributeNameCount; ++i)
        hash.insert(QLatin1String(attributeNames[i]), i);
    QSet<QString> names;
    names.reserve(elementTypeNameCount);
    // The index t serves both tables, so a name and its row must share a position.
    for (int t = 0; t < elementTypeNameCount; ++t)
        if (!(elementDescriptors[t].flags & ElementFlags::BuiltIn))
            names.insert(QLatin1String(elementTypeNames[t]));
    keywordHash().swap(hash);
    nameSet().swap(names);
}

void clearLanguageLookups()
{
    keywordHash() = QHash<QString, int>();
    nameSet() = QSet<QString>();
}

const QHash<QString, int>& attributeKeywordHash()
{
    return keywordHash();
}

const QSet<QString>& elementNameSet()
{
    return nameSet();
}

int attributeKeywordIndex(const QString& name)
{
    return keywordHash().value(name, -1);
}

bool isElementName(const QString& word)
{
    const QSet<QString>& names = nameSet();
    // Only the word is lower-cased, not the stored names; the empty test spares that conversion
    // when nothing is built.
    return !names.isEmpty() && names.contains(word.toLower());
}

bool isNameCharacter(QChar c)
{
    const ushort u = c.unicode();
    // These control characters would otherwise fall through both switches and count as name
    // characters.
    if (u == 0 || (u >= 0x09 && u <= 0x0D))
        return false;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        break;
    }
    // The punctuation that separates names, values, expressions and tags.
    switch (u) {
    // Whatever is not listed is accepted: "_" passes, while "-" ends a name, so "my-item" stops
    // after "my".
    case '!': case '"': case '#': case '%': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '[': case ']': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

} // namespace vortelan::catalog
