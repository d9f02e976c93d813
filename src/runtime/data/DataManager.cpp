/*
 * Builds one row of text per recorded trial and hands it to the stream's data file, then at the
 * end of a run saves that file together with the gaze and summary files. Columns are bound first:
 * standardColumnIds, boundColumns and literalColumns are all read by column position, so they must
 * stay in step with columns. writeTrialData then fills each cell from the first source that fits,
 * and a row may be held back until writeHeldRecord releases it. The header and the rows number
 * repeated stimulus columns with the same counters, m_counts, which must start at zero for each
 * line written.
 */
#include "runtime/data/DataManager.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/data/SummaryData.h"
#include "runtime/events/Trial.h"
#include "runtime/model/Computer.h"
#include "runtime/data/DataFile.h"
#include "runtime/display/ProgressWindow.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("DataManager");

namespace Column {
// findKeyword's result for a name in dataColumnNames is used directly as one of these ids, so the
// enumerators must keep the order of that table.
enum Id : int {
    blockcode = 0, blocknum, blocktimeout, build, correct, date, group, inwindow, latency, memory,
    posttrialpause, pretrialpause, response, stimulus, stimulushpos, stimulusitem, stimulusnumber,
    stimulusonset, stimulusvpos, string, subject, time, trialcode, trialdata, trialduration, trialnum,
    trialtimeout, windowcenter,
};
} // namespace Column

// This catches a column added on one side only. Two names swapped in the table would still compile
// and put values under the wrong heading.
static_assert(Column::windowcenter + 1 == dataColumnNameCount, "one id per standard column");

// The columns whose cells come from the list of a trial's stimuli. trialdata is counted by
// position too, but draws on the trial's own list of names, so it is not one of them.
bool isStimulusColumn(int id)
{
    return id == Column::stimulus || id == Column::stimulushpos || id == Column::stimulusitem
        || id == Column::stimulusnumber || id == Column::stimulusonset || id == Column::stimulusvpos;
}

// The value of one of an element's own properties, read now; empty when it has none. Trials, blocks
// and stimuli keep what a record reads of them in their properties.
ExpressionValue ownValue(Element* element, int propertyId)
{
    if (!element)
        return ExpressionValue();
    Property* property = element->findOwnProperty(propertyId);
    return property ? ExpressionValue(property->getValue()) : ExpressionValue();
}

// An event without the property records.
bool recordsData(Element* event)
{
    Property* property = event->findOwnProperty(QStringLiteral("recorddata"));
    return !property || property->getValue().toBool();
}

} // namespace

DataManager::DataManager() : DataStream(QString(), ElementType::data) {}

DataManager::~DataManager() = default;

int DataManager::parseAttribute(AttributeSetting& setting)
{
    // The ids belong to the old column list by position, so a new columns setting makes them
    // useless.
    if (setting.id == AttributeId::columns)
        standardColumnIds.clear();
    return DataStream::parseAttribute(setting);
}

bool DataManager::isOwnColumnName(const QString& column) const
{
    return findKeyword(column, dataColumnNames, dataColumnNameCount) >= 0;
}

// Adds a suffix to the base class's default, so a default of "study" becomes "study_raw".
QString DataManager::defaultFileName()
{
    return DataStream::defaultFileName() + QStringLiteral("_raw");
}

bool DataManager::bindColumns()
{
    // The bind methods only append. Ids left from an earlier binding would push the new ones to
    // later positions, and cells would be filled as other columns.
    standardColumnIds.clear();
    return DataStream::bindColumns();
}

void DataManager::bindLiteralColumn()
{
    // A literal column has no standard id, but it still takes a place in the list so that the ids
    // after it keep their column's index.
    standardColumnIds.append(-1);
    DataStream::bindLiteralColumn();
}

// Sorts a column into one of three cases: a name outside the standard table goes to the base
// class, four run-wide names are tied to script properties, and the rest keep their id for
// appendStandardValue. Every path appends exactly one entry to standardColumnIds.
void DataManager::bindColumn(const QString& name)
{
    const int id = findKeyword(name, dataColumnNames, dataColumnNameCount);
    if (id < 0) {
        standardColumnIds.append(-1);
        DataStream::bindColumn(name);
        return;
    }
    const char* scriptProperty = nullptr;
    switch (id) {
    case Column::date:
        scriptProperty = "script.startdate";
        break;
    case Column::group:
        scriptProperty = "script.groupid";
        break;
    case Column::subject:
        scriptProperty = "script.subjectid";
        break;
    case Column::time:
        scriptProperty = "script.starttime";
        break;
    default:
        break;
    }
    // Without such a property the column falls through to its standard id, and appendStandardValue
    // reads the script's field instead.
    if (scriptProperty) {
        if (Property* property = findProperty(currentScript, QLatin1String(scriptProperty), nullptr)) {
            standardColumnIds.append(-1);
            boundColumns.append(property);
            return;
        }
    }
    standardColumnIds.append(id);
    // The null holds the column's place and tells writeTrialData to go by the id.
    boundColumns.append(nullptr);
}

// Gives the counter behind a positional column, or null for a column that is not numbered.
// stimulus and stimulusitem share one counter, so a list that mixes them keeps counting through
// both.
int* DataManager::positionCount(PositionCounts& counts, int id)
{
    switch (id) {
    case Column::stimulus:
    case Column::stimulusitem:
        return &counts.stimulus;
    case Column::stimulushpos:
        return &counts.horizontal;
    case Column::stimulusnumber:
        return &counts.number;
    case Column::stimulusonset:
        return &counts.onset;
    case Column::stimulusvpos:
        return &counts.vertical;
    case Column::trialdata:
        return &counts.trialData;
    default:
        return nullptr;
    }
}

// Appends the text as a cell, numbered when it names a positional column. After a reset,
// stimulusnumber, stimulusitem, stimulusnumber come out as stimulusnumber1, stimulusitem1,
// stimulusnumber2.
void DataManager::writeValue(QStringList& record, const QString& text)
{
    int* count = positionCount(m_counts, findKeyword(text, dataColumnNames, dataColumnNameCount));
    appendValue(record, count ? text + QString::number(++*count) : text);
}

// Makes the default column list unless one is already set. There are 16 fixed columns and three
// more for each stimulus of the fullest trial, so a script whose largest trial shows 2 stimuli
// gets 16 + 6 = 22.
void DataManager::initializeColumns()
{
    if (columnsSet)
        return;
    columns = QStringList{
        QStringLiteral("date"),          QStringLiteral("time"),           QStringLiteral("group"),
        QStringLiteral("subject"),       QStringLiteral("build"),          QStringLiteral("blocknum"),
        QStringLiteral("trialnum"),      QStringLiteral("blockcode"),      QStringLiteral("trialcode"),
        QStringLiteral("pretrialpause"), QStringLiteral("posttrialpause"), QStringLiteral("trialduration"),
        QStringLiteral("trialtimeout"),  QStringLiteral("response"),       QStringLiteral("correct"),
        QStringLiteral("latency"),
    };
    const int stimulusCount = maxFrameStimulusCount();
    for (int i = 0; i < stimulusCount; ++i)
        columns << QStringLiteral("stimulusnumber") << QStringLiteral("stimulusitem") << QStringLiteral("stimulusonset");
    // These lists refer to columns by position, and positions of an earlier list mean nothing in
    // the new one.
    literalColumns.clear();
    boundColumns.clear();
    standardColumnIds.clear();
    columnsSet = true;
}

void DataManager::writeHeader()
{
    m_counts = PositionCounts();
    DataStream::writeHeader();
}

// Tells whether a trial's row is wanted: the stream must be enabled, and neither the trial, its
// running parent nor the parent above that may have recorddata switched off. The climb ends there
// or at the first missing parent. With a null trial only the enabled state counts.
bool DataManager::isRecording(Element* trial)
{
    if (!isEnabled())
        return false;
    if (!trial)
        return true;
    if (!recordsData(trial))
        return false;
    Element* parent = runningParent(trial);
    if (!parent)
        return true;
    if (!recordsData(parent))
        return false;
    Element* grandParent = runningParent(parent);
    return !grandParent || recordsData(grandParent);
}

void DataManager::writeTrialData(Element* trial)
{
    Script* script = currentScript;
    Element* parent = runningParent(trial);
    if (!isRecording(trial) || (script && script->abortFlags.trialQuit))
        return;
    DataWritingScope writing;
    if (!prepare())
        reportAssertion(QStringLiteral("prepare() failed"), __LINE__, kSource);

    // Starting from zero as the header does makes the n-th cell of a positional column belong to
    // the heading numbered n.
    m_counts = PositionCounts();
    bool needStimuli = false;
    bool needTrialData = false;
    // Looks through the ids first, so that stimuli and trial data are gathered only when some
    // column shows them.
    for (const std::int32_t id : qAsConst(standardColumnIds)) {
        needStimuli = needStimuli || isStimulusColumn(id);
        needTrialData = needTrialData || id == Column::trialdata;
    }
    QList<Element*> stimuli;
    if (needStimuli)
        collectTrialStimuli(trial, 2, stimuli);
    const QStringList trialData = needTrialData ? trialDataNames(trial) : QStringList();

    QStringList record;
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns.at(i);
        // The order of the tests decides the source: literal text, then a bound property, then a
        // standard id, and only then a search by name.
        if (literalColumns.contains(i)) {
            appendValue(record, column);
            continue;
        }
        // Either list may be shorter than columns; a missing entry counts as unbound and sends the
        // column on to the search by name.
        Property* bound = i < boundColumns.size() ? boundColumns.at(i) : nullptr;
        const int id = i < standardColumnIds.size() ? standardColumnIds.at(i) : -1;
        if (bound) {
            appendPropertyValue(record, bound, column);
            continue;
        }
        if (id >= 0) {
            appendStandardValue(record, id, column, trial, parent, stimuli, trialData);
            continue;
        }
        // The nearest owner wins: this stream's own property, then one of the running parent, then
        // whatever the name finds in the script.
        Property* property = findOwnProperty(column);
        if (!property && parent)
            property = parent->findOwnProperty(column);
        if (!property)
            property = findProperty(script, column, nullptr);
        // A secret property is handled as if nothing had been found, so its value stays out of the
        // file and the cell is left empty.
        if (isSecretProperty(property))
            property = nullptr;
        if (property) {
            appendPropertyValue(record, property, column);
            continue;
        }
        reportUnboundColumn(column);
        // The empty cell is still needed, or every later value in the row would move one column to
        // the left.
        appendValue(record, QString());
    }
    if (audit)
        flushAuditEntries();
    // The request to hold is used up here and covers this one row. The row waits in memory,
    // outside the data file, until writeHeldRecord is called.
    if (std::exchange(m_holdNext, false)) {
        m_heldRecord = std::move(record);
        m_holding = true;
        return;
    }
    if (dataFile)
        dataFile->append(recordLine(record), true);
}

// Writes the row that writeTrialData held back, if there is one. A null response leaves the row as
// it was captured, while an empty but non-null one replaces the response cells with empty text.
void DataManager::writeHeldRecord(const QString& response)
{
    // Cleared even when no row is waiting, so that a hold asked for but not yet used cannot catch
    // a later trial.
    m_holdNext = false;
    if (!std::exchange(m_holding, false))
        return;
    QStringList record = std::move(m_heldRecord);
    m_heldRecord.clear();
    if (!response.isNull()) {
        for (int i = 0; i < record.size() && i < standardColumnIds.size(); ++i) {
            // Only cells filled through the standard response id are replaced. Literal text or a
            // bound property at that position keeps its value.
            if (standardColumnIds.at(i) == Column::response && !literalColumns.contains(i)
                && !(i < boundColumns.size() && boundColumns.at(i)))
                record[i] = cleanValue(response, delimiter);
        }
    }
    if (dataFile)
        dataFile->append(recordLine(record), true);
}

// Fills the cell of a standard column. Positional cases advance their counter as they go, so the
// columns must be taken from left to right and once each per row.
void DataManager::appendStandardValue(QStringList& record, int id, const QString& column, Element* trial,
                                      Element* parent, const QList<Element*>& stimuli, const QStringList& trialData)
{
    const Script* script = currentScript;
    // The n-th data stimulus of a positional column; null past the end of the list.
    auto stimulusAt = [&](int position) -> Element* {
        // Positions count from 1 and the list from 0: position 1 reads stimuli.at(0), and with 2
        // stimuli position 3 gives null.
        return position >= 1 && position <= stimuli.size() ? stimuli.at(position - 1) : nullptr;
    };
    auto appendStimulusValue = [&](int position, int propertyId) {
        Element* stimulus = stimulusAt(position);
        if (!stimulus) {
            // A trial with fewer stimuli than the list has columns for fills the rest with "0",
            // which keeps all rows the same width.
            appendValue(record, QStringLiteral("0"));
            return;
        }
        // A location comes without its account (the property gives it so).
        appendExpressionValue(record, ownValue(stimulus, propertyId), column);
    };

    switch (id) {
    case Column::blockcode:
        appendValue(record, parent ? parent->name() : QString());
        break;
    case Column::blocknum:
    case Column::trialnum: {
        std::int32_t blockNumber = 0;
        std::int32_t trialNumber = 0;
        // One call yields both numbers, and the id then picks which of them is written.
        runNumbers(trial, blockNumber, trialNumber);
        appendInt(record, id == Column::blocknum ? blockNumber : trialNumber);
        break;
    }
    case Column::blocktimeout:
    case Column::trialtimeout:
        appendInt64(record, ownValue(trial, PropertyId::timeout).toInt64());
        break;
    case Column::build:
        appendValue(record, QString::fromLatin1(RuntimeHost::version));
        break;
    case Column::correct:
        appendInt(record, ownValue(trial, PropertyId::correct).toBool() ? 1 : 0);
        break;
    case Column::inwindow:
        appendInt(record, ownValue(trial, PropertyId::inwindow).toBool() ? 1 : 0);
        break;
    // bindColumn ties date, time, group and subject to script properties where it can; these cases
    // serve when it found none.
    case Column::date:
        appendValue(record, script ? script->startDate : QString());
        break;
    case Column::time:
        appendValue(record, script ? script->startTime : QString());
        break;
    case Column::group:
        appendValue(record, script ? script->groupId : QString());
        break;
    case Column::subject:
        appendValue(record, script ? script->subjectId : QString());
        break;
    case Column::latency:
        appendInt64(record, ownValue(trial, PropertyId::latency).toInt64());
        break;
    case Column::memory: {
        Computer* computer = Computer::instance();
        // The load is refreshed for each cell, so the value is that of the moment the row is
        // built.
        computer->updateMemoryStatus();
        appendInt(record, computer->memoryLoad);
        break;
    }
    case Column::posttrialpause:
        appendInt64(record, ownValue(trial, PropertyId::posttrialpause).toInt64());
        break;
    case Column::pretrialpause:
        appendInt64(record, ownValue(trial, PropertyId::pretrialpause).toInt64());
        break;
    case Column::trialduration:
        appendInt64(record, ownValue(trial, PropertyId::trialduration).toInt64());
        break;
    case Column::response:
        appendExpressionValue(record, ownValue(trial, PropertyId::response), column);
        break;
    case Column::trialcode:
        appendValue(record, ownValue(trial, PropertyId::trialcode).toString());
        break;
    case Column::windowcenter:
        appendInt64(record, ownValue(trial, PropertyId::windowcenter).toInt64());
        break;
    case Column::string:
        appendValue(record, column);
        break;
    case Column::stimulus:
    case Column::stimulusitem:
        // The counter is raised before use, so the first such column asks for position 1.
        appendStimulusValue(++m_counts.stimulus, PropertyId::currentitem);
        break;
    case Column::stimulusnumber:
        appendStimulusValue(++m_counts.number, PropertyId::currentitemnumber);
        break;
    case Column::stimulusonset:
        appendStimulusValue(++m_counts.onset, PropertyId::stimulusonset);
        break;
    case Column::stimulushpos:
        appendStimulusValue(++m_counts.horizontal, PropertyId::hposition);
        break;
    case Column::stimulusvpos:
        appendStimulusValue(++m_counts.vertical, PropertyId::vposition);
        break;
    // Each trialdata column takes the next entry of the trial's list. An entry that names a
    // stimulus is written as that stimulus's current item number, any other as its own text, and
    // columns past the end of the list get "0".
    case Column::trialdata: {
        const int position = ++m_counts.trialData;
        if (position > trialData.size()) {
            appendValue(record, QStringLiteral("0"));
            break;
        }
        const QString& name = trialData.at(position - 1);
        Element* stimulus = script ? findElement(script->stimulusLookup, const_cast<Script*>(script), name) : nullptr;
        appendValue(record, stimulus ? ownValue(stimulus, PropertyId::currentitemnumber).toString() : name);
        break;
    }
    default:
        appendValue(record, QString());
        break;
    }
}

// Appends to the list without clearing it, and adds nothing when the element is not a Trial.
void DataManager::collectTrialStimuli(Element* trial, int mode, QList<Element*>& stimuli)
{
    auto* event = dynamic_cast<Trial*>(trial);
    if (!event)
        return;
    QList<Stimulus*> collected;
    event->collectTrialStimuli(collected, mode);
    for (Stimulus* stimulus : qAsConst(collected))
        stimuli.append(stimulus);
}

// Null means either that the element is not an Event or that no event runs it. isRecording ends
// its climb there, and the blockcode cell stays empty.
Element* DataManager::runningParent(Element* event)
{
    // Not Element::parent(): that is the element that made an auxiliary one, such as the stimulus
    // whose own trial shows it on its own.
    auto* running = dynamic_cast<Event*>(event);
    return running ? running->parentEvent() : nullptr;
}

// Both results are always set; an element that is not a Trial gives 0 for each.
void DataManager::runNumbers(Element* trial, std::int32_t& blockNumber, std::int32_t& trialNumber)
{
    auto* event = dynamic_cast<Trial*>(trial);
    blockNumber = event ? event->blockNumber : 0;
    trialNumber = event ? event->trialNumber : 0;
}

QStringList DataManager::trialDataNames(Element* trial)
{
    auto* event = dynamic_cast<Trial*>(trial);
    return event ? event->trialData : QStringList();
}

// Takes the largest count of any single trial, not a sum: trials with 2, 5 and 3 stimuli give 5.
// Without a script, or with no trials in it, the result is 0.
int DataManager::maxFrameStimulusCount()
{
    Script* script = currentScript;
    if (!script)
        return 0;
    int largest = 0;
    for (Element* element : qAsConst(script->trialMap)) {
        auto* trial = dynamic_cast<Trial*>(element);
        if (!trial)
            continue;
        QList<Stimulus*> collected;
        trial->collectTrialStimuli(collected, Trial::CollectFrames);
        largest = qMax(largest, int(collected.size()));
    }
    return largest;
}

// Saves the run's files in a set order: this stream's, then the gaze stream's, then each
// summary's. The first two are saved whether or not anything was committed, but summaries are
// written only when some file holds recorded data.
void DataManager::storeRunData(ProgressWindow* progress)
{
    Script* script = currentScript;
    DataStream* gaze = script && script->eyeTracker ? script->eyeTracker->gazeStream() : nullptr;
    bool anyData = (dataFile && dataFile->hasCommittedData())
        || (gaze && gaze->dataFile && gaze->dataFile->hasCommittedData());
    // A survey saves its file with each record; what it recorded still counts as the run's data.
    if (script) {
        for (const DataFile* surveyFile : qAsConst(script->surveyDataFiles))
            anyData = anyData || (surveyFile && surveyFile->hasCommittedData());
    }

    QList<SummaryData*> summaries;
    if (script && anyData) {
        QSet<SummaryData*> seen;
        for (auto it = script->summaryDataMap.cbegin(); it != script->summaryDataMap.cend(); ++it) {
            auto* summary = dynamic_cast<SummaryData*>(it.value());
            // The map can lead to the same summary under more than one key, and a second pass
            // would write its record twice.
            if (summary && !seen.contains(summary)) {
                seen.insert(summary);
                summaries.append(summary);
            }
        }
        // A fixed order, so that the summary files come out the same way on every run.
        std::sort(summaries.begin(), summaries.end(), [](SummaryData* a, SummaryData* b) {
            return a->name().toLower() < b->name().toLower();
        });
    }

    // Two steps stand for the start and the end, with one for each summary between them. With 3
    // summaries there are 5: the bar starts at 1, moves through 2, 3 and 4, and is set to 5 after
    // the last save.
    const qint64 steps = 2 + summaries.size();
    qint64 step = 1;
    if (progress) {
        // A save blocks the loop that would bring the window up once storing lasts, and a server may
        // answer late: where anything is sent, the window comes up before the first save.
        const auto uploads = [](const DataStream* stream) { return stream && stream->dataFile && stream->dataFile->isUploaded(); };
        bool uploading = uploads(this) || uploads(gaze);
        for (const SummaryData* summary : qAsConst(summaries))
            uploading = uploading || uploads(summary);
        progress->show(uploading);
        progress->setProgress(step, steps);
    }
    saveFiles();
    if (gaze)
        gaze->saveFiles();
    for (SummaryData* summary : qAsConst(summaries)) {
        if (progress)
            progress->setProgress(++step, steps);
        summary->prepare();
        // The record must be written before saveFiles, which could not otherwise include it.
        summary->writeRecord();
        summary->saveFiles();
    }
    if (progress) {
        progress->setProgress(steps, steps);
        progress->stop();
    }
}

} // namespace vortelan
