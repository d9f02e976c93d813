/*
 * Holds the one installed build context for the whole process and forwards questions to it,
 * answering as if no script existed while it is null. Separately, it counts per thread the guards
 * that keep file errors from being posted.
 */
#include "runtime/base/BuildContext.h"

#include <atomic>

namespace vortelan {

namespace {

// Messages are made on the eye-tracker host's threads as well, and they read the context.
std::atomic<IBuildContext*> s_context{nullptr};

// A count and not a flag, so guards can nest: with two alive, the end of the inner one leaves 1
// and errors are still only noted.
thread_local int s_fileErrorsNotedOnly = 0;

} // namespace

FileErrorsNotedOnly::FileErrorsNotedOnly()
{
    ++s_fileErrorsNotedOnly;
}

FileErrorsNotedOnly::~FileErrorsNotedOnly()
{
    --s_fileErrorsNotedOnly;
}

bool fileErrorsNotedOnly()
{
    return s_fileErrorsNotedOnly > 0;
}

void setBuildContext(IBuildContext* context)
{
    s_context.store(context);
}

QString buildFileLocation()
{
    const IBuildContext* context = s_context.load();
    return context ? context->currentFileLocation() : QString();
}

bool buildInProgress()
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the context in between.
    const IBuildContext* context = s_context.load();
    return context && context->isBuilding();
}

void logBuildProgress(const QString& text)
{
    if (IBuildContext* context = s_context.load())
        context->logLoadProgress(text);
}

} // namespace vortelan
