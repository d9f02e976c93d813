#pragma once

#include <QString>

// One recorded spoken answer (a wave file) and what recognition made of it. The runtime names its
// recordings "<data file>_<subject>_<MMddyy>_<hhmmss>_<block>_<trial>.wav"; the fields of such a name
// order the list by date, time, block and trial.
struct RecordedResponseFile
{
    static constexpr int fieldCount = 7;

    QString path;
    // Every file starts unrecognised: a file whose recognition cannot even start keeps "?".
    QString result = QStringLiteral("?");
    // Why the file could not be heard at all (it is no wave file, or one cut short); empty when it was.
    QString problem;
    // 0 data file name, 1 year (two digits), 2 month, 3 day, 4 time (hhmmss), 5 block, 6 trial; all
    // empty when the name does not follow the convention.
    QString fields[fieldCount];
    int partCount = -1;

    // Cuts the complete base name at every "_"; six parts fill the fields, any other count writes a
    // debug line and leaves them empty.
    void parseName();
    bool followsConvention() const { return partCount == 6; }
};

// A total order: conforming names first, by their numeric fields in turn (a field that is a number
// goes before one that is not; two texts tie), then by path; the rest by path.
bool recordedResponseLessThan(const RecordedResponseFile& a, const RecordedResponseFile& b);
