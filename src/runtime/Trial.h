#pragma once

#include "runtime/Event.h"
#include "runtime/InputDeviceSetting.h"

#include <QString>

#include <cstdint>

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

// What a trial waits for before or after its stimuli (/pretrialsignal, /posttrialsignal): the value
// a port or the keyboard must report, a mouse event's id, or -1 and the name of the stimulus a mouse
// event must hit.
struct PortSignal
{
    std::int32_t value = 0;
    QString name;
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
    // /pretrialsignal and /posttrialsignal: the device waited on and the signal it must give.
    InputDeviceSetting _preTrialSignalDevice;
    PortSignal _preTrialSignal;
    InputDeviceSetting _postTrialSignalDevice;
    PortSignal _postTrialSignal;
};

} // namespace vortelan
