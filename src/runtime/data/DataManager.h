#pragma once

#include "runtime/data/DataStream.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vortelan {

class ProgressWindow;

// The data element: one per script, the Script's built-in data stream, which a script's <data>
// element configures. It writes the raw data file, one record per trial and survey page, with the
// language's standard columns or the columns the script lists.
class DataManager : public DataStream
{
public:
    DataManager();
    ~DataManager() override;

    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // DataStream
    bool isOwnColumnName(const QString& column) const override;
    bool bindColumns() override;
    void bindColumn(const QString& name) override;
    void bindLiteralColumn() override;
    void writeValue(QStringList& record, const QString& text) override;
    void initializeColumns() override;
    void writeHeader() override;
    QString defaultFileName() override;

    // One record for a trial or survey page that has just ended.
    void writeTrialData(Element* trial);
    // The next record is composed as always but kept back until writeHeldRecord: a trial that waits
    // for a signal after its record is not over until that wait ends.
    void holdNextRecord() { m_holdNext = true; }
    // Writes the record held back, if any; where response is given, in place of the standard
    // response columns' values (a device lost while the trial waited cut it short).
    void writeHeldRecord(const QString& response = QString());
    // Whether a record of the trial is written: recording is on for the data element, the trial and
    // the events it runs in.
    bool isRecording(Element* trial);

    // The end of a run: this element's files are saved; then, when any data were recorded, each
    // summarydata element (in the order of their lower-cased names) writes its one record and is
    // saved. progress (may be null) counts the steps.
    void storeRunData(ProgressWindow* progress);

    // The block and trial numbers that the trial's run was given (within its expt and its block);
    // its record and its capture files carry them. 0 and 0 for an element that is not a trial.
    virtual void runNumbers(Element* trial, std::int32_t& blockNumber, std::int32_t& trialNumber);

    // One entry per column: its index in dataColumnNames, or -1 for a column that is no standard
    // column or is bound to a property.
    QList<std::int32_t> standardColumnIds;

protected:
    // What the trial decides: its stimuli by Trial::collectTrialStimuli's modes, its /trialdata list,
    // and the frame stimuli of the script's trials. Tests of the data element override them.
    // mode 1: the frame stimuli; mode 2: the stimuli shown after the response.
    virtual void collectTrialStimuli(Element* trial, int mode, QList<Element*>& stimuli);
    virtual QStringList trialDataNames(Element* trial);
    // The largest number of frame stimuli of any trial of the script.
    virtual int maxFrameStimulusCount();
    // The event a trial or block runs in (a trial's block, a block's expt); null when it runs on its own.
    virtual Element* runningParent(Element* event);

private:
    // The positions of the repeated columns within one header or record.
    struct PositionCounts
    {
        int stimulus = 0; // stimulus and stimulusitem share it
        int horizontal = 0;
        int number = 0;
        int onset = 0;
        int vertical = 0;
        int trialData = 0;
    };

    void appendStandardValue(QStringList& record, int id, const QString& column, Element* trial, Element* parent,
                             const QList<Element*>& stimuli, const QStringList& trialData);
    static int* positionCount(PositionCounts& counts, int id);

    PositionCounts m_counts;
    bool m_holdNext = false;
    bool m_holding = false;
    QStringList m_heldRecord;
};

} // namespace vortelan
