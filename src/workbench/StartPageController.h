/*
 * Fills the document interface with fixed answers and empty bodies, so no call changes any state
 * and calls may come in any order. The queries agree with the actions: where a can...() method
 * answers false, the matching slot does nothing. The path that the constructor sets on the
 * document handle is what tells this document from others.
 */
#pragma once

#include "workbench/DocumentController.h"

class QItemSelection;
class QModelIndex;

// The start page as a document: read-only, never modified, and refusing every command, so that the
// main window can treat it like any other tab.
class StartPageController : public DocumentController
{
    Q_OBJECT

public:
    explicit StartPageController(QObject* parent = nullptr);

    // The document path the main window knows the start page by.
    static QString startPagePath();

    bool isReadOnly() const override { return true; }
    // Ignored, so isReadOnly() stays true whatever is asked for.
    void setReadOnly(bool) override {}
    int documentType() const override { return StartPageDocument; }
    // Null for every view number: callers must check before using it, and the page's widget has to
    // come from elsewhere.
    QWidget* view(int) const override { return nullptr; }
    bool isModified() const override { return false; }
    bool canSave() const override { return false; }
    bool isCommandRunning(int) const override { return false; }
    bool isChecked(int) const override { return false; }
    QString text(int) const override { return QString(); }
    QString helpTopic() const override { return QString(); }
    void setFileHistory(const QFileInfoList&) override {}
    QString selectedText() const override { return QString(); }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    bool canCut() const override { return false; }
    bool canCopy() const override { return false; }
    bool canPaste() const override { return false; }
    bool canSelectAll() const override { return false; }
    bool canDeleteSelection() const override { return false; }
    bool setContent(const QString&) override { return false; }
    // There is no modified state to reset, as isModified() is constantly false.
    void setSaved() override {}
    void clear() override {}
    void contentLoaded() override {}
    void beginResetContent() override {}
    void endResetContent() override {}

public slots:
    bool apply(DocumentController::Command, const QVariant&) override { return false; }
    // Answers true where apply() answers false: isCommandRunning() is false for every command, so
    // there is nothing left to stop.
    bool stopCommand() override { return true; }
    void setFocus() override {}
    void closePopups() override {}
    void goToPosition(const DocumentPosition&) override {}
    void updatePosition() override {}
    void print(QPrinter*) override {}
    // The search slots do nothing and report no result back.
    void findNext() override {}
    void findPrev() override {}
    void findAll() override {}
    void replaceAndFindNext() override {}
    void replaceAndFindPrev() override {}
    void replaceAll() override {}
    void searchParamsChanged() override {}
    void searchStarted() override {}
    void searchCleared() override {}
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void selectAll() override {}
    void deleteSelection() override {}
    // These last three slots override nothing from the base class; they are empty receivers for
    // view signals.
    void onCurrentChanged(const QModelIndex&, const QModelIndex&) {}
    void onSelectionChanged(const QItemSelection&, const QItemSelection&) {}
    void onStartPageViewContextMenuRequested(const QPoint&) {}
};
