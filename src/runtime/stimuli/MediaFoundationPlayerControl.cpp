/*
 * Runs one VTMFPlayerWnd at a time for a stimulus: initialize() starts the media platform and
 * creates the window, load() opens a file in it, play() and stop() drive it, and shutdown() closes
 * and deletes it. load(), play(), stop() and showWindow() report an assertion while there is no
 * window; the other calls do without one. The rectangle and the loop flag are kept here, so they
 * can be set before a window exists and outlast it. m_startups counts the mediaStartup() calls
 * that still need their mediaShutdown().
 */
#include "runtime/stimuli/MediaFoundationPlayerControl.h"

#include "platform/video/MediaSession.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/WinUtil.h"
#include "runtime/stimuli/VTMFPlayerWnd.h"

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\MediaFoundationPlayerControl");

} // namespace

// The switch works on the unsigned value because these codes have their top bit set and arrive as
// negative 32-bit numbers, which would not match the unsigned case labels.
QString mediaFoundationErrorText(std::int32_t code)
{
    // Some texts end in a blank; reports and the people who read them have always had it so.
    switch (std::uint32_t(code)) {
    case 0xC00D36B2u: return QStringLiteral("Media Foundation: The request is invalid.");
    case 0xC00D36B4u: return QStringLiteral("Media Foundation: The media type is not valid.");
    case 0xC00D36B6u: return QStringLiteral("Media Foundation: Media Object is not initialized.");
    case 0xC00D36B7u:
        return QStringLiteral("Media Foundation: The media type does not support the requested representation. ");
    case 0xC00D36B9u: return QStringLiteral("Media Foundation: The parameter is out of range.");
    case 0xC00D36BAu: return QStringLiteral("Media Foundation: The service requested cannot be found in the object.");
    case 0xC00D36C3u: return QStringLiteral("Media Foundation: The URL scheme is not supported.");
    case 0xC00D36C4u: return QStringLiteral("Media Foundation: This byte stream is not supported. ");
    case 0xC00D36C5u:
        return QStringLiteral("Media Foundation: The media source does not support the time format specified.");
    case 0xC00D36D5u: return QStringLiteral("Media Foundation: The specified stream is not connected to another node.");
    case 0xC00D36E6u: return QStringLiteral("Media Foundation: Attribute not found.");
    case 0xC00D36EEu: return QStringLiteral("Media Foundation: The byte stream does not support seeking.");
    case 0xC00D36F1u: return QStringLiteral("Media Foundation: Parameter contains mutually exclusive flags.");
    case 0xC00D3704u: return QStringLiteral("Media Foundation: A hardware device was unable to start streaming.");
    case 0xC00D3A9Du:
        return QStringLiteral(
            "Media Foundation: The start position is past the end of the presentation (ASF media source).");
    case 0xC00D3E82u: return QStringLiteral("Media Foundation: Invalid state transition.");
    case 0xC00D3E85u: return QStringLiteral("Media Foundation: The media source's Shutdown method has been called.");
    case 0xC00D5215u: return QStringLiteral("Media Foundation: The topology has invalid values.");
    default: return hresultText(HRESULT(code));
    }
}

// The line is the caller's, while the file named in the text is fixed to this one.
void reportMediaError(std::int32_t code, int line)
{
    // The three-text form of arg() fills all the places in one pass, so a percent sign inside the
    // error text is not taken for a place to fill.
    postExecutionError(QStringLiteral("Vortelan Media Error: %1 line %2: file %3")
                           .arg(mediaFoundationErrorText(code), QString::number(line), kSourceFile));
}

bool showMediaFeatureHelp()
{
    // The media libraries are part of the program here: nothing can be missing, no box is shown.
    return true;
}

MediaFoundationPlayerControl::MediaFoundationPlayerControl(int monitor, VisualStimulus* stimulus)
    : m_monitor(monitor), m_stimulus(stimulus)
{
}

// The window goes first, as its session must be closed while the media platform is still started.
MediaFoundationPlayerControl::~MediaFoundationPlayerControl()
{
    if (m_window) {
        m_window->closeSession();
        delete m_window;
        m_window = nullptr;
    }
    // Each initialize() adds a startup and each shutdown() takes back at most one. After two
    // initialize() calls and one shutdown(), one is left to be paired here.
    while (m_startups > 0) {
        --m_startups;
        platform::mediaShutdown();
    }
}

// The loop flag is stored even when the load fails. Without a window both the assertion and the
// general load error are reported.
bool MediaFoundationPlayerControl::load(const QString& path, bool loop)
{
    m_loop = loop;
    bool loaded = false;
    if (!m_window)
        reportAssertion(QStringLiteral("Can't load media without initializing first!"), __LINE__, kSourceFile);
    else
        loaded = m_window->open(path);
    if (!loaded)
        postExecutionErrorWith(QStringLiteral("Unable to the load media file '%1'."), shownLocation(path));
    return loaded;
}

// The pending states count as playing, so a caller that asks between the request and the actual
// start does not take the item for finished. No window reads as closed, hence not playing.
bool MediaFoundationPlayerControl::isPlaying(bool& playing)
{
    const VTMFPlayerWnd::State state = m_window ? m_window->state() : VTMFPlayerWnd::Closed;
    playing = state == VTMFPlayerWnd::OpenPending || state == VTMFPlayerWnd::StartPending
        || state == VTMFPlayerWnd::Started;
    return true;
}

bool MediaFoundationPlayerControl::play()
{
    if (!m_window)
        return reportAssertion(QStringLiteral("Can't play without initializing first!"), __LINE__, kSourceFile);
    return m_window->start();
}

bool MediaFoundationPlayerControl::stop()
{
    if (!m_window)
        return reportAssertion(QStringLiteral("Can't stop without initializing first!"), __LINE__, kSourceFile);
    return m_window->stop();
}

// May be called again without a shutdown(): the old window is closed and replaced, and the startup
// count grows by one more. The startup is counted before the window is created, so it is still
// paired later if create() fails.
bool MediaFoundationPlayerControl::initialize()
{
    platform::mediaStartup();
    ++m_startups;
    if (m_window) {
        // A window left by a preparation that never released it.
        m_window->closeSession();
        delete m_window;
    }
    m_window = new VTMFPlayerWnd(this, m_stimulus);
    // Hands over the rectangle from earlier setRect() calls, which had no window to go to; it is
    // all zeros if there were none.
    m_window->setRect(Rect{m_left, m_top, m_right - m_left, m_bottom - m_top});
    return m_window->create(m_monitor);
}

bool MediaFoundationPlayerControl::hideWindow()
{
    if (m_window)
        m_window->hideWindow();
    return true;
}

bool MediaFoundationPlayerControl::showWindow()
{
    if (!m_window)
        return reportAssertion(QStringLiteral("Can't play without initializing first!"), __LINE__, kSourceFile);
    // A file without video, such as plain sound, keeps its window hidden, and that still counts as
    // success.
    if (m_window->hasVideo())
        m_window->showWindow();
    return true;
}

// A second call does no harm to the pairing: without a window the result is true, and without a
// counted startup the platform is not shut down again.
bool MediaFoundationPlayerControl::shutdown()
{
    bool result = true;
    if (m_window) {
        // The result has to be taken before the window is deleted; a failed close does not stop
        // the rest of the release.
        result = m_window->closeSession();
        delete m_window;
        m_window = nullptr;
    }
    if (m_startups > 0) {
        --m_startups;
        platform::mediaShutdown();
    }
    return result;
}

bool MediaFoundationPlayerControl::setLoop(bool loop)
{
    m_loop = loop;
    return true;
}

bool MediaFoundationPlayerControl::videoSize(int& width, int& height)
{
    width = m_window ? int(m_window->videoWidth()) : 0;
    height = m_window ? int(m_window->videoHeight()) : 0;
    return true;
}

// Kept as edges rather than sizes: x 10 and width 320 give a right edge of 330, and rect() gets
// the width back as 330 - 10.
bool MediaFoundationPlayerControl::setRect(int x, int y, int width, int height)
{
    m_left = x;
    m_top = y;
    m_right = x + width;
    m_bottom = y + height;
    if (m_window)
        m_window->setRect(Rect{x, y, width, height});
    return true;
}

bool MediaFoundationPlayerControl::rect(int& x, int& y, int& width, int& height)
{
    x = m_left;
    y = m_top;
    width = m_right - m_left;
    height = m_bottom - m_top;
    return true;
}

// False without a window, and no assertion is reported, unlike play().
bool MediaFoundationPlayerControl::preroll()
{
    return m_window && m_window->preroll();
}

std::int64_t MediaFoundationPlayerControl::firstPictureTicks() const
{
    return m_window ? m_window->firstPictureTicks() : 0;
}

} // namespace vortelan
