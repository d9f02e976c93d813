#pragma once

#include "workbench/RuntimeMessage.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QStringList>

// The rows of the message list: the last run's errors, warnings, messages and data-file notices, in
// the order they arrived. Rows are never sorted: the order is the run's story.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The row's RuntimeMessage. The number is relied on by views that ask for it by value.
    enum { MessageRole = Qt::UserRole + 1 };

    explicit MessageListModel(QObject* parent = nullptr);

    RuntimeMessage message(const QModelIndex& index) const;
    QSize iconCellSize() const { return m_iconCellSize; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Empties the list inside a model reset.
    void clear();
    // The Message column's text of a data-file notice.
    static QString dataSavedText(const QString& path);

public slots:
    void addRuntimeMessage(const RuntimeMessage& message);

private:
    bool isRow(const QModelIndex& index) const;

    QStringList m_headers;
    QList<RuntimeMessage> m_messages;
    QPixmap m_errorIcon;
    QPixmap m_warningIcon;
    QPixmap m_messageIcon;
    QPixmap m_dataIcon;
    QSize m_iconCellSize;
};
