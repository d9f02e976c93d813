/*
 * Chooses who shows instruction pages: an installed object first, then the current Script's
 * instruct element, and last a static fallback whose answers report an assertion and return false.
 * The choice is made anew on each call, so installing pages takes effect at the next request.
 */
#include "runtime/events/EventInstructions.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/events/Instruct.h"
#include "runtime/model/Script.h"

namespace vortelan {

InstructionPages::~InstructionPages() = default;

namespace {

// Without a Script there is no instruct element to show pages with.
class NoInstructionPages : public InstructionPages
{
public:
    bool runPages(const QList<Element*>&) override { return report(); }
    bool runTextPage(const QString&) override { return report(); }

private:
    static bool report()
    {
        return reportAssertion(QStringLiteral("currentScript->instruct failed"), __LINE__,
                               QStringLiteral("EventInstructions"));
    }
};

NoInstructionPages s_noPages;
InstructionPages* s_installedPages = nullptr;

} // namespace

InstructionPages* instructionPages()
{
    if (s_installedPages)
        return s_installedPages;
    if (Script* script = currentScript; script && script->instruct)
        return script->instruct;
    return &s_noPages;
}

void setInstructionPages(InstructionPages* pages)
{
    // Only the pointer is kept, so the installed object has to outlive its use here.
    s_installedPages = pages;
}

} // namespace vortelan
