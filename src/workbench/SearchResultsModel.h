/*
 * Holds the hits behind Qt's item-model interface, so that a view can show their text while
 * searchResults() still hands out whole hits, positions included.
 */
#pragma once

#include "workbench/SearchResult.h"

#include <QAbstractItemModel>

// The hits of the last find-all, one line each, in the order the document gave them.
class SearchResultsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit SearchResultsModel(QObject* parent = nullptr);

    SearchResultList searchResults() const { return m_results; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

public slots:
    // Replaces the whole list, and an empty one clears it; model indexes taken before the call are
    // invalid afterwards.
    void setSearchResults(const SearchResultList& results);

private:
    SearchResultList m_results;
};
