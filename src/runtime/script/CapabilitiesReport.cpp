/*
 * Posts a summary of the timer and the displays as diagnostic messages, and picks the message type
 * by whether the value is good enough. The overload without parameters passes the clock frequency
 * and the current graphics to the other one, which takes what it reports from its arguments. The
 * timer lines come first and need no display; without one the report ends after them.
 */
#include "runtime/script/CapabilitiesReport.h"

#include "platform/system/Clock.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/base/MessagePosting.h"

namespace vortelan {

namespace {

void post(int type, const QString& text)
{
    postDiagnosticMessage(DiagnosticMessage::create(type, text));
}

QString videoSyncText(int mode)
{
    switch (mode) {
    case GraphicsBase::DXGIWaitForVBlankMode:
        return QStringLiteral("Videosync support: DXGIWaitForVBlankMode.\n");
    case GraphicsBase::GetVerticalBlankStatus:
        return QStringLiteral("Videosync support: GetVerticalBlankStatus mode.\n");
    case GraphicsBase::WaitForVerticalBlank:
        return QStringLiteral("Videosync support: WaitForVerticalBlank mode.\n");
    default:
        return QString();
    }
}

} // namespace

void reportSystemCapabilities()
{
    reportSystemCapabilities(platform::clockFrequency(), currentGraphics);
}

void reportSystemCapabilities(std::int64_t counterFrequency, const GraphicsBase* graphics)
{
    post(DiagnosticMessage::Text, QString());
    post(DiagnosticMessage::ScriptBold, QStringLiteral("Checking system capabilities...\n"));

    // Milliseconds per tick: a counter of 10000000 ticks per second gives 1000 / 10000000 = 0.0001
    // and a plain line, one of 500 gives 2 and a warning. Exactly 1 millisecond still passes.
    const double resolution = 1000.0 / double(counterFrequency);
    post(resolution <= 1.0 ? DiagnosticMessage::Text : DiagnosticMessage::ScriptWarning,
         QStringLiteral("Timer resolution: %1 milliseconds\n").arg(QString::number(resolution, 'f', 19)));

    if (!graphics)
        return;
    for (int i = 0; i < graphics->monitorCount(); ++i) {
        const GraphicsBase::MonitorInfoBase* record = graphics->monitor(i);
        post(DiagnosticMessage::ScriptBold,
             QStringLiteral("Display: %1: %2\n").arg(QString::number(i), graphics->monitorName(i)));

        // A monitor without a record is reported with 0 bits, and the test for a record in the
        // next statement makes that line a warning.
        const unsigned depth = record ? unsigned(record->colorDepth) : 0u;
        post(record && record->colorDepth >= 8 ? DiagnosticMessage::Text : DiagnosticMessage::ScriptWarning,
             QStringLiteral("Color resolution: %1 bits per pixel\n").arg(QString::number(depth)));

        const int width = graphics->screenWidth(i);
        const int height = graphics->screenHeight(i);
        if (width != 0 && height != 0)
            post(DiagnosticMessage::Text,
                 QStringLiteral("Display mode: %1 x %2\n").arg(QString::number(width), QString::number(height)));
        else
            post(DiagnosticMessage::ScriptWarning, QStringLiteral("Display mode not available\n"));

        if (record && record->refreshRate != 0)
            post(DiagnosticMessage::Text,
                 QStringLiteral("Refresh Rate: %1 Hz\n").arg(QString::number(unsigned(record->refreshRate))));
        else
            post(DiagnosticMessage::ScriptWarning,
                 QStringLiteral("Refresh Rate is unknown. Use 'refreshrate' command.\n"));
    }

    const int mode = graphics->videoSyncMode();
    // A mode that is neither NotSupported nor one of the three that videoSyncText knows yields an
    // empty text, and then no line is posted at all.
    if (mode == GraphicsBase::NotSupported)
        post(DiagnosticMessage::ScriptWarning, QStringLiteral("Videosync not supported.\n"));
    else if (!videoSyncText(mode).isEmpty())
        post(DiagnosticMessage::Text, videoSyncText(mode));
}

} // namespace vortelan
