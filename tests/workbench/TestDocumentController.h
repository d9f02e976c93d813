#pragma once

#include "workbench/DocumentController.h"

#include <QApplication>
#include <QCursor>
#include <QStringList>

// A document that keeps its text and records what the opener hands it.
class TestDocumentController : public DocumentController
{
public:
    explicit TestDocumentController(int type, QObject* parent = nullptr) : DocumentController(parent), m_type(type) {}

    QStringList contents;   // every setContent, in order
    QString content;        // the document's text: what setContent gave last, or what a test typed
    int savedCount = 0;
    int loadedCount = 0;
    bool modified = false;
    // The application's override cursor at each setContent; none is Qt::ArrowCursor.
    QList<Qt::CursorShape> cursorsAtContent;

    bool isReadOnly() const override { return false; }
    void setReadOnly(bool) override {}
    int documentType() const override { return m_type; }
    QWidget* view(int) const override { return nullptr; }
    bool isModified() const override { return modified; }
    bool isChecked(int) const override { return false; }
    QString text(int) const override { return content; }
    QString selectedText() const override { return QString(); }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    bool canCut() const override { return false; }
    bool canCopy() const override { return false; }
    bool canPaste() const override { return false; }
    bool canSelectAll() const override { return false; }
    bool canDeleteSelection() const override { return false; }
    bool setContent(const QString& text) override
    {
        contents << text;
        content = text;
        const QCursor* cursor = QApplication::overrideCursor();
        cursorsAtContent << (cursor ? cursor->shape() : Qt::ArrowCursor);
        return true;
    }
    void setSaved() override
    {
        ++savedCount;
        modified = false;
    }
    void clear() override
    {
        contents.clear();
        content.clear();
    }
    void contentLoaded() override { ++loadedCount; }
    void beginResetContent() override {}
    void endResetContent() override {}
    bool apply(DocumentController::Command, const QVariant&) override { return false; }
    void setFocus() override {}
    void goToPosition(const DocumentPosition&) override {}
    void updatePosition() override {}
    void print(QPrinter*) override {}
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

    using DocumentController::m_commands;

private:
    int m_type;
};

// While it lives, the opener makes test controllers for data and scripts.
class TestControllerMakers
{
public:
    TestControllerMakers()
    {
        for (int type : {int(DataDocument), int(ScriptDocument)})
            DocumentController::setMaker(type, [type](QObject* parent) { return new TestDocumentController(type, parent); });
    }
    ~TestControllerMakers()
    {
        DocumentController::setMaker(DataDocument, {});
        DocumentController::setMaker(ScriptDocument, {});
    }
};
