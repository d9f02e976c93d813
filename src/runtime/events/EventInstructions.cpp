#include "runtime/events/EventInstructions.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"

namespace vortelan {

InstructionPages::~InstructionPages() = default;

namespace {

class MissingInstructionPages : public InstructionPages
{
public:
    bool runPages(const QList<Element*>&) override
    {
        reportOncePerRun();
        return false;
    }
    bool runTextPage(const QString&) override
    {
        reportOncePerRun();
        return false;
    }

private:
    // A run is known by its Script and the start of its run clock, so a Script that runs again
    // (a batch's, or one made at a freed address) is told again.
    void reportOncePerRun()
    {
        const Script* script = currentScript;
        const std::int64_t start = script && script->runTimer ? script->runTimer->startReading : 0;
        if (m_reported && script == m_script && start == m_runStart)
            return;
        m_reported = true;
        m_script = script;
        m_runStart = start;
        postExecutionError(QStringLiteral("Instruction pages are not available in this build."));
    }

    bool m_reported = false;
    const Script* m_script = nullptr;
    std::int64_t m_runStart = 0;
};

MissingInstructionPages s_missingPages;
InstructionPages* s_installedPages = nullptr;

} // namespace

InstructionPages* instructionPages()
{
    return s_installedPages ? s_installedPages : &s_missingPages;
}

void setInstructionPages(InstructionPages* pages)
{
    s_installedPages = pages;
}

} // namespace vortelan
