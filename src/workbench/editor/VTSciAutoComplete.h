#pragma once

#include "workbench/editor/VTSciTip.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QIcon>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAction;
class QsciScintilla;

// The completions of the script editor, as the popup list under the caret and as the Insert menu,
// are built of entries: small objects that know their label, description, help topic and icon and
// insert their own text into the editor. An entry chosen from the list replaces the text typed since
// the list's start, which the script editor widget keeps; chosen from the menu it replaces the
// selection.
class VTSciAutoCompleteBase : public QObject
{
    Q_OBJECT

public:
    // The item data roles the entries answer besides the display, edit, decoration and what's-this roles.
    enum Role {
        EntryRole = Qt::UserRole + 1,
        DescriptionRole = Qt::UserRole + 2,
        HelpTopicRole = Qt::UserRole + 3,
        // How the description is to be shown (a Qt::TextFormat): our own catalogue keeps its markup,
        // text that comes from the script is shown as it is.
        DescriptionFormatRole = Qt::UserRole + 4,
    };

    explicit VTSciAutoCompleteBase(QObject* parent = nullptr, bool isTemporary = false);
    ~VTSciAutoCompleteBase() override;

    virtual QString text() const = 0;
    virtual QString description() const = 0;
    virtual QString helpTopic() const = 0;
    virtual QVariant icon() const = 0;
    virtual QVariant data(int role) const;
    // A new action showing the entry, carrying it as its data.
    virtual QAction* createAction(QObject* parent) const;
    // Inserts the entry: over the typed prefix when chosen from the list, over the selection when
    // chosen from the menu. False for a null editor.
    virtual bool apply(QsciScintilla* editor, bool fromList);
    virtual Qt::TextFormat descriptionFormat() const { return Qt::PlainText; }
    // Whether the editor offers the next list by itself once the entry was chosen from its list.
    virtual bool opensNextList() const { return true; }

    // Made for one list or one menu filling, and deleted when that list is released.
    bool isTemporary = false;
};

// The start of the range an entry replaces: the open list's start when chosen from the list, else
// the anchor. -1 (with a warning) when no list was opened in the editor.
int autoCompleteReplaceStart(const QsciScintilla* editor, bool fromList);
// The length of the text in document positions: UTF-8 bytes in a UTF-8 document, else characters.
int documentLength(const QsciScintilla* editor, const QString& text);
// Selects [start, end), replaces the selection by the text and puts the caret, with no selection,
// caretOffset positions after start.
void replaceRange(QsciScintilla* editor, int start, int end, const QString& text, int caretOffset);

// A list of entries; a deleted entry leaves a null pointer behind.
using VTSciAutoCompleteList = QList<QPointer<VTSciAutoCompleteBase>>;

// Empties the list, scheduling the deletion of its temporary entries; a pointer to an entry that
// is gone already is reported.
void releaseAutoCompleteEntries(VTSciAutoCompleteList& entries);

// An entry that is just its four values. An empty description becomes the text.
class VTSciAutoCompleteEntry : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTSciAutoCompleteEntry(const QString& text, const QString& description, const QIcon& icon, QObject* parent,
                           bool isTemporary);
    VTSciAutoCompleteEntry(const QString& text, const QString& description, const QString& helpTopic,
                           const QIcon& icon, QObject* parent);

    QString text() const override { return m_text; }
    QString description() const override { return m_description; }
    QString helpTopic() const override { return m_helpTopic; }
    QVariant icon() const override { return QVariant(m_icon); }

private:
    QString m_text;
    QString m_description;
    QString m_helpTopic;
    QIcon m_icon;
};

// The rows of the popup list: one entry a row, read through its data().
class VTSciAutoCompleteModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit VTSciAutoCompleteModel(QObject* parent = nullptr);
    ~VTSciAutoCompleteModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // An empty list changes nothing (false); otherwise the entries replace the rows.
    bool setEntries(const VTSciAutoCompleteList& entries);
    bool appendEntries(const VTSciAutoCompleteList& entries);
    // Releases the entries (see releaseAutoCompleteEntries) and starts afresh.
    void clear();
    const VTSciAutoCompleteList& entries() const { return m_entries; }

private:
    VTSciAutoCompleteList m_entries;
};

// The popup list under the caret. Typing goes on in the editor while it is open; the keys that choose
// and move are the list's. The description of the selected entry shows in the tip window beside it.
class VTSciAutoCompleteView : public QListView
{
    Q_OBJECT

public:
    VTSciAutoCompleteView(VTSciTip* tip, QWidget* editor);
    ~VTSciAutoCompleteView() override;

    // Shows the description of the row in the tip window beside the list; hides the tip for an
    // invalid row or one without description.
    void showTipFor(const QModelIndex& index);
    VTSciTip* tip() const { return m_tip; }
    // The delay before the selected row's tip is shown again: the double-click interval and 110 ms.
    static int tipDelay();
    bool isTipTimerActive() const { return m_tipTimer.isActive(); }
    int tipTimerId() const { return m_tipTimer.timerId(); }

signals:
    void applyAutoComplete(const QModelIndex& index);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // Hands the event to the editor's own handling, past any event filter.
    bool passToEditor(QEvent* e);
    // While the list is open the popup counts as the active window, so the window's own commands no
    // longer answer their keys: a key press that one of them answers (an action's or a shortcut's key,
    // a menu title's Alt+letter), and the editor does not claim for itself, closes the list and runs
    // that command or opens that menu. False (nothing done) for any other key.
    bool runWindowCommand(const QKeyEvent* key);
    bool passMouseToEditor(QEvent* e);
    QModelIndex firstSelected() const;

    QPointer<VTSciTip> m_tip;
    QPointer<QWidget> m_editor;
    QBasicTimer m_tipTimer;
    bool m_filtering = false;
};
