#pragma once

#include <QList>
#include <QString>

namespace vortelan {

class DataStream;
class VisualStimulus;
struct EYETRACKERMSG;

// The script's eyetracker element as the run's other parts reach it through Script::eyeTracker: the
// preparation of a run, the response collector, the input hook, the stimuli, screen captures and the
// data files. The element itself lives above all of them.
class IEyeTrackerEngine
{
public:
    virtual ~IEyeTrackerEngine() = default;

    // Whether the plug-in was loaded; without one every call below to it fails or does nothing.
    virtual bool hasPlugin() const = 0;

    // Before the run window exists; false stops the run.
    virtual bool initializeTracker() = 0;
    virtual bool calibrate() = 0;

    // Around a response window, and for an event whose /datastreams names the eye tracker.
    virtual bool activateTracker() = 0;
    virtual void deactivateTracker() = 0;
    virtual bool isActive() const = 0;
    // After the run's last event, before its outcome is told: the tracker's link closes (its data
    // fetched, its threads ended), so that what fails there fails the run.
    virtual void endRun() = 0;

    // A gaze record taken from the run thread's queue.
    virtual void processEyeTrackerMessage(const EYETRACKERMSG& record) = 0;
    // The automatic responder's look: the response's record, and no sample of the tracker's.
    virtual void takeResponderGaze(const EYETRACKERMSG& record) = 0;
    // The last accepted record, which an eye-tracker poll copies into the response.
    virtual const EYETRACKERMSG& lastRecord() const = 0;
    // Whether the gaze of record is on one of areas (an eye-tracker response's valid stimuli).
    virtual bool isGazeInAreas(const QList<VisualStimulus*>& areas, const EYETRACKERMSG& record) = 0;
    // Whether the fixation point of record lies on area: the test that ends a trial on a stimulus is
    // the one that names its response, so that the two never disagree at an edge.
    virtual bool isFixationOn(const VisualStimulus* area, const EYETRACKERMSG& record) const = 0;

    // What the plug-in hears of the run; each is the plug-in's answer, false without a plug-in.
    virtual bool stimulusOnset(const QString& stimulusName, const QString& itemText, int left, int top, int right,
                               int bottom) = 0;
    virtual bool showImage(const QString& imagePath) = 0;
    virtual bool response(const QString& responseText, bool correct) = 0;
    virtual bool setMarker(int value) = 0;

    // The gaze data file's stream; it saves and counts with the run's other data files.
    virtual DataStream* gazeStream() = 0;
};

} // namespace vortelan
