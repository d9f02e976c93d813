#pragma once

#include "workbench/DocumentHandle.h"
#include "workbench/DocumentPosition.h"
#include "workbench/IScriptModelClient.h"

#include <QList>
#include <QMetaObject>
#include <QModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

class QToolButton;
class ScriptExplorerGroupedModel;
class ScriptExplorerModel;
class ScriptExplorerSortProxyModel;
class ScriptModel;

// The explorer's tree. What it tells the main window is about its current row.
class ExplorerTreeView : public QTreeView, public IScriptModelClient
{
    Q_OBJECT

public:
    explicit ExplorerTreeView(QWidget* parent = nullptr);

    // The current element row's name; with flag set, only for an element that can run on its own.
    QString elementName(int flag) override;
    // "elements/<type>" for an element row, "attributes/<name>" for an attribute row.
    QString helpTopic() override;
    // The current attribute row's name (with flag set, only a file attribute), with its position in
    // first and its element's end in second; first and second are left alone otherwise.
    QString fileAttribute(int flag, int& first, int& second) override;
    QString wordAtCaret() override;
};

// The outline panel beside a script's editor: the elements of the script model with their
// attributes, alphabetically, in text order or grouped by type.
class ExplorerDockWidget : public QWidget
{
    Q_OBJECT

public:
    ExplorerDockWidget(const DocumentHandleRef& document, QWidget* parent = nullptr);
    ~ExplorerDockWidget() override;

    void setScriptModel(ScriptModel* model);

    ExplorerTreeView* treeView() const { return m_tree; }
    ScriptExplorerSortProxyModel* proxyModel() const { return m_proxy; }
    ScriptExplorerModel* positionModel() const { return m_positionModel; }
    ScriptExplorerGroupedModel* groupedModel() const { return m_groupedModel; }

signals:
    void goToPosition(DocumentPosition position);
    void scriptExplorerContextMenuRequested(QPoint globalPoint);
    void scriptExplorerCurrentChanged();

public slots:
    void onAlphabeticalViewButtonToggled(bool checked);
    void onPositionViewButtonToggled(bool checked);
    void onTypeViewButtonToggled(bool checked);
    void scriptModelInitialized();
    void onActivated(const QModelIndex& index);
    void onContextMenuRequested(const QPoint& point);
    void onOpenScriptFolder();

private:
    void buildForm();
    void showView(int mode);
    void disconnectModel();
    // The item models follow the script model's signals row by row while attached; during its
    // refresh they are detached, and show its elements again in one reset when it ends.
    void attachRows();
    void detachRows();

    DocumentHandleRef m_document;
    QPointer<ScriptModel> m_scriptModel;
    QList<QMetaObject::Connection> m_modelConnections;
    QList<QMetaObject::Connection> m_rowConnections;

    ExplorerTreeView* m_tree = nullptr;
    QToolButton* m_alphabeticButton = nullptr;
    QToolButton* m_positionButton = nullptr;
    QToolButton* m_typeButton = nullptr;
    QToolButton* m_folderButton = nullptr;

    ScriptExplorerModel* m_positionModel = nullptr;
    ScriptExplorerSortProxyModel* m_proxy = nullptr;
    ScriptExplorerGroupedModel* m_groupedModel = nullptr;
};
