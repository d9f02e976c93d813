/*
 * Keeps a time base, turns it into text by mode and draws that text on an off-screen surface that
 * is copied to the display. validate makes the stopwatch, prepare measures the text and makes the
 * surface, and stage restarts the time base when due, registers the clock with the display and
 * draws it through update. Later update calls redraw only when the text changed or the clock is
 * animated. All readings build on one stopwatch, less the total of paused time, and the pause and
 * start functions keep that total right.
 */
#include "runtime/stimuli/Clock.h"

#include "platform/system/Clock.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <QLocale>

#include <atomic>

namespace vortelan {

namespace {

// Atomic, so that the reader can be replaced while another thread asks for the time.
std::atomic<Clock::WallClock> s_wallClock{nullptr};

QTime wallClockNow()
{
    // Loaded once, so that the null check and the call see the same pointer.
    const Clock::WallClock reader = s_wallClock.load();
    return reader ? reader() : QTime::currentTime();
}

// Times are written the same in every locale, so that "A" is always AM or PM.
QString formatTime(const QTime& time, const QString& format)
{
    return QLocale::c().toString(time, format);
}

QTime timeOfDayFromMs(std::int64_t ms)
{
    // Wraps into one day, as 25 hours become 01:00. The remainder of a negative number is negative
    // in C++, hence the added day: -1000 ms becomes 23:59:59.
    constexpr std::int64_t kDay = 24 * 3600 * 1000;
    return QTime(0, 0).addMSecs(int(((ms % kDay) + kDay) % kDay));
}

} // namespace

void Clock::setWallClock(WallClock reader)
{
    s_wallClock.store(reader);
}

Clock::Clock(const QString& name, const QString& label)
    : VisualStimulus(name, label, ElementType::clock), textColor(this, 0xFFFFFFFFu),
      backgroundColor(this, 0xFF000000u)
{
    Clock::registerProperties();
}

Clock::~Clock()
{
    // The display refers to this object, so it must be taken off its list before it goes.
    if (GraphicsBase* display = currentGraphics)
        display->removeUpdatable(this);
    delete font;
    delete timeout;
}

// The clock's own font comes first, then the script's default font; null when there is neither.
VTFontBase* Clock::effectiveFont() const
{
    if (font)
        return font;
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults ? defaults->font() : nullptr;
}

// Made on first use, so that setting a size changes this clock alone and not the default font it
// shared until then.
VTFont* Clock::ownFont()
{
    if (!font)
        font = new VTFont(this, monitor);
    return font;
}

// ---- Settings ----

void Clock::parse()
{
    // Comes before the base class parses, so that there is an item even when the script names
    // none; the clock's name stands in.
    if (itemCount() == 0)
        appendItem(name());
    VisualStimulus::parse();
}

int Clock::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::mode: {
        int index = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, clockModeNames, clockModeNameCount, index), -1);
        if (index >= 0) {
            mode = index;
            // Only the initial format is swapped for one that suits the time of day. Another
            // format written before the mode is kept, and one written after it replaces this.
            if (mode == TimeOfDay && format == QLatin1String("mm:ss"))
                format = QStringLiteral("h:mm:ss A");
        }
        return result;
    }
    case AttributeId::format: {
        QString text;
        const int result = parseQuotedString(value, text);
        if (result >= 0)
            format = text;
        return result;
    }
    case AttributeId::timeout:
        // A repeated attribute replaces the earlier expression.
        delete timeout;
        timeout = new Expression(this, value, VTExtent::None);
        return value.size();
    case AttributeId::resetrate: {
        int found = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, selectionRateNames, selectionRateNameCount, found), -1);
        // Refused before it reaches resetRate, since needsRestart has no case for it and would
        // treat it as each trial.
        if (found == Always) {
            scriptError(QStringLiteral("'Always' is not a valid setting for clock."));
            return -1;
        }
        if (found >= 0)
            resetRate = found;
        return result;
    }
    case AttributeId::fontstyle:
        return parseFontStyle(value, monitor, font);
    case AttributeId::txcolor:
        return checkTrailingText(value, readColor(value, 0, textColor), -1);
    case AttributeId::txbgcolor:
        return checkTrailingText(value, readColor(value, 0, backgroundColor), -1);
    // Accepted in full but without effect here, and kept from the base class.
    case AttributeId::items:
    case AttributeId::numitems:
    case AttributeId::resetinterval:
    case AttributeId::select:
    case AttributeId::selectionrate:
        return value.size();
    default:
        return VisualStimulus::parseAttribute(setting);
    }
}

void Clock::validate()
{
    VisualStimulus::validate();
    if (mode == Timer && !timeout) {
        currentAttribute = QStringLiteral("timeout");
        scriptError(QStringLiteral("Timeout attribute must be defined when mode is set to 'timer'."));
    }
    // Made only once, so that validating again does not lose a running time base. Until then
    // startStopwatch does nothing and the readings count as not started.
    if (!stopwatch) {
        stopwatch = std::make_unique<Stopwatch>();
        stopwatch->frequency = platform::clockFrequency();
        // At 10,000,000 counts a second one count is 0.0001 ms.
        stopwatch->msPerCount = 1000.0 / double(stopwatch->frequency);
    }
}

// ---- Time base ----

void Clock::startStopwatch()
{
    if (!stopwatch)
        return;
    stopwatch->startReading = readCounter();
    m_stopwatchStarted = true;
}

std::int64_t Clock::sinceStart()
{
    return stopwatch ? stopwatch->elapsedMs() : 0;
}

// Adds the pause just ended to the total. Paused at 4000 ms and resumed at 6000, totalPaused grows
// by 2000, so at 7000 elapsed gives 5000. The mark goes back to 0 so the same pause is not added
// twice.
void Clock::settleResume()
{
    if (!resumePending)
        return;
    if (pauseMark != 0) {
        totalPaused += sinceStart() - pauseMark;
        pauseMark = 0;
    }
    resumePending = false;
}

std::int64_t Clock::timeoutMs() const
{
    // -1 stands for no timeout. Otherwise the expression is evaluated on each call, so a changed
    // value counts at once.
    if (!timeout)
        return -1;
    ExpressionValue value;
    timeout->evaluate(value);
    return value.toInt64();
}

std::int64_t Clock::elapsed()
{
    if (!stopwatchRunning())
        return 0;
    // Time stands still at the mark while paused: a second pause at 9000 ms after 2000 ms of
    // earlier pauses reads 7000.
    if (paused)
        return pauseMark - totalPaused;
    settleResume();
    return sinceStart() - totalPaused;
}

std::int64_t Clock::remaining()
{
    // A missing timeout counts as 0, and before the stopwatch runs the whole timeout is left. With
    // a timeout of 10000, 7000 since the start and 2000 paused, 5000 remain.
    std::int64_t t = timeout ? timeoutMs() : 0;
    if (stopwatchRunning()) {
        if (paused) {
            t -= pauseMark - totalPaused;
        } else {
            settleResume();
            t -= sinceStart() - totalPaused;
        }
    }
    return t < 0 ? 0 : t;
}

// Not a pure query: a block or trial mark still at -1 is set here. stage updates both marks after
// a true answer, which keeps the next call in the same trial or block from restarting again.
bool Clock::needsRestart()
{
    Script* script = currentScript;
    // Requests and a new timeout override the reset rate.
    if (resetRequested || timeoutChanged)
        return true;
    switch (resetRate) {
    case Block:
        if (blockMark == -1) {
            blockMark = script ? script->blockNumber : 0;
            return true;
        }
        return blockMark != (script ? script->blockNumber : 0);
    case Experiment:
        // stage sets started at the first restart, so from then on only a request or a new timeout
        // restarts the clock.
        return !started;
    default:
        if (trialMark == -1) {
            trialMark = script ? script->trialNumber : 0;
            return true;
        }
        return trialMark != (script ? script->trialNumber : 0);
    }
}

QString Clock::timeText()
{
    switch (mode) {
    case TimeOfDay:
        return formatTime(wallClockNow(), format);
    case StopwatchMode:
        return formatTime(timeOfDayFromMs(elapsed()), format);
    default: {
        // With a timeout of 10000, 9400 ms left becomes 10400 and shows 00:10, and 400 ms left
        // shows 00:01. A full timer is excluded, or it would open at 00:11.
        std::int64_t r = remaining();
        // Whole seconds round up, so the timer shows 0 only when nothing is left.
        if (0 < r && r < timeoutMs())
            r += 1000;
        return formatTime(timeOfDayFromMs(r), format);
    }
    }
}

// ---- Presentation ----

bool Clock::initializeContent()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    int measuredWidth = 0;
    int measuredHeight = 0;
    // Measures a late time with two-digit fields instead of the current one, so that the surface
    // need not change size as the time runs.
    if (!display->measureText(formatTime(QTime(23, 59, 59, 999), format), effectiveFont(), 0, &measuredWidth,
                              &measuredHeight, monitor))
        return false;
    textRect = Rect{0, 0, measuredWidth, measuredHeight};
    // Both sizes must be given to count; otherwise the measured text decides, with 8 pixels added
    // to its width.
    if (widthExpression && heightExpression) {
        naturalWidth = widthExpression->evaluatePixels(monitor, false);
        naturalHeight = heightExpression->evaluatePixels(monitor, true);
    } else {
        naturalWidth = measuredWidth + 8;
        naturalHeight = measuredHeight;
    }
    destinationWidth = naturalWidth;
    destinationHeight = naturalHeight;
    textRect.w = qMin(textRect.w, naturalWidth);
    textRect.h = qMin(textRect.h, naturalHeight);
    // Centres the text: 100 pixels measured in a width of 108 start at x 4.
    textRect.x += (naturalWidth - measuredWidth) / 2;
    textRect.y += (naturalHeight - measuredHeight) / 2;
    return display->createOffScreenSurface(naturalWidth, naturalHeight, backgroundColor, &surface, &generation, monitor);
}

bool Clock::prepare()
{
    // A clock already prepared or skipped counts as success.
    if (m_prepared || skip)
        return true;
    // The content sets the destination size, so it comes before the layout.
    if (!VisualStimulus::prepare() || !initializeContent() || !updateLayout())
        return false;
    mapToScreen();
    return true;
}

bool Clock::stage()
{
    Script* script = currentScript;
    // Done before the surface check below, so the time base runs even when there is nothing to
    // draw.
    if (!skip) {
        if (needsRestart()) {
            trialMark = script ? script->trialNumber : 0;
            blockMark = script ? script->blockNumber : 0;
            // paused is left alone, so a clock restarted while paused reads 0 until it is resumed.
            started = true;
            resetRequested = false;
            pauseMark = 0;
            totalPaused = 0;
            timeoutChanged = false;
            startStopwatch();
        } else if (!paused && !stopwatchRunning()) {
            // No restart is due but the stopwatch is not running, as when an earlier stage came
            // before validate had made it.
            startStopwatch();
        }
    }
    if (!m_prepared || skip || !surface)
        return true;
    if (!VisualStimulus::stage() || !applyAnimations(false))
        return false;
    GraphicsBase* display = currentGraphics;
    if (display) {
        // An animated clock is staged by the display every frame anyway.
        if (hasAnimations() && display->isActiveAnimation(this))
            display->removeUpdatable(this);
        else if (!display->hasUpdatable(this))
            display->addUpdatable(this);
    }
    // The result is ignored, since false can also mean that nothing had changed.
    update();
    return true;
}

bool Clock::update()
{
    if (!m_prepared || skip)
        return false;
    const QString text = timeText();
    const bool changed = text != currentText;
    // Stored before the surface check, so the currenttime property follows even when nothing is
    // drawn.
    currentText = text;
    // An animated clock is drawn even with the same text, because its position may have changed.
    if (!surface || (!changed && !hasAnimations()))
        return false;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    bool made = false;
    if (!display->ensureOffScreenSurface(naturalWidth, naturalHeight, backgroundColor, &surface, &generation, &made,
                                         monitor))
        return false;
    // A newly made surface holds no text yet, so it needs drawing even when the time reads the
    // same.
    if ((changed || made)
        && !display->drawText(currentText, textColor, backgroundColor, false, 0, effectiveFont(), textRect, nullptr,
                              false, surface, monitor))
        return false;
    return display->drawSurface(rectangle(), surface, sourceRect, backgroundColor.isTransparent(), nullptr, monitor,
                                spriteKind(), this);
}

bool Clock::erase()
{
    // With an erase setting of 0 the clock stays registered and goes on being updated.
    if (eraseSetting != 0) {
        if (GraphicsBase* display = currentGraphics) {
            display->removeUpdatable(this);
            if (hasAnimations())
                display->activeAnimations.removeOne(this);
        }
    }
    return VisualStimulus::erase();
}

void Clock::release()
{
    if (m_prepared && !skip) {
        if (GraphicsBase* display = currentGraphics) {
            display->removeUpdatable(this);
            if (surface)
                display->releaseSurface(surface);
        }
        surface = nullptr;
        naturalWidth = naturalHeight = 0;
        destinationWidth = destinationHeight = 0;
        // An empty text makes the next update count as changed. The stopwatch and the pause values
        // are not touched, so the time runs on across presentations.
        currentText.clear();
    }
    VisualStimulus::release();
    updateLayout();
    mapToScreen();
}

// ---- Properties and functions ----

void Clock::registerProperties()
{
    const int alias = aliasPropertyId;
    // These three are computed readings, so setProperty has no case for them.
    for (int id : {PropertyId::currenttime, PropertyId::elapsedtime, PropertyId::remainingtime})
        registerProperty(id, true, -1, alias);
    for (int id : {PropertyId::timeout, PropertyId::fontheight, PropertyId::textcolor, PropertyId::textbgcolor,
                   PropertyId::textcolorred, PropertyId::textcolorgreen, PropertyId::textcolorblue,
                   PropertyId::textbgcolorred, PropertyId::textbgcolorgreen, PropertyId::textbgcolorblue})
        registerProperty(id, false, -1, alias);
    for (int id : {FunctionId::pause, FunctionId::start, FunctionId::resettime})
        registerMemberFunction(id);
}

bool Clock::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::timeout:
        out.setInt64(timeoutMs());
        return true;
    case PropertyId::currenttime:
        // Gives the text last shown rather than the time of the call; it is computed here only
        // while there is none.
        if (currentText.isEmpty())
            currentText = timeText();
        out.setString(currentText);
        return true;
    case PropertyId::elapsedtime:
        // For the time of day, pauses are not taken off.
        if (mode == TimeOfDay)
            out.setInt64(stopwatchRunning() ? sinceStart() : 0);
        else if (mode == StopwatchMode)
            out.setInt64(elapsed());
        else
            out.setInt64(timeoutMs() - remaining());
        return true;
    case PropertyId::remainingtime:
        if (mode == Timer)
            out.setInt64(remaining());
        else
            out.setInt64(timeout ? timeoutMs() - elapsed() : -1);
        return true;
    default: {
        const int done = getTextProperty(effectiveFont(), textColor, backgroundColor, property.id(), out);
        return done < 0 ? VisualStimulus::getProperty(property, out) : done == 1;
    }
    }
}

bool Clock::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::timeout:
        if (!timeout)
            timeout = new Expression(this);
        // Makes the next stage restart the time base, so that the new timeout runs from its
        // beginning.
        timeoutChanged = true;
        return timeout->setValue(value);
    case PropertyId::fontheight:
        return ownFont()->setSize(value);
    default: {
        const int done = setTextColorProperty(textColor, backgroundColor, property.id(), value);
        return done < 0 ? VisualStimulus::setProperty(property, value) : done == 1;
    }
    }
}

int Clock::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    switch (functionId) {
    case FunctionId::pause:
        // Marked only on the first of several pause calls; a later one would move the mark and
        // count paused time as running.
        if (!paused && stopwatchRunning())
            pauseMark = sinceStart();
        paused = true;
        resumePending = false;
        break;
    case FunctionId::start:
        // Without a pause before it this does nothing; starting the stopwatch is left to stage.
        if (paused) {
            paused = false;
            resumePending = stopwatchRunning();
            // The paused time is counted at the resume itself: left to the next reading, the time
            // between resume and reading would count as paused, and a second pause would lose the first.
            settleResume();
        }
        break;
    case FunctionId::resettime:
        // Takes effect at the next stage, so the readings run on until then.
        resetRequested = true;
        break;
    default:
        return ExpressionItemNotFound;
    }
    Q_UNUSED(arguments)
    result.setInt(0);
    return ExpressionOk;
}

} // namespace vortelan
