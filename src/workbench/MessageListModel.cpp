/*
 * Keeps the received messages in a list and presents it as a five-column table: icon, script,
 * element, attribute and text. Rows are only appended or cleared together, each time between the
 * begin and end calls that keep attached views in step. message, data and flags check their index
 * with isRow, so one that no longer fits the list gives an empty answer. mimeData builds what is
 * dragged, either file URLs or tab-separated text.
 */
#include "workbench/MessageListModel.h"

#include <QMimeData>
#include <QSet>
#include <QUrl>

using vortelan::DiagnosticMessage;

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_headers{QString(), tr("Script"), tr("Element"), tr("Attribute"), tr("Message")},
      m_errorIcon(QStringLiteral(":/images/error.png")),
      m_warningIcon(QStringLiteral(":/images/warning.png")),
      m_messageIcon(QStringLiteral(":/images/message.png")),
      m_dataIcon(QStringLiteral(":/images/data.png"))
{
    // The cell fits the largest of these three icons plus 6 pixels each way: with icons of 16 by
    // 16 it is 22 by 22.
    const int width = qMax(m_errorIcon.width(), qMax(m_warningIcon.width(), m_messageIcon.width()));
    const int height = qMax(m_errorIcon.height(), qMax(m_warningIcon.height(), m_messageIcon.height()));
    m_iconCellSize = QSize(width + 6, height + 6);
}

bool MessageListModel::isRow(const QModelIndex& index) const
{
    // The bounds are checked besides isValid because a plain index kept across clear still calls
    // itself valid.
    return index.isValid() && index.row() >= 0 && index.row() < m_messages.size();
}

RuntimeMessage MessageListModel::message(const QModelIndex& index) const
{
    return isRow(index) ? m_messages.at(index.row()) : RuntimeMessage();
}

QString MessageListModel::dataSavedText(const QString& path)
{
    return tr("The data were saved to %1. Double-click to open this file.").arg(path);
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    // A row has no children; giving the count for a valid parent would make a tree view nest the
    // list under each row.
    return parent.isValid() ? 0 : m_messages.size();
}

int MessageListModel::columnCount(const QModelIndex&) const
{
    // The headers set the column count, so a new header also needs its case in data.
    return m_headers.size();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!isRow(index))
        return QVariant();
    const RuntimeMessage& message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 1:
            return message.scriptFileName();
        case 2:
            return message.elementDisplayName();
        case 3:
            // Shown in the script's own spelling convention; activation and drag keep it as written.
            return message.attributeName().toLower();
        case 4:
            return message.type() == DiagnosticMessage::Data ? dataSavedText(message.text()) : message.text();
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return QVariant();
        switch (message.type()) {
        case DiagnosticMessage::ScriptError:
        case DiagnosticMessage::ExecutionError:
            return m_errorIcon;
        case DiagnosticMessage::ScriptWarning:
            return m_warningIcon;
        case DiagnosticMessage::Message:
            return m_messageIcon;
        case DiagnosticMessage::Data:
            return m_dataIcon;
        default:
            return QVariant();
        }
    case Qt::SizeHintRole:
        return index.column() == 0 ? QVariant(m_iconCellSize) : QVariant();
    // The whole message comes back whichever column is asked.
    case MessageRole:
        return QVariant::fromValue(message);
    default:
        return QVariant();
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QVariant();
}

QStringList MessageListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain"), QStringLiteral("text/tab-separated-values")};
}

// A selection arrives as one index per cell, so a selected row turns up once for each of its
// columns; seen lets it through the first time only. The caller owns the returned object, and null
// means there is nothing to drag.
QMimeData* MessageListModel::mimeData(const QModelIndexList& indexes) const
{
    QSet<int> seen;
    QList<QUrl> urls;
    QString buffer;
    for (const QModelIndex& index : indexes) {
        const int row = index.row();
        if (row < 0 || row >= m_messages.size() || seen.contains(row))
            continue;
        seen.insert(row);
        const RuntimeMessage& message = m_messages.at(row);
        // A data file dropped elsewhere should arrive as the file, not as a sentence about it: with
        // one in the selection, the files are all that is dragged.
        if (message.type() == DiagnosticMessage::Data) {
            urls << QUrl::fromLocalFile(message.text());
            continue;
        }
        // The four texts are filled in by one arg call, so a %1 inside a message is left as it is.
        // The type goes out as its number.
        buffer += QStringLiteral("%1\t%2\t%3\t%4\r\n")
                      .arg(QString::number(message.type()), message.elementDisplayName(), message.attributeName(),
                           message.text());
    }
    if (urls.isEmpty() && buffer.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    if (!urls.isEmpty()) {
        mime->setUrls(urls);
        return mime;
    }
    // Added only now, since a heading put in earlier would hide an empty drag from the test above.
    buffer.prepend(QStringLiteral("Type\tElement\tAttribute\tMessage\r\n"));
    mime->setText(buffer);
    mime->setData(QStringLiteral("text/tab-separated-values"), buffer.toUtf8());
    return mime;
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    if (!isRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

void MessageListModel::clear()
{
    beginResetModel();
    m_messages.clear();
    endResetModel();
}

void MessageListModel::addRuntimeMessage(const RuntimeMessage& message)
{
    // First and last are both the old size: with three rows present, the new one is row 3. The
    // announcement must come before the append.
    beginInsertRows(QModelIndex(), m_messages.size(), m_messages.size());
    m_messages.append(message);
    endInsertRows();
}
