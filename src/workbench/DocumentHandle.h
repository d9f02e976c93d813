#pragma once

#include <QExplicitlySharedDataPointer>
#include <QPointer>
#include <QSharedData>
#include <QString>

class DocumentController;

// The shared identity of one open document. Positions, search results and runtime messages hold it
// rather than the controller, so they still name the document after its tab was closed, and lead to
// it again once it is reopened under the same handle.
class DocumentHandle : public QSharedData
{
public:
    explicit DocumentHandle(DocumentController* controller = nullptr);

    QString path() const { return m_path; }
    // The file name of the path, or "(new script)" for a document never saved, whatever its kind.
    QString title() const;
    // A new path makes the controller (if any) emit documentPathChanged, then documentTitleChanged.
    void setPath(const QString& path);
    // Null once the controller is gone.
    QPointer<DocumentController> controller() const;
    void setController(DocumentController* controller);

private:
    QString m_path;
    QPointer<DocumentController> m_controller;
};

// A counted reference to a DocumentHandle; the handle goes with the last one.
using DocumentHandleRef = QExplicitlySharedDataPointer<DocumentHandle>;
