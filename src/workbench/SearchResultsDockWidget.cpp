/*
 * Shows the find-all hits in a tree view and turns an activated line back into its hit's position.
 * Hits go into the model, which the view draws; an activation returns as a row, which is looked up
 * in the same list and emitted as searchResultActivated().
 */
#include "workbench/SearchResultsDockWidget.h"

#include "workbench/MessageListDockWidget.h"
#include "workbench/SearchResultsModel.h"

#include <QTreeView>

SearchResultsDockWidget::SearchResultsDockWidget(QWidget* parent)
    : VTDockWidget(QIcon(QStringLiteral(":/images/find.png")), tr("Search Results"), parent)
{
    setObjectName(QStringLiteral("searchResultsDock"));
    m_view = new QTreeView(this);
    setWidget(m_view);
    m_model = new SearchResultsModel(this);
    m_view->setModel(m_model);
    setUpListDockView(m_view);
    m_view->setHeaderHidden(true);
    connect(m_view, &QTreeView::activated, this, &SearchResultsDockWidget::onSearchResultActivated);
}

void SearchResultsDockWidget::clear()
{
    m_model->setSearchResults(SearchResultList());
}

void SearchResultsDockWidget::setSearchResults(const QList<SearchResult>& results)
{
    m_model->setSearchResults(results);
}

void SearchResultsDockWidget::onSearchResultActivated(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const SearchResultList results = m_model->searchResults();
    // Row n stands for hit n, so a sorting or filtering proxy would need its rows mapped back
    // first.
    if (index.row() >= 0 && index.row() < results.size())
        emit searchResultActivated(results.at(index.row()).position);
}
