#pragma once

#include "runtime/events/Event.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/ResponseValues.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <climits>
#include <cstdint>

namespace platform {
struct QueuedMessage;
} // namespace platform

namespace vortelan {

class CorrectResponseValues;
class Expression;
class Frame;
class List;
class ResponseFeedback;
class Stimulus;
class ValidResponseValues;
class VisualStimulus;
struct ResponseRecord;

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

// A point of the pointer: desktop pixels and the 0-based monitor (-1 when none).
struct DrawPoint
{
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t monitor = -1;
};

// A reading of the monotonic clock kept as a start: the trial's frame timer and end timer.
struct TrialTimer
{
    std::int64_t start = 0;

    void restart();
    std::int64_t elapsedMs() const;
    std::int64_t elapsedUs() const;
    // The clock reading us microseconds after the start.
    std::int64_t ticksAt(std::int64_t us) const;
};

class Trial;

// Watches the frame loop: called with the trial, the 0-based frame position, the position's deadline
// and the moment its frame was on the display (the presenter's stamp; the end of the wait for a
// position that showed nothing), both in monotonic nanoseconds. When every frame was shown
// before the input, the wait for one more deadline (where the last frame's sounds and ports end) is
// reported as position N. Installed only by tests and
// the frame-timing benchmark; the loop pays one null test per frame without it.
using FrameTimingObserver = void (*)(void* context, Trial* trial, int position, std::int64_t deadlineNs,
                                     std::int64_t stampNs);
void setFrameTimingObserver(FrameTimingObserver observer, void* context);

// The late frames of a run, over all its trials, and the media pictures they dropped: cleared when a
// run starts, and said in the log in one line at its end.
struct RunFrameTiming
{
    std::int64_t frames = 0;
    std::int64_t lateFrames = 0;
    std::int64_t worstLateUs = 0;
    std::int64_t droppedPictures = 0;
};
void resetRunFrameTiming();
const RunFrameTiming& runFrameTiming();
void logRunFrameTiming();
// One "Timing" line of the run log.
void writeTimingLine(const QString& text);

// The event that presents a sequence of stimulus frames on the vertical-blank grid, collects one
// response and records one data line. Questions, naming trials and survey pages run through the same
// sequence with their own overrides.
class Trial : public Event, public ResponseEvent
{
public:
    // /responseinterrupt, as stored (false is kept as frames, true as immediate).
    enum ResponseInterruptMode : std::int32_t { InterruptFrames = 1, InterruptImmediate = 2, InterruptTrial = 3 };
    // collectTrialStimuli: every stimulus the run uses, the frames' only, or what shows after the response.
    enum CollectMode : int { CollectAll = 0, CollectFrames = 1, CollectAfterResponse = 2 };
    // No time limit.
    static constexpr std::int64_t noTimeLimit = INT64_MIN;

    Trial(const QString& name, const QString& label, int type);
    Trial(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Trial() override;

    // ==== The run (Event) ====
    bool run(int blockNumber, int trialNumber) override;
    const QString& responseText() override;
    int responseX() override;
    int responseY() override;
    int responseMonitor() override;
    // /branch, else the first /responsetrial whose responses match the response.
    Element* branchTarget() override;
    bool branchElement(Expression& expression, Element*& out) override;
    // A new Frame.
    VTSet* createSet() override;
    // Takes stimuli as member stimuli.
    bool addElement(Element* element) override;
    // /stimulustimes numbers are times, converted to frame numbers first.
    void setEventSet(QList<VTSet*>& list, VTSet* set, int number) override;
    // Also for 0 positions.
    bool resizeEventSets(QList<VTSet*>& list, int count) override;
    // Marks the valid set for the mode too.
    void setResponseMode(int mode) override;
    // Summed over the member stimuli.
    int selectedCount() override;
    int unselectedCount() override;

    // ==== Element and PropertyBag ====
    bool isTrial() const override { return true; }
    int parseAttribute(AttributeSetting& setting) override;
    void applyDefaults() override;
    void validate() override;
    void setName(const QString& name) override;
    void collectSelectors(Element* into) override;
    void collectStimuli(Element* into) override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    void registerProperties() override;

    // ==== ResponseEvent: what the response sets and the automatic responder read ====
    int scalePointCount() override { return 0; }
    QList<VisualStimulus*> shownStimuli() override;
    bool stimulusBounds(VisualStimulus* stimulus, Rect& bounds) override;
    QStringList stimulusItems(Stimulus* stimulus) override;
    QString currentItem(Stimulus* stimulus) override;
    // By the stimulus's own /droptarget setting or the trial's /droptargets list.
    bool isDropTarget(VisualStimulus* stimulus) override;
    Stimulus* randomDropTarget(VisualStimulus* dragged) override;
    VisualStimulus* randomDragSource(VisualStimulus* target) override;
    ResponseValues* correctResponses() override;
    List* monkeyResponseList() override { return monkeyResponses; }
    bool hasValidResponseCheck() override { return hasIsValidResponse(); }
    Response* effectiveResponse() override;

    // ==== Trial's own virtual steps, in their order ====
    virtual void releaseResponseValues();
    virtual void endTrial();
    // ms of response time (the input collector counts it from its arming); noTimeLimit for none.
    // Taken after the pre-trial pause, the wait for the first vertical blank comes off too.
    virtual std::int64_t responseTimeLimit(bool afterPretrialPause);
    virtual bool presentFramesAndGetResponse();
    virtual bool prepareResponseValues();
    // The response-value sets a response is checked against: valid, correct, the feedback messages'
    // and the response trials'; null where one is missing.
    QList<ResponseValues*> responseValueSets();
    virtual bool prepare();
    // /trialcode, else the trial's name.
    virtual QString trialCode();
    virtual bool writeData();
    // Asked by the input collector for every candidate response.
    virtual bool isValidResponse(const ResponseRecord& record);
    virtual bool isCorrectResponse(const ResponseRecord& record);
    virtual bool updateMouseCursor();
    virtual bool isKeyboardInput();
    virtual bool hasIsValidResponse();
    virtual bool hasIsCorrectResponse();
    virtual bool evaluateIsValidResponse();
    virtual bool evaluateIsCorrectResponse();
    virtual bool hasDrawing();
    virtual bool drawAt(int desktopX, int desktopY, bool erase);
    virtual bool drawLine(int x1, int y1, int x2, int y2, bool erase);
    // Questions handle their controls' messages here; a trial takes none.
    virtual bool handleWindowMessage(platform::QueuedMessage& message);
    // A question's controls, shown when the collector arms its input and hidden when it disarms
    // it; a trial has none to show.
    virtual bool showControls();
    virtual bool hideControls();
    // The text an answer given through a control is recorded as: the code as a number, the text
    // as it came; a scale records its point's button value.
    virtual QString controlResponseText(const ResponseRecord& record);

    // ==== Called by the input collector ====
    // Every pointer position: the response position, and a point of the stroke under /draw.
    void addDrawingPoint(int x, int y, int monitor);
    // The name of the member stimulus a press falls on, else the pointer event's word; "0" first.
    bool responseTargetName(const ResponseRecord& record, QString& name);
    // The drop target under a point: the /droptargets first, then the last listed member.
    VisualStimulus* stimulusAt(int x, int y, int monitor);
    // A response-window response ends the presentation: erases the frames once.
    void eraseFrameStimuli(bool present, bool force);
    // ms since the trial's time zero, the zero of its frames' onsets: the first frame's deadline, or
    // the start of a frame loop without frames. Taken right after a present, it is that picture's onset.
    std::int64_t elapsedSinceFirstFrame() const;
    // The onset of the picture a present made after the clock read beforeTicks: when the screen had
    // it, counted from the trial's time zero (now, when nothing was shown since).
    std::int64_t onsetOfPresentSince(std::int64_t beforeTicks) const;
    // False when /beginresponseframe or /beginresponsetime is -1: input is armed before the pause.
    bool activatesInputWithFrames();

    // ==== Steps of the run and the frame loop ====
    bool runFrameLoop();
    bool pollFrameResponse(int frameNumber, std::int64_t deadlineUs, bool mediaPlaying, bool& responded);
    // 0-based frame index at which input starts; a negative limit is no limit.
    std::int64_t responseBeginFrame(std::int64_t limit);
    // ms after t0 at which input starts.
    std::int64_t responseBeginTime();
    bool isMediaPlaying();
    // isMediaPlaying, for the loop that reads responses: while /playthrough media play no response is
    // read, and when they end (no response taken yet) the response time starts again from then.
    bool mediaHoldsResponse(bool responded);
    void waitPretrialPause(std::int64_t ms);
    // The pages of the trial's frames loaded (and painted) out of sight before its first frame, so that
    // each shows at its frame's time and the frames after it keep their spacing.
    void loadPagesAhead();
    std::int64_t pretrialFrameAllowance();
    bool waitForPortSignal(const InputDeviceSetting& device, const PortSignal& signal);
    void showFeedback();
    void eraseFeedback(bool wait);
    void eraseUntimedFeedback();
    void updateStatistics();
    void waitPosttrialPause(std::int64_t marginMs);
    void collectTrialStimuli(QList<Stimulus*>& list, int mode);
    bool prepareDragDrop();
    bool endDragDrop();
    // The stroke between the points not yet joined; false when a line fails.
    bool drawPendingStrokes();
    // /undodraw: the stroke drawn again with erase.
    bool undoDrawing();
    // The deadline of position i on the grid from t0, in whole µs.
    std::int64_t frameDeadlineUs(std::int64_t position) const;
    // Number of frame positions.
    int frameCount() const;
    Frame* frameAt(int position) const;
    // The response the collector holds, copied into the trial's members.
    void takeResponse();

    // ==== Attributes ====
    int parseResponseTrial(const QString& value, ResponseTrialEntry& entry);
    // "(response, stimulusname, duration)" into one feedback record.
    int parseResponseMessage(const QString& value, ResponseFeedback& feedback);
    int parseTrialCode(const QString& value);
    // For the single-stimulus preview.
    void setFirstFrameStimulus(Stimulus* stimulus);
    void createResponseValues();

    // ==== Members ====
    std::int32_t blockNumber = 0;
    // 1000 / refresh rate of monitor 0; 0 when no monitor is known.
    double framePeriodMs = 0.0;
    QString trialCodeText;
    QStringList trialData;
    std::int32_t trialNumber = 0;
    TrialTimer endTimer;
    TrialTimer frameTimer;
    // The clock at the trial's time zero (see elapsedSinceFirstFrame).
    std::int64_t onsetZeroTicks = 0;
    std::int32_t frameIndex = 0;
    // The frame position whose hand-over arms the input in this frame loop; -1 when the response
    // begins at a time after the frames (or the input was armed before them).
    int inputBeginPosition = -1;
    // /numframes; 0: from the frame list.
    std::int32_t numFrames = 0;
    Expression* beginResponseFrameExpression = nullptr;
    Expression* beginResponseTimeExpression = nullptr;
    std::int32_t firstFrameDelay = 0;
    // Frames of the last frame loop that reached the display half a period or more after their
    // deadline, and the largest delay among them.
    std::int32_t lateFrames = 0;
    std::int64_t worstLateUs = 0;
    // Pictures of playing media that never reached the display during the last frame loop.
    std::int64_t droppedPictures = 0;
    // /inputdevice; its kind decides what a response word means.
    InputDeviceSetting inputDevice;
    // /pretrialsignal and /posttrialsignal: the device waited on and the signal it must give.
    InputDeviceSetting _preTrialSignalDevice;
    PortSignal _preTrialSignal;
    InputDeviceSetting _postTrialSignalDevice;
    PortSignal _postTrialSignal;
    std::int32_t responseInterrupt = InterruptImmediate;
    bool framesErased = false;
    // Whether this run of the trial has handed its record to the data: a run ended where it stands
    // (its display lost) writes the record of a trial it cut, never a second one.
    bool recordWritten = false;
    // The response (property response); written by the input collector.
    QString responseTextValue;
    std::uint8_t inputMask = 0;
    DrawPoint lastDrawPoint;
    std::int32_t responseXValue = -1;
    std::int32_t responseYValue = -1;
    // 0-based; -1 none.
    std::int32_t responseMonitorValue = -1;
    CorrectResponseValues* correctValues = nullptr;
    ValidResponseValues* validValues = nullptr;
    List* monkeyResponses = nullptr;
    QList<Expression*> isValidExpressions;
    QList<Expression*> isCorrectExpressions;
    QList<Expression*> undoDrawExpressions;
    QString framesText;
    std::int32_t framesAttribute = 0;
    VisualStimulus* drawStimulus = nullptr;
    QList<DrawPoint> drawPoints;
    std::int32_t drawnCount = 1;
    QList<ResponseFeedback*> responseMessages;
    QList<ResponseTrialEntry> responseTrials;
    // Every stimulus the run uses, collected by prepare; the media among them.
    QList<Stimulus*> trialStimuli;
    QList<Stimulus*> mediaStimuli;
    // The member stimuli: those named by the frame lists and the functions, in that order.
    QList<Stimulus*> memberStimuli;
    QStringList speechPhrases;
    QList<VisualStimulus*> dropSources;
    QList<VisualStimulus*> dropTargets;
    VisualStimulus* lastDropSource = nullptr;
    VisualStimulus* lastDropTarget = nullptr;
    bool dragActive = false;
    QList<ResponseFeedback*> timedFeedback;
    QList<ResponseFeedback*> untimedFeedback;
    bool feedbackShown = true;
    Expression* trialDurationExpression = nullptr;
    std::int64_t trialDurationMs = 0;
    bool correct = false;
    std::int64_t latency = 0;
    std::int64_t altLatency = 0;
    bool inWindow = false;
    bool framesDefined = false;
    Expression* preTrialPauseExpression = nullptr;
    std::int64_t preTrialPauseMs = 0;
    Expression* postTrialPauseExpression = nullptr;
    std::int64_t postTrialPauseMs = 0;

    // Set once the responder was asked for this response, so that it is not asked twice.
    bool monkeyAsked = false;
    // /playthrough media held the response in this frame loop and have not been seen ending yet.
    bool mediaHeldResponse = false;
    // A /branch gave notrial in this run: no /responsetrial is tried either.
    bool branchSearchEnded = false;

private:
    // "<call> failed" for the trial's step; always false.
    static bool failed(const QString& call, int line);
    void initializeTrial();
    void takeFramePeriod();
    // The frame list attribute into the frame positions.
    int parseFrames();
    // A stimulus into a frame position, made when missing; false beyond the position limit.
    bool insertFrameStimulus(Stimulus* stimulus, std::int64_t position);
    static bool evaluateInteger(Expression* expression, std::int64_t& value);
    // A script's pause, duration or time-out as a wait: a negative one of any size is none, and a longer
    // one than a week (-inf and inf reach this as the 64-bit extremes) is cut to a week, so that no
    // deadline made from it overflows, not even in the clock's 100 ns ticks or in microseconds.
    static std::int64_t waitLengthMs(std::int64_t ms);
    // Waits for messages until the frame timer reaches the deadline; false when the run was aborted.
    bool waitForFrameDeadline(std::int64_t deadlineUs);
    // One position of the per-frame sequence; stop is set when the frames end early.
    bool presentPosition(int position, bool inputPhase, bool& stop, bool& responded);
    // The trial's pages still on the screen that show above the frame's stimuli, where those lie
    // under them, leave it: they would hide the frame.
    void uncoverFrame(Frame* frame);
    // The trial's pages still on the screen put their pictures in the run window's drawing at their
    // place before a later frame draws there: a page that leaves for the frame leaves its picture, as
    // any stimulus of an earlier frame stays until it is erased, under what the frame draws over it.
    void keepPagePictures(Frame* frame);
    // Whether the frame's visual stimuli are all pages that came on the screen while it was staged.
    static bool showsPagesOnly(Frame* frame);
    // Whether the visual stimulus of a frame shows: not wholly under a page still on the screen.
    bool reachesScreen(const Stimulus* stimulus) const;
    // Counts a frame shown at stampTicks for the deadline deadlineUs after t0.
    void noteFrameOnset(std::int64_t deadlineUs, std::int64_t stampTicks);
    void logLateFrames() const;
    // Says in the log that the frame's pages came that late, after their frame's time.
    void logLatePages(Frame* frame, std::int64_t lateMs) const;
    // A run that failed half way lets its input and stimuli go.
    void abandonRun();
    bool matchesResponse(ResponseValues* values);
    int roundedFeedbackDuration(ResponseFeedback* feedback) const;
    void fileFeedback(ResponseFeedback* feedback);
};

} // namespace vortelan
