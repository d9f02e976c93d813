#include "runtime/data/SummaryData.h"

#include "runtime/model/KeywordTables.h"

namespace vortelan {

SummaryData::SummaryData(const QString& name) : DataStream(name, ElementType::summarydata) {}

SummaryData::~SummaryData() = default;

QString SummaryData::defaultFileName()
{
    return DataStream::defaultFileName() + QStringLiteral("_summary");
}

} // namespace vortelan
