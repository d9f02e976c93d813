/*
 * Presents the hits as a flat list of one column. Lines exist only under the invalid root index,
 * so a valid parent gets no rows, columns or child indexes. setSearchResults() swaps the list
 * inside a model reset, which makes attached views drop their old indexes and read again.
 */
#include "workbench/SearchResultsModel.h"

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractItemModel(parent) {}

QModelIndex SearchResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    return parent.isValid() ? QModelIndex() : createIndex(row, column);
}

QModelIndex SearchResultsModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_results.size();
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    // index() does not check its range, so it is checked here: with 3 hits, rows 0 to 2 give text
    // and row 3 an empty variant.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_results.size())
        return QVariant();
    return m_results.at(index.row()).text;
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Text");
    return QAbstractItemModel::headerData(section, orientation, role);
}

void SearchResultsModel::setSearchResults(const SearchResultList& results)
{
    beginResetModel();
    m_results = results;
    endResetModel();
}
