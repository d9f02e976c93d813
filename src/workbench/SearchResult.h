#pragma once

#include "workbench/DocumentPosition.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One hit of a find-all: where it is, and the line the results list shows for it.
struct SearchResult
{
    DocumentPosition position;
    QString text;
};

using SearchResultList = QList<SearchResult>;

Q_DECLARE_METATYPE(SearchResult)
