/*
 * Holds a place in a document as a small value that can be copied and stored. Each static factory
 * starts from an empty position, records its kind, the document handle and the fields of that
 * kind, and leaves the others at their defaults. Readers should therefore look at the kind first,
 * then call the getters that belong to it.
 */
#include "workbench/DocumentPosition.h"

class DocumentPositionData : public QSharedData
{
public:
    int kind = DocumentPosition::None;
    // A counted reference keeps the handle alive, not the controller, so a position can outlast
    // its document's tab. Null in a default-built position.
    DocumentHandleRef document;
    // -1 means unset here and in the other numeric fields; the factories store their arguments
    // unchecked.
    int line = -1;
    int column = -1;
    int rangeStart = -1;
    int rangeEnd = -1;
    QString elementKey;
    int elementPosition = -1;
    QString elementAttribute;
    int selectionLine = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
};

DocumentPosition::DocumentPosition() : d(new DocumentPositionData) {}
// Defined here, where DocumentPositionData is a complete type, because the shared pointer needs
// that to copy or delete it.
DocumentPosition::DocumentPosition(const DocumentPosition& other) = default;
DocumentPosition& DocumentPosition::operator=(const DocumentPosition& other) = default;
DocumentPosition::~DocumentPosition() = default;

DocumentPosition DocumentPosition::fromLineColumn(const DocumentHandleRef& document, int line, int column)
{
    DocumentPosition position;
    // Writing through d affects no other position, since this one is new and not yet shared.
    position.d->kind = LineColumn;
    position.d->document = document;
    position.d->line = line;
    position.d->column = column;
    return position;
}

DocumentPosition DocumentPosition::fromRange(const DocumentHandleRef& document, int start, int end)
{
    DocumentPosition position;
    position.d->kind = Range;
    position.d->document = document;
    position.d->rangeStart = start;
    position.d->rangeEnd = end;
    return position;
}

DocumentPosition DocumentPosition::fromElement(const DocumentHandleRef& document, const QString& elementKey,
                                               const QString& attribute)
{
    DocumentPosition position;
    position.d->kind = Element;
    position.d->document = document;
    position.d->elementKey = elementKey;
    position.d->elementAttribute = attribute;
    return position;
}

DocumentPosition DocumentPosition::fromLineSelection(const DocumentHandleRef& document, int line, int firstColumn,
                                                     int lastColumn)
{
    DocumentPosition position;
    position.d->kind = LineSelection;
    position.d->document = document;
    position.d->selectionLine = line;
    position.d->selectionStart = firstColumn;
    position.d->selectionEnd = lastColumn;
    return position;
}

int DocumentPosition::kind() const { return d->kind; }
DocumentHandleRef DocumentPosition::document() const { return d->document; }
int DocumentPosition::line() const { return d->line; }
int DocumentPosition::column() const { return d->column; }
int DocumentPosition::rangeStart() const { return d->rangeStart; }
int DocumentPosition::rangeEnd() const { return d->rangeEnd; }
QString DocumentPosition::elementKey() const { return d->elementKey; }
int DocumentPosition::elementPosition() const { return d->elementPosition; }
QString DocumentPosition::elementAttribute() const { return d->elementAttribute; }
int DocumentPosition::selectionLine() const { return d->selectionLine; }
int DocumentPosition::selectionStart() const { return d->selectionStart; }
int DocumentPosition::selectionEnd() const { return d->selectionEnd; }
