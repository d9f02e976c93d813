/*
 * Splits a recording's file name into fields and compares two recordings by them. parseName() has
 * to run on both before recordedResponseLessThan() can look at more than the path, since partCount
 * starts at -1.
 */
#include "workbench/tools/RecordedResponseFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>

void RecordedResponseFile::parseName()
{
    // Cleared first, so that a second call for another path leaves no old fields behind.
    for (QString& field : fields)
        field.clear();
    const QStringList parts = QFileInfo(path).completeBaseName().split(QLatin1Char('_'));
    partCount = parts.size();
    if (partCount != 6) {
        qDebug() << "Sample file: '" << path << "' does not follow expected convention!";
        return;
    }
    const QString& date = parts.at(2);
    fields[0] = parts.at(0);
    // The year is counted from the end: a date whose leading zero was lost keeps its year.
    fields[1] = date.right(2);
    // 120524 gives month 12, day 05 and year 24.
    fields[2] = date.mid(0, 2);
    fields[3] = date.mid(2, 2);
    fields[4] = parts.at(3);
    fields[5] = parts.at(4);
    fields[6] = parts.at(5);
}

bool recordedResponseLessThan(const RecordedResponseFile& a, const RecordedResponseFile& b)
{
    if (a.followsConvention() != b.followsConvention())
        return a.followsConvention();
    if (a.followsConvention()) {
        for (int i = 0; i < RecordedResponseFile::fieldCount; ++i) {
            bool aNumber = false;
            bool bNumber = false;
            // As numbers, trial 9 goes before trial 10; as text it would come after. Equal values
            // leave the decision to the next field.
            const qlonglong aValue = a.fields[i].toLongLong(&aNumber, 10);
            const qlonglong bValue = b.fields[i].toLongLong(&bNumber, 10);
            if (aNumber && bNumber) {
                if (aValue != bValue)
                    return aValue < bValue;
            } else if (aNumber != bNumber) {
                return aNumber;
            }
        }
    }
    return a.path < b.path;
}
