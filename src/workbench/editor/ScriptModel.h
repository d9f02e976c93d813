#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class AttributeNode;
class ElementNode;
class QsciScintilla;
class ScriptModelParser;

// The outline of one script document: its elements (type, name, where each starts and ends) and
// the attribute settings written in each. It follows every change of the text: a changed range is
// widened to whole elements, the elements after it are moved, and the parser restyles and reads the
// range again; what it reports again is updated, what it no longer reports is dropped.
class ScriptModel : public QObject
{
    Q_OBJECT

public:
    explicit ScriptModel(QObject* parent = nullptr);
    ~ScriptModel() override;

    // Makes the parser the editor's lexer, with the style settings stored in the workbench's store.
    // The editor widget (VTScintilla) tells the model of its changes: its textModified is connected to
    // updateRange here, once (a second connection made with Qt::UniqueConnection adds nothing). A plain
    // component reports nothing; its owner feeds updateRange itself. The widget's editor font (of the
    // settings) goes to the lexer.
    void setEditor(QsciScintilla* editor);
    QsciScintilla* editor() const;
    ScriptModelParser* parser() const;

    // Forgets every element; the passes that follow build the outline from nothing.
    void beginFullParse();
    // Restyles and reads the whole text again.
    void refresh();

    // In key order; of elements sharing a key, the one added last first.
    QList<ElementNode*> elements() const;
    QList<ElementNode*> elementsNamed(const QString& qualifiedName) const;
    // Elements whose own name equals name, ignoring case.
    QList<ElementNode*> elementsWithName(const QString& name) const;
    QList<ElementNode*> elementsOfType(int type) const;
    // The element a runtime message names by its display name ("type.name"). The runtime numbers the
    // expt elements written without a name 1, 2, ... in the order written: "expt.2", when no expt
    // bears that name, is the second of them. Null when none is found.
    ElementNode* elementOfMessage(const QString& displayName) const;

signals:
    void initializing();
    void completed();
    void elementAboutToBeUpdated(ElementNode* element, QString name, int type, int start);
    void elementUpdated(ElementNode* element, QString name, int type, int start);
    void elementRemoved(ElementNode* element);
    void elementAdded(ElementNode* element);
    void attributeAboutToAddBeRemoved(ElementNode* element, AttributeNode* attribute, int index);
    void attributeRemoved(ElementNode* element, AttributeNode* attribute, int index);
    void attributeAboutToAddBeAdded(ElementNode* element, AttributeNode* attribute);
    void attributeAdded(ElementNode* element, AttributeNode* attribute);
    void attributeUpdated(AttributeNode* attribute);
    // Around refresh(), and around a pass that changes many elements (a format, a paste, their undo):
    // from the first of these on, the signals above come in numbers that a listener following them
    // one at a time would pay for dearly; it can stop listening and read elements() at refreshed().
    void aboutToRefresh();
    void refreshed();

public slots:
    // A changed or unstyled range: (p, p, n) for n characters inserted at p, (p, p + n, -n) for n
    // removed at p, (start, end, 0) for a styling request. A styling request that comes while the
    // editor's text holds a change it has not reported yet is left to that report.
    void updateRange(int start, int end, int delta);
    // What the parser reports during a pass.
    virtual void addElement(const QString& type, const QString& name, int start, int typeEnd);
    virtual void addAttribute(const QString& name, int position);
    virtual void updateElementEndPosition(int position);
    virtual void complete();

private:
    // Called before each signal about an element or attribute during a pass: past a bound, the rest
    // of the pass goes to listeners as one refresh.
    void countChange();

    struct Private;
    std::unique_ptr<Private> d;
};
