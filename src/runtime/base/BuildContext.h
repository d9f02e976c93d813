#pragma once

#include <QString>

namespace vortelan {

// What base/ knows of the script being read or run, lent by the script layer, which installs it as
// soon as a Script exists: base/ sits below the Script and must not reach up to it. Before that,
// nothing is being read or built and progress goes nowhere, which is also what the installed context
// answers once no Script is left.
class IBuildContext
{
public:
    // The second location of the file being read, which messages name as their script; empty for none.
    virtual QString currentFileLocation() const = 0;
    // Whether the innermost Script is building; while it does, some failures are only noted, since the
    // build reports its own.
    virtual bool isBuilding() const = 0;
    // One step of the load on the loading window.
    virtual void logLoadProgress(const QString& text) = 0;

protected:
    // Never deleted through this interface: the one context is a static without state or destructor, so
    // that messages made while the program exits still find it.
    ~IBuildContext() = default;
};

// While one lives on this thread, a file error is only noted (its reason in lastErrorDetail), not
// posted: the reader that reports the failure in its own words quotes that reason, and the console
// shows no internal position besides.
class FileErrorsNotedOnly
{
public:
    FileErrorsNotedOnly();
    ~FileErrorsNotedOnly();
    FileErrorsNotedOnly(const FileErrorsNotedOnly&) = delete;
    FileErrorsNotedOnly& operator=(const FileErrorsNotedOnly&) = delete;
};
bool fileErrorsNotedOnly();

// The installed context may be replaced at any time; null uninstalls it.
void setBuildContext(IBuildContext* context);

// The installed context's answers, or those of no script at all.
QString buildFileLocation();
bool buildInProgress();
void logBuildProgress(const QString& text);

} // namespace vortelan
