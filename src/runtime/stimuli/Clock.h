#pragma once

#include "runtime/base/Timing.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/ColorValue.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QString>
#include <QTime>

#include <cstdint>
#include <memory>

namespace vortelan {

class Expression;
class VTFont;
class VTFontBase;

// The clock stimulus: the time of day, a stopwatch counting up or a timer counting down, redrawn by the
// display every frame while shown. Its time base lives across presentations and restarts at its reset
// rate (each trial, each new block, once) or on request; script functions pause and resume it.
class Clock : public VisualStimulus, public IUpdatable
{
public:
    // Indexes of clockModeNames.
    enum Mode : int { TimeOfDay = 0, StopwatchMode = 1, Timer = 2 };
    // Indexes of selectionRateNames; -1 unset, which acts as Trial.
    enum ResetRate : int { Always = 0, Block = 1, Experiment = 2, Trial = 3 };

    Clock(const QString& name, const QString& label);
    ~Clock() override;

    // Element
    void parse() override;
    void validate() override;
    int parseAttribute(AttributeSetting& setting) override;
    void registerProperties() override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;

    // Stimulus
    bool erase() override;
    bool prepare() override;
    void release() override;
    bool stage() override;
    void loadItems() override {}
    bool initializeContent() override;

    // IUpdatable: draws the time when it changed; true when something was drawn.
    bool update() override;
    bool drawsMediaPictures() const override { return false; }

    // Stopwatch time in ms, paused periods left out.
    std::int64_t elapsed();
    // Timer time left in ms, never below 0.
    std::int64_t remaining();
    bool needsRestart();
    // The text the clock shows now.
    QString timeText();
    VTFontBase* effectiveFont() const;
    VTFont* ownFont();

    // The time of day the clock mode shows; tests set their own. Null restores the system's.
    using WallClock = QTime (*)();
    static void setWallClock(WallClock reader);

    int mode = Timer;
    VTFont* font = nullptr; // owned
    QString format = QStringLiteral("mm:ss");
    Expression* timeout = nullptr; // owned
    QString currentText;
    ColorValue textColor;
    ColorValue backgroundColor;
    Rect textRect;
    std::unique_ptr<Stopwatch> stopwatch;
    int resetRate = -1;
    int trialMark = -1;
    int blockMark = -1;
    bool started = false;
    bool resetRequested = false;
    std::int64_t totalPaused = 0;
    std::int64_t pauseMark = 0;
    bool paused = false;
    bool resumePending = false;
    bool timeoutChanged = false;

private:
    // Apart from the stopwatch's start reading, since a reading of 0 is a valid start.
    bool stopwatchRunning() const { return stopwatch && m_stopwatchStarted; }
    void startStopwatch();
    std::int64_t sinceStart();
    void settleResume();
    std::int64_t timeoutMs() const;

    bool m_stopwatchStarted = false;
};

} // namespace vortelan
