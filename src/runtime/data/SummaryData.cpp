#include "runtime/data/SummaryData.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/data/DataFile.h"
#include "runtime/data/DataManager.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"

#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace vortelan {

namespace {

// The file a path leads to, whatever its spelling: through a link to the folder or to the file, with
// "./" or "..", or in full. A file not made yet is its folder's canonical path and its name.
QString fileIdentity(const QString& path)
{
    if (path.isEmpty() || locationType(path) != LocationType::LocalPath)
        return path;
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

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
    if (summaries.isEmpty())
        return;
    std::sort(summaries.begin(), summaries.end(),
              [](SummaryData* a, SummaryData* b) { return a->name().toLower() < b->name().toLower(); });

    // The other writers of the run keep their files: the data element and the eyetracker element
    // under their own header rows, each survey under the rows of its pages.
    // Their files stay where they are while the summaries move: each is told once.
    QList<QPair<const DataStream*, QString>> streams;
    const DataStream* others[] = {script._defaultDataManager, dynamic_cast<const DataStream*>(script.eyeTracker)};
    for (const DataStream* stream : others) {
        if (stream && stream->dataFile)
            streams.append(qMakePair(stream, fileIdentity(stream->dataFilePath())));
    }
    QSet<QString> surveyPaths;
    for (const DataFile* file : qAsConst(script.surveyDataFiles)) {
        if (file)
            surveyPaths.insert(fileIdentity(file->path()));
    }

    QHash<SummaryData*, QString> firstPaths;
    QHash<SummaryData*, int> moves;
    for (SummaryData* summary : qAsConst(summaries))
        firstPaths.insert(summary, summary->dataFilePath());
    // Every file is decided here, before any record is written: a name given by hand may be the very
    // name another element is given, so the names are looked at again until no file is shared under
    // two header rows. Each round moves at least one element, and a name with a number of its own
    // ends it.
    for (int round = 0; round <= 2 * summaries.size() + 2; ++round) {
        QHash<QString, QList<SummaryData*>> byPath;
        QStringList order;
        for (SummaryData* summary : qAsConst(summaries)) {
            const QString path = fileIdentity(summary->dataFilePath());
            if (!byPath.contains(path))
                order.append(path);
            byPath[path].append(summary);
        }
        bool moved = false;
        for (const QString& path : qAsConst(order)) {
            const QList<SummaryData*>& sharing = byPath.value(path);
            const DataStream* first = sharing.first();
            bool oneLayout = !surveyPaths.contains(path);
            int writers = sharing.size() + (surveyPaths.contains(path) ? 1 : 0);
            for (const auto& stream : qAsConst(streams)) {
                if (stream.second != path)
                    continue;
                ++writers;
                oneLayout = oneLayout && stream.first->sharesLayoutWith(*first);
            }
            for (const SummaryData* summary : sharing)
                oneLayout = oneLayout && summary->sharesLayoutWith(*first);
            if (writers < 2 || oneLayout)
                continue;
            // Those that kept the name they were given move first; where all of them moved already,
            // they take a number too.
            QList<SummaryData*> moving;
            for (SummaryData* summary : sharing) {
                if (moves.value(summary) == 0)
                    moving.append(summary);
            }
            if (moving.isEmpty())
                moving = sharing;
            for (SummaryData* summary : qAsConst(moving)) {
                const int count = ++moves[summary];
                QString suffix = QLatin1Char('_') + DataFileBase::fileNamePart(summary->name());
                if (count > 1)
                    suffix += QLatin1Char('_') + QString::number(count);
                summary->openFileOfItsOwn(suffix);
                moved = true;
            }
        }
        if (!moved)
            break;
    }

    for (SummaryData* summary : qAsConst(summaries)) {
        if (moves.value(summary) == 0)
            continue;
        const QString text = QStringLiteral("The summary data of %1 go to '%2': '%3' is written by other elements of the "
                                            "script under other header rows.")
                                 .arg(summary->qualifiedName(), summary->dataFilePath(), firstPaths.value(summary));
        postNewDiagnosticMessage(DiagnosticMessage::ScriptWarning, text, summary->typeId(), summary->name(),
                                 QStringLiteral("file"));
    }
}

} // namespace vortelan
