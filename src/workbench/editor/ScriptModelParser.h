#pragma once

#include "workbench/editor/QsciLexerVortelan.h"

class ScriptModel;
class StyleCursor;
class StyleDocument;

namespace vortelan::catalog {
struct AttributeDescriptor;
struct ElementDescriptor;
}

// Colours a range of a script and reads its outline in the same walk: a state machine whose state
// is the style being written. It reports each start tag, each attribute setting and each element's
// end to its model, and ends every pass with the model's complete(). It knows the language only
// through the keyword tables and the catalog, and reports no errors: text it does not recognise
// keeps the style around it.
class ScriptModelParser : public QsciLexerVortelan
{
    Q_OBJECT

public:
    explicit ScriptModelParser(ScriptModel* model);
    ~ScriptModelParser() override;

    // Styles [start, end) beginning in initialStyle (masked with 63), then calls the model's complete().
    void parse(StyleDocument& document, int start, int end, int initialStyle);
    // Fold levels of the lines from start's up to the one after the last character before end, from
    // the styles now in the document: one level per start tag, closed by its end tag's ">".
    static void computeFoldLevels(StyleDocument& document, int start, int end);

    // What the passes since the last call did: how many, where the first began, and how many bytes
    // their cursors walked over. Reading resets them.
    struct PassCounters
    {
        int passes = 0;
        int firstStart = -1;
        qint64 bytesVisited = 0;
    };
    PassCounters takePassCounters();

private:
    struct Setting
    {
        QString name;
        int nameStart = -1;
        int nameEnd = -1; // just after the name's last character
        int equals = -1;
    };

    void styleDefault();
    void styleStartTag();
    void styleElementBody(bool manual);
    void styleAttributeValue();
    void styleEndTagMarker();
    void styleEndTagType();
    void styleEndTagClose();
    bool styleWord(int state);
    void styleEmbeddedExpression();
    void styleString(int returnState);
    bool styleExpressionList();
    bool styleBlock(int returnState);
    bool styleEventList();
    bool styleValueList(int returnState);
    struct ListShape;
    // Styles a list or block from its opening bracket; false when it ends unclosed (at the end of the
    // range or at a start tag), which ends its callers as well.
    bool styleList(const ListShape& shape, int returnState);

    bool isElementStartTag() const;
    bool isEndTagOf() const;
    bool readAttributeSetting(Setting& setting) const;
    int skipBlanks(int pos) const;
    void finishCurrentElement(int pos);

    ScriptModel* m_model;
    StyleCursor* m_cursor = nullptr;
    const vortelan::catalog::ElementDescriptor* m_row = nullptr;
    const vortelan::catalog::AttributeDescriptor* m_attribute = nullptr;
    int m_nesting = 0;
    PassCounters m_counters;
};
