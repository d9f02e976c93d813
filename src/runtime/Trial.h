#pragma once

#include "runtime/Event.h"
#include "runtime/InputDeviceSetting.h"

#include <QString>

namespace vortelan {

class ResponseFeedback;
class ResponseValues;

// One /responsetrial: the trial that follows and the responses that lead to it.
struct ResponseTrialEntry
{
    Element* trial = nullptr;
    // The entry's CorrectResponseValues; made by the trial before the setting is parsed.
    ResponseValues* values = nullptr;
};

// Seam: trials and their kinds come with the event engine; this declares what the attribute parsers
// use of them.
class Trial : public Event
{
public:
    Trial(const QString& name, const QString& label, int type);
    Trial(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Trial() override;

    // "(response, trialname)": the response goes into the entry's values, the trial into the entry.
    int parseResponseTrial(const QString& value, ResponseTrialEntry& entry);
    // "(response, stimulusname, duration)" into one feedback record.
    int parseResponseMessage(const QString& value, ResponseFeedback& feedback);

    // /inputdevice; its kind decides what a response word means.
    InputDeviceSetting inputDevice;
};

} // namespace vortelan
