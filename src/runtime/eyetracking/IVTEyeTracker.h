#pragma once

// The eye-tracker plug-in interface. Plug-ins are built apart from the program and include this header
// alone, so everything here is a binary contract: the order of the virtual operations (the table a
// plug-in fills), the argument types and widths, the gaze record's layout and the two entry points.
// Never reorder, insert or remove an operation.
//
// Text crossing the interface is UTF-8 ending in a zero byte. A bool result counts as success only
// when it is 1. Text results (name, description, propertyValue) follow one convention: a null length
// pointer gives false; a length of 0 receives the size needed (text plus its zero) and gives true; a
// length below that receives the size needed and gives false; a null buffer gives false; otherwise the
// text and its zero are copied and the result is true.

#include "runtime/eyetracking/EYETRACKERMSG.h"

#include <cstddef>
#include <cstring>

// The program's side, handed to the plug-in by setHost. Both operations may be called from any thread
// of the plug-in.
class IVTEyeTrackerHost
{
public:
    // A message for the user; type is a diagnostic-message type (3 warning, 4 message, 5 execution error).
    virtual void postMessage(int type, const char* text) = 0;
    // Hands one gaze record to the run thread. The host copies it before returning; non-zero when the
    // copy was queued.
    virtual int postEvent(const vortelan::EYETRACKERMSG* record) = 0;
    // Only the program deletes its host; plug-ins call the two operations above.
    virtual ~IVTEyeTrackerHost() = default;
};

// The plug-in's tracker object. No data and no virtual destructor: DestroyEyeTracker ends it.
class IVTEyeTracker
{
public:
    virtual bool setHost(IVTEyeTrackerHost* host) = 0;
    virtual bool setContext(void* context) = 0;
    virtual bool initialize(const char* scriptPath, const char* groupId, const char* subjectId,
                            const char* dataFileName) = 0;
    virtual bool name(char* buffer, std::size_t* length) = 0;
    virtual bool description(char* buffer, std::size_t* length) = 0;
    virtual bool connect() = 0;
    virtual bool disconnect() = 0;
    // calibrationStimulus is null when the script names none.
    virtual bool calibrate(const char* calibrationStimulus) = 0;
    virtual bool activate(const char* blockName, const char* trialName, int trialCount) = 0;
    virtual bool deactivate() = 0;
    virtual bool setMarker(int marker) = 0;
    // The plug-in owns the arrays and their texts for as long as it exists.
    virtual bool attributeNames(const char* const** names, int* count) = 0;
    virtual bool setAttributeValue(const char* name, const char* value) = 0;
    virtual bool propertyNames(const char* const** names, int* count) = 0;
    virtual bool setPropertyValue(const char* name, const char* value) = 0;
    virtual bool propertyValue(const char* name, char* buffer, std::size_t* length) = 0;
    virtual bool resetData() = 0;
    virtual float frameRate() = 0;
    virtual bool setFrameRate(float rate) = 0;
    // Null when unknown; the plug-in owns the array.
    virtual const float* frameRates(int* count) = 0;
    virtual bool setDisplayInfo(int width, int height, double widthMm, double heightMm) = 0;
    // False when the tracking system keeps the gaze data itself, so the program writes no gaze file.
    virtual bool deliversGazeData() = 0;
    virtual bool showImage(const char* imagePath) = 0;
    virtual bool stimulusOnset(const char* stimulusName, const char* itemText, int left, int top, int right,
                               int bottom) = 0;
    virtual bool response(const char* responseText, bool correct) = 0;

protected:
    ~IVTEyeTracker() = default;
};

// The two entry points a plug-in library exports with C linkage under exactly these names.
// CreateEyeTracker makes (or returns the one existing) tracker object; true with a null pointer counts
// as failure. DestroyEyeTracker ends the object CreateEyeTracker handed out and refuses any other
// pointer, null included.
using CreateEyeTrackerFunction = bool (*)(IVTEyeTracker** tracker);
using DestroyEyeTrackerFunction = bool (*)(IVTEyeTracker* tracker);

#define VT_EYETRACKER_CREATE_NAME "CreateEyeTracker"
#define VT_EYETRACKER_DESTROY_NAME "DestroyEyeTracker"

// A text result by the convention above: text of size bytes (its zero not counted) into buffer.
inline bool copyEyeTrackerText(const char* text, std::size_t size, char* buffer, std::size_t* length)
{
    if (!length)
        return false;
    const std::size_t needed = size + 1;
    if (*length == 0) {
        *length = needed;
        return true;
    }
    if (*length < needed) {
        *length = needed;
        return false;
    }
    if (!buffer)
        return false;
    std::memcpy(buffer, text, size);
    buffer[size] = '\0';
    return true;
}

// A name list (attributeNames, propertyNames) from the plug-in's own array, which outlives every call.
template <std::size_t N>
inline bool listEyeTrackerNames(const char* const (&table)[N], const char* const** names, int* count)
{
    if (!names || !count)
        return false;
    *names = table;
    *count = int(N);
    return true;
}
