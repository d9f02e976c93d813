/*
 * Sets up a data stream of the summarydata type whose default file name is the base stream's plus
 * "_summary".
 */
#include "runtime/SummaryData.h"

#include "runtime/KeywordTables.h"

namespace vortelan {

SummaryData::SummaryData(const QString& name) : DataStream(name, ElementType::summarydata) {}

SummaryData::~SummaryData() = default;

QString SummaryData::defaultFileName()
{
    return DataStream::defaultFileName() + QStringLiteral("_summary");
}

} // namespace vortelan
