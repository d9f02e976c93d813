/*
 * Describes a place in a document as one value type that covers several kinds of position. A
 * position is made by a static factory, which takes the document with the coordinates of its kind,
 * and is read through getters. There are no setters, so an existing position changes only by
 * assignment.
 */
#pragma once

#include "workbench/DocumentHandle.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DocumentPositionData;

// A place in a document: a value whose parts are shared until one copy changes.
class DocumentPosition
{
public:
    enum Kind {
        None = 0,
        LineColumn = 1,
        Range = 2,
        Element = 3,
        LineSelection = 4,
    };

    DocumentPosition();
    DocumentPosition(const DocumentPosition& other);
    DocumentPosition& operator=(const DocumentPosition& other);
    ~DocumentPosition();

    static DocumentPosition fromLineColumn(const DocumentHandleRef& document, int line, int column);
    static DocumentPosition fromRange(const DocumentHandleRef& document, int start, int end);
    static DocumentPosition fromElement(const DocumentHandleRef& document, const QString& elementKey,
                                        const QString& attribute);
    static DocumentPosition fromLineSelection(const DocumentHandleRef& document, int line, int firstColumn,
                                              int lastColumn);

    int kind() const;
    DocumentHandleRef document() const;
    int line() const;
    int column() const;
    int rangeStart() const;
    int rangeEnd() const;
    QString elementKey() const;
    int elementPosition() const;
    QString elementAttribute() const;
    int selectionLine() const;
    int selectionStart() const;
    int selectionEnd() const;

private:
    // DocumentPositionData is only forward declared here, and this pointer's copying and
    // destruction need the complete type, so the constructors, assignment and destructor must be
    // defined where it is complete.
    QSharedDataPointer<DocumentPositionData> d;
};

Q_DECLARE_METATYPE(DocumentPosition)
