/*
 * Answers the collector's questions about a trial from plain members. A test sets the mode, the
 * limit and the two callbacks, hands the event to the collector, and afterwards reads the counters
 * to see which questions were asked and how often. Left alone, it has no time limit, takes any
 * response as valid and calls only code 57 correct.
 */
#pragma once

// A trial as the response collector sees it: its verdicts, its time limit and its response element,
// set by each test. The collector calls nothing else of it.

#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/events/Trial.h"

#include <functional>

namespace inputtest {

class CollectorEvent : public vortelan::Trial
{
public:
    CollectorEvent() : Trial(QStringLiteral("t"), QString(), vortelan::ElementType::trial)
    {
        // setMode writes through this pointer, so the settings are made here, before a test can
        // reach the event.
        settings = new vortelan::Response(this, QStringLiteral("response"), vortelan::NameFromParent);
        inputDevice.kind = vortelan::InputKind::Keyboard;
    }

    bool isValidResponse(const vortelan::ResponseRecord& record) override
    {
        ++validCalls;
        return valid(record);
    }
    bool isCorrectResponse(const vortelan::ResponseRecord& record) override
    {
        ++correctCalls;
        return correctVerdict(record);
    }
    std::int64_t responseTimeLimit(bool) override { return limit; }
    vortelan::Response* responseSettings() override { return settings; }
    bool hasIsValidResponse() override { return validExpression; }

    void setMode(int mode) { settings->mode = mode; }

    vortelan::Response* settings = nullptr;
    std::function<bool(const vortelan::ResponseRecord&)> valid = [](const vortelan::ResponseRecord&) { return true; };
    std::function<bool(const vortelan::ResponseRecord&)> correctVerdict = [](const vortelan::ResponseRecord& record) {
        return record.code == 57;
    };
    std::int64_t limit = noTimeLimit;
    bool validExpression = true;
    int validCalls = 0;
    int correctCalls = 0;
};

} // namespace inputtest
