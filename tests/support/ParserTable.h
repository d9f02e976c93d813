#pragma once

#include <QString>

#include <vector>

namespace vortelan {

class Element;
class ResponseValues;

// Supplies what the table cannot make itself: the values objects of response lists, and the text of
// what objects of other classes took from a parse (a selector's items, a stimulus's item texts, an
// event's response mode), since only those objects know it.
class ParserSubjects
{
public:
    virtual ~ParserSubjects();

    // The values object a response-list attribute of owner fills: correct responses or valid ones.
    virtual ResponseValues* makeResponseValues(Element* owner, bool correct) = 0;
    // Short text of what the element, or the values object, took from the parse; empty for nothing.
    virtual QString describeElement(Element* element) = 0;
    virtual QString describeResponseValues(ResponseValues* values) = 0;
};

// What one parse did: the parser's result and what was stored, as short canonical text.
struct ParserOutcome
{
    int result = -1;
    QString stored;
};

struct ParserTableEntry;
using ParserRunner = ParserOutcome (*)(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                                       const QString& value);

// One (element type, attribute) and the parser that reads its value, with that parser's settings.
struct ParserTableEntry
{
    int type;
    int attribute;
    ParserRunner run;
    // Keyword settings: the table and how many of its words count.
    const char* const* keywords = nullptr;
    int keywordCount = 0;
    // Bounded integers (2147483647: no maximum); sizes: the default unit in minimum.
    int minimum = 0;
    int maximum = 0;
};

// Every (type, attribute) whose value one of the shared value parsers reads, sorted by type, then
// attribute; each pair once. The fixture tests and the developer tool's parse command both run it.
const std::vector<ParserTableEntry>& parserTable();
const ParserTableEntry* findParserEntry(int type, int attributeId);

// Parses value as the attribute of element, as the element's own attribute handler does, into
// fresh targets (a list of sets, a branch list, a colour ...) or into the element's own fields, and
// describes what was stored. The element's messages name the attribute. Without a table entry the
// result is -1 and stored says so.
ParserOutcome runTableParser(ParserSubjects& subjects, Element& element, int attributeId, const QString& value);

} // namespace vortelan
