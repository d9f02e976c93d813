#pragma once

namespace vortelan {

// Installs the last-chance crash report of the process: a crash leaves a text report named
// "<version>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp" (local time) in a private folder below the temporary
// folder, and stderr names it. Called once by the program entry, before anything else runs; false
// when the report folder cannot be made (the program runs on without reports).
bool installCrashDumpHandler();

} // namespace vortelan
