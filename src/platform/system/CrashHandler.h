#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace platform {

// The process's last-chance report of a crash. When the program dies of SIGSEGV, SIGBUS, SIGILL,
// SIGFPE or SIGABRT, a text report with the signal and a backtrace is written into a folder of its
// own below the temporary folder, stderr names the file, and the signal then ends the process as it
// would have without the handler (core dump included).
//
// The handler may run on any thread in any state, so everything it needs (folder, version text, time
// offset, the backtrace machinery, its own stack) is prepared at install, and at crash time it only
// makes async-signal-safe calls. The report holds no memory contents, only addresses and symbol
// names. The folder is private (0700) and each report is a new file (0600, never through a link).
// The folder is made by the crash itself: a process that ends in any other way (an exit, SIGTERM,
// SIGKILL) leaves nothing behind in the temporary folder.
class CrashHandler
{
public:
    // Installs the handler, whose reports go into a new folder "Vortelan-crash-XXXXXX" below
    // tempFolder. False, and no handler, when tempFolder is not a folder this process can write in.
    // A second call does nothing more and answers as the first did.
    static bool install(const QString& tempFolder, const QByteArray& versionText);

    // The folder below which a crash makes its report folder; empty before install or when it failed.
    static QString temporaryFolder();

    // "<version>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp" from a local time in seconds since the epoch (the
    // system's time plus the local offset), written into out with a terminating NUL. Returns the
    // length, or 0 when it does not fit. Async-signal-safe; the handler forms every name with it.
    static std::size_t formatReportName(char* out, std::size_t size, const char* versionText,
                                        std::int64_t localSeconds, long processId, long threadId);
};

} // namespace platform
