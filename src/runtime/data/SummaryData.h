#pragma once

#include "runtime/data/DataStream.h"

#include <QString>

namespace vortelan {

// A summarydata element: at the end of a run that recorded data it writes one record of the
// properties its /columns name, into a file of its own beside the raw data.
class SummaryData : public DataStream
{
public:
    explicit SummaryData(const QString& name);
    ~SummaryData() override;

    // The script file's base name followed by "_summary".
    QString defaultFileName() override;

    // Summarydata elements of the script that would write one file under different header rows (among
    // them, or with the data element, the eyetracker element or a survey) each write a file of their
    // own instead, named after the element ("exp_summary_s1"), so that every run appends each
    // element's record under its own header; each move is said once, on the console and in the log.
    // Called once all of them are parsed, before any file is written.
    static void separateSharedFiles(Script& script);
};

} // namespace vortelan
