/*
 * Checks the lines that reportSystemCapabilities posts for a timer frequency and a display.
 * report() runs it under a recorder and joins type and text, so a test can tell a plain line from
 * a warning. The lines come in a fixed order: an empty one, a heading, the timer, then a block for
 * each monitor and last the synchronisation. The later tests rely on this when they cut off the
 * first three lines.
 */
#include "runtime/script/CapabilitiesReport.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"

#include "runtime/display/TestGraphics.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// "type|text" of every message posted.
QStringList report(std::int64_t frequency, const GraphicsBase* display)
{
    // The recorder has to exist before the call, or the messages would not be collected.
    testsupport::MessageRecorder recorder;
    reportSystemCapabilities(frequency, display);
    QStringList lines;
    for (const DiagnosticMessage& message : recorder.messages()) {
        // A negative type means that the message belongs to no script element.
        EXPECT_EQ(message.elementType(), -1);
        lines << message.typeName() + QLatin1Char('|') + message.text();
    }
    return lines;
}

} // namespace

TEST(CapabilitiesReport, TimerResolutionIsAWarningOnlyAboveOneMillisecond)
{
    // The resolution is 1000 divided by the frequency, in milliseconds. A frequency of 1000 gives
    // exactly 1 and is still plain text; 999 gives 1.001001 and so on, which is a warning.
    const struct {
        std::int64_t frequency;
        const char* line;
    } cases[] = {
        {10000000, "Text|Timer resolution: 0.0001000000000000000 milliseconds "},
        {1000, "Text|Timer resolution: 1.0000000000000000000 milliseconds "},
        // 19 decimals, whatever the double's digits beyond them.
        {999, "ScriptWarning|Timer resolution: 1.001001001"},
    };
    for (const auto& c : cases) {
        const QStringList lines = report(c.frequency, nullptr);
        // Without a display: the opening lines and the timer only.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.at(0), QStringLiteral("Text|"));
        EXPECT_EQ(lines.at(1), QStringLiteral("ScriptBold|Checking system capabilities... "));
        // Only the beginning is compared, since the table gives just the leading digits for 999.
        EXPECT_TRUE(lines.at(2).startsWith(QString::fromLatin1(c.line))) << lines.at(2).toStdString();
        EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(" milliseconds ")));
    }
}

TEST(CapabilitiesReport, EachMonitorWarnsOnlyAboutItsOwnShortcomings)
{
    TestGraphics display;
    display.addScreen(1920, 1080, 60, 500, 300, 0, 0, true)->colorDepth = 32;
    // The refresh rate of 0 stands for an unknown one and leads to the warning with the hint at a
    // command.
    GraphicsBase::MonitorInfoBase* second = display.addScreen(1024, 768, 0, 300, 200, 1920, 0);
    // Four bits per pixel draw a warning, the 32 of the first screen do not; a shortcoming here
    // must not change the lines of the other monitor.
    second->colorDepth = 4;
    second->name = QStringLiteral("Old panel");
    // The mode belongs to the display as a whole, so its line appears once, after both monitors.
    display.syncMode = GraphicsBase::WaitForVerticalBlank;

    const QStringList lines = report(10000000, &display).mid(3);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("ScriptBold|Display: 0: screen 1920x1080 "),
                         QStringLiteral("Text|Color resolution: 32 bits per pixel "),
                         QStringLiteral("Text|Display mode: 1920 x 1080 "),
                         QStringLiteral("Text|Refresh Rate: 60 Hz "),
                         QStringLiteral("ScriptBold|Display: 1: Old panel "),
                         QStringLiteral("ScriptWarning|Color resolution: 4 bits per pixel "),
                         QStringLiteral("Text|Display mode: 1024 x 768 "),
                         QStringLiteral("ScriptWarning|Refresh Rate is unknown. Use 'refreshrate' command. "),
                         QStringLiteral("Text|Videosync support: WaitForVerticalBlank mode. "),
                     }));
}

TEST(CapabilitiesReport, SynchronisationLines)
{
    const struct {
        // Mode 0 is the only one that warns; 1 to 3 each name their method, and 4, which matches
        // none of them, adds no line.
        int mode;
        const char* line; // empty: no line
    } cases[] = {
        {0, "ScriptWarning|Videosync not supported. "},
        {1, "Text|Videosync support: WaitForVerticalBlank mode. "},
        {2, "Text|Videosync support: GetVerticalBlankStatus mode. "},
        {3, "Text|Videosync support: DXGIWaitForVBlankMode. "},
        {4, ""},
    };
    for (const auto& c : cases) {
        TestGraphics display;
        display.syncMode = c.mode;
        const QStringList lines = report(10000000, &display);
        // No monitor records: the opening lines, the timer and the synchronisation.
        EXPECT_EQ(lines.mid(3), *c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList()) << c.mode;
    }
}

TEST(CapabilitiesReport, SuppressionDropsOnlyTheWarnings)
{
    TestGraphics display;
    // The rate of 0 here and the frequency of 999 below would each give a warning. Both lines are
    // missing from the expected list, while the heading and plain lines remain.
    display.addScreen(800, 600, 0);
    suppressErrorMessages = true;
    const QStringList lines = report(999, &display);
    // The flag is global, so it is reset right after the call, before any check; left on, it would
    // swallow the warnings other tests expect.
    suppressErrorMessages = false;
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Text|"),
                         QStringLiteral("ScriptBold|Checking system capabilities... "),
                         QStringLiteral("ScriptBold|Display: 0: screen 800x600 "),
                         QStringLiteral("Text|Color resolution: 24 bits per pixel "),
                         QStringLiteral("Text|Display mode: 800 x 600 "),
                     }));
}
