/*
 * Keeps one error code per thread and turns codes into text, from the system or from a table
 * registered under a module name. The codes need no lock, being thread-local, while the module
 * table is shared and guarded by a mutex.
 */
#include "platform/system/LastError.h"

#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
thread_local int t_lastError = 0;

QMutex& moduleMutex()
{
    // Built on first use, so a module may register even during static initialisation.
    static QMutex mutex;
    return mutex;
}

QHash<QString, ErrorTextFunction>& modules()
{
    static QHash<QString, ErrorTextFunction> table;
    return table;
}

// strerror_r comes in two flavours; these overloads pick whichever the C library declares.
[[maybe_unused]] const char* errorString(int result, const char* buffer)
{
    // This flavour returns a status and fills the buffer; the other returns the text, which may
    // lie outside it.
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* errorString(const char* result, const char*)
{
    return result;
}
} // namespace

int lastError() { return t_lastError; }
void setLastError(int code) { t_lastError = code; }

int captureErrno()
{
    t_lastError = errno;
    return t_lastError;
}

void registerErrorTextModule(const QString& module, ErrorTextFunction lookup)
{
    QMutexLocker lock(&moduleMutex());
    // Names are compared in lower case, and registering one again replaces its function.
    modules().insert(module.toLower(), lookup);
}

QString lastErrorText(int code, const QString& module)
{
    if (!module.isEmpty()) {
        ErrorTextFunction lookup = nullptr;
        {
            QMutexLocker lock(&moduleMutex());
            // Only the pointer is fetched under the lock, so a lookup may itself call back into
            // these functions without deadlock.
            lookup = modules().value(module.toLower(), nullptr);
        }
        return lookup ? lookup(code) : QString();
    }
    if (code <= 0)
        return QString();
    char buffer[256] = {};
    const char* text = errorString(strerror_r(code, buffer, sizeof buffer), buffer);
    if (!text)
        return QString();
    const QString result = QString::fromLocal8Bit(text);
    // glibc answers unknown codes with "Unknown error N"; callers treat that as no text.
    if (result.startsWith(QLatin1String("Unknown error")))
        return QString();
    return result;
}

} // namespace platform
