#pragma once

#include "workbench/editor/VTSciAutoComplete.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class ScriptContext;
class ScriptModel;
class VTScintilla;

namespace vortelan::catalog {
struct AttributeDescriptor;
}

// What the script editor offers at the caret: the popup list under the caret (showAutoComplete) and
// the contents of the main window's Insert menu (fillInsertMenu). Both are built from completion
// entries: the process-wide catalogue (made by the first engine), the per-type lists of attributes,
// properties and functions (made on first request), and the elements the script declares. The engine
// also reacts to typed characters: it indents, closes quotes and brackets and opens the popup.
// One engine a script document; GUI thread only.
class ScriptAutoComplete : public QObject
{
    Q_OBJECT

public:
    // What a request offers.
    enum Action { SACACT_NONE = 0, SACACT_ELEMENT = 1, SACACT_ATTRIBUTE = 2, SACACT_MEMBER = 3, SACACT_VALUE = 4 };

    ScriptAutoComplete(ScriptContext* context, VTScintilla* editor, ScriptModel* model, QObject* parent = nullptr);
    ~ScriptAutoComplete() override;

    // Replaces the menu's contents by what the caret's context offers; the menu is enabled exactly
    // when it is not empty, and the answer says whether it is.
    bool fillInsertMenu(QMenu* menu);

    // The classification of the last request (for the tests and the controller's debugging).
    int position() const { return m_position; }
    int contextKind() const { return m_contextKind; }
    int style() const { return m_style; }
    int elementType() const { return m_elementType; }
    Action classify(bool forMenu);

    // The process-wide per-type lists, sorted by label (made on first request).
    static const VTSciAutoCompleteList& attributeEntries(int elementType);
    static const VTSciAutoCompleteList& propertyEntries(int elementType);
    static const VTSciAutoCompleteList& functionEntries(int elementType);

public slots:
    void showAutoComplete();
    // The list a typed character or a chosen entry asked for at the position, opened once that edit
    // is over. On a busy machine more keys may come in before it: they stay as typed. The list starts
    // where it was asked for and they filter it, as if it had been open while they came; when they
    // took the caret elsewhere, no list opens.
    void showListAskedAt(int position);
    void onCharAdded(int character);
    void onApplyAction();

private:
    struct Menus;

    void showList(const VTSciAutoCompleteList& list);
    void showElementList();
    void showAttributeList();
    void showMemberList();
    void showValueList();
    void addElementActions(QMenu* menu);
    void addAttributeActions(QMenu* menu);
    void addMemberActions(QMenu* menu);
    void addValueActions(QMenu* menu);

    bool attributeListAllowed();
    // Members or instances after a point; false when nothing is offered there.
    bool memberEntries(bool forMenu, VTSciAutoCompleteList& properties, VTSciAutoCompleteList& functions,
                       bool& instances);
    VTSciAutoCompleteList valueKeywordEntries(const vortelan::catalog::AttributeDescriptor* attribute) const;
    void addValueKindMenus(QMenu* menu, const vortelan::catalog::AttributeDescriptor* attribute) const;
    VTSciAutoCompleteList elementInstanceEntries(const vortelan::catalog::AttributeDescriptor* attribute, bool names);
    bool isExpressionContext(const vortelan::catalog::AttributeDescriptor* attribute) const;
    Action valueListNeeded() const;

    // A temporary entry with the label as its description.
    VTSciAutoCompleteBase* temporaryEntry(const QString& label, const QIcon& icon);
    void fillActions(QMenu* menu, const VTSciAutoCompleteList& entries, QObject* actionParent);
    QAction* makeAction(VTSciAutoCompleteBase* entry, QObject* parent);

    QString lineTextBefore(int position) const;
    int caretPosition() const;
    int anchorPosition() const;

    ScriptContext* m_context;
    QPointer<VTScintilla> m_editor;
    QPointer<ScriptModel> m_model;

    int m_position = 0;
    // Where the list being opened was asked for, while keys typed since stand after it; else -1.
    int m_askedAt = -1;
    int m_contextKind = -1;
    int m_style = 0;
    int m_elementType = -1;

    // Entries made for the last Insert-menu filling; released by the next one.
    VTSciAutoCompleteList m_temporaries;
    // Entries made for the current popup list, until the editor's list takes them.
    bool m_forMenu = false;

    QIcon m_instanceIcon;
    QIcon m_memberIcon;
    QIcon m_keywordIcon;

    Menus* m_menus;
};
