/*
 * Keeps the one process-wide NetOptions behind a mutex and copies the whole struct in and out, so
 * a reader never sees half of an update.
 */
#include "platform/net/NetOptions.h"

#include <QMutex>

namespace platform {

namespace {
QMutex& optionsMutex()
{
    static QMutex mutex;
    return mutex;
}

NetOptions& currentOptions()
{
    static NetOptions options;
    return options;
}
} // namespace

NetOptions netOptions()
{
    QMutexLocker lock(&optionsMutex());
    return currentOptions();
}

void setNetOptions(const NetOptions& options)
{
    QMutexLocker lock(&optionsMutex());
    currentOptions() = options;
}

} // namespace platform
