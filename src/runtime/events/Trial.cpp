/*
 * Gives both constructors the same starting state and supplies the plain answers of steps that
 * derived trials override. The response getters only hand out stored values; they do not wait for
 * input.
 */
#include "runtime/events/Trial.h"

#include "runtime/events/Frame.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseRecord.h"

namespace vortelan {

Trial::Trial(const QString& name, const QString& label, int type) : Event(name, label, type)
{
    initializeTrial();
}

Trial::Trial(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Event(parent, name, kind, type)
{
    initializeTrial();
}

Trial::~Trial()
{
    qDeleteAll(responseMessages);
}

void Trial::initializeTrial()
{
    frameTimer.restart();
    // Copied after the restart, so that time zero and the frame timer begin at the same reading.
    onsetZeroTicks = frameTimer.start;
    endTimer.restart();
    takeFramePeriod();
    framesAttribute = AttributeId::stimulusframes;
    Trial::registerProperties();
}

void Trial::takeFramePeriod()
{
    GraphicsBase* display = currentGraphics;
    const int hz = display ? display->refreshRate(0) : 0;
    // 60 Hz gives about 16.67 ms; the test keeps a rate of 0 from being divided by.
    framePeriodMs = hz > 0 ? 1000.0 / hz : 0.0;
}

const QString& Trial::responseText()
{
    return responseTextValue;
}

int Trial::responseX()
{
    return responseXValue;
}

int Trial::responseY()
{
    return responseYValue;
}

int Trial::responseMonitor()
{
    // Stored 0-based but reported 1-based: 0 becomes 1, and negative values become -1.
    return responseMonitorValue < 0 ? -1 : responseMonitorValue + 1;
}

QString Trial::trialCode()
{
    return trialCodeText.isEmpty() ? name() : trialCodeText;
}

bool Trial::handleWindowMessage(platform::QueuedMessage&)
{
    return false;
}

bool Trial::showControls()
{
    return true;
}

bool Trial::hideControls()
{
    return true;
}

QString Trial::controlResponseText(const ResponseRecord& record)
{
    return inputDevice.kind == InputKind::Likert ? QString::number(record.code) : record.text;
}

int Trial::frameCount() const
{
    return eventSets.size();
}

} // namespace vortelan
