#include "runtime/data/SummaryData.h"

#include "runtime/base/Logger.h"
#include "runtime/data/DataFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vortelan {

SummaryData::SummaryData(const QString& name) : DataStream(name, ElementType::summarydata) {}

SummaryData::~SummaryData() = default;

QString SummaryData::defaultFileName()
{
    return DataStream::defaultFileName() + QStringLiteral("_summary");
}

void SummaryData::separateSharedFiles(Script& script)
{
    QList<SummaryData*> summaries;
    QSet<SummaryData*> seen;
    for (auto it = script.summaryDataMap.cbegin(); it != script.summaryDataMap.cend(); ++it) {
        auto* summary = dynamic_cast<SummaryData*>(it.value());
        if (summary && summary->dataFile && !seen.contains(summary)) {
            seen.insert(summary);
            summaries.append(summary);
        }
    }
    std::sort(summaries.begin(), summaries.end(),
              [](SummaryData* a, SummaryData* b) { return a->name().toLower() < b->name().toLower(); });

    QHash<QString, QList<SummaryData*>> byPath;
    for (SummaryData* summary : qAsConst(summaries))
        byPath[summary->dataFilePath()].append(summary);
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it) {
        const QList<SummaryData*>& sharing = it.value();
        const bool oneLayout = std::all_of(sharing.cbegin(), sharing.cend(),
                                           [&sharing](const SummaryData* s) { return s->sharesLayoutWith(*sharing.first()); });
        if (sharing.size() < 2 || oneLayout)
            continue;
        for (SummaryData* summary : sharing) {
            summary->openFileOfItsOwn(QLatin1Char('_') + DataFileBase::fileNamePart(summary->name()));
            if (Logger* logger = Logger::instance())
                logger->log(QStringLiteral("The summary data of %1 go to '%2': '%3' is written by other summarydata "
                                           "elements under other header rows.")
                                .arg(summary->qualifiedName(), summary->dataFilePath(), it.key()));
        }
    }
}

} // namespace vortelan
