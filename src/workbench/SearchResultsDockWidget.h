#pragma once

#include "workbench/SearchResult.h"
#include "workbench/VTDockWidget.h"

class QModelIndex;
class QTreeView;
class SearchResultsModel;

// The dock of the last find-all's hits; a line leads to its hit, in whichever document found it.
class SearchResultsDockWidget : public VTDockWidget
{
    Q_OBJECT

public:
    explicit SearchResultsDockWidget(QWidget* parent = nullptr);

    SearchResultsModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }

signals:
    void searchResultActivated(DocumentPosition position);

public slots:
    void clear();
    void setSearchResults(const QList<SearchResult>& results);
    void onSearchResultActivated(const QModelIndex& index);

private:
    SearchResultsModel* m_model;
    QTreeView* m_view;
};
