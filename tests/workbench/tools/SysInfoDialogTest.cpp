/*
 * Checks the texts of the system information dialog, first its static formatting functions with
 * fixed values, then a whole report. For the report, the sources of memory, processor, clock, sync
 * and screen data are replaced before the dialog is built, so those expected lines don't depend on
 * the machine. The replacements reach beyond the test and are undone at its end.
 */
#include "support/TestSupport.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/VideoSync.h"
#include "platform/system/Clock.h"
#include "platform/system/SystemFacts.h"
#include "runtime/base/Logger.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/Computer.h"
#include "workbench/tools/SysInfoDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

TEST(SysInfoRows, SizesDensitiesAndTheTimerInCLocaleNumbers)
{
    // The diagonal is the root of 510² + 287², 585.21 mm, and dividing by 25.4 gives 23.04 in. The
    // diagonal density of 96.5 lies midway between 96 and 97; 2202.9 diagonal pixels over 23.04 in
    // would give about 95.6.
    SysInfoDialog::Monitor monitor;
    // The angle brackets check that the name is escaped before it goes into the HTML.
    monitor.name = QStringLiteral("DP-1 <main>");
    monitor.depth = 32;
    monitor.width = 1920;
    monitor.height = 1080;
    monitor.widthMm = 510;
    monitor.heightMm = 287;
    monitor.dpiX = 96;
    monitor.dpiY = 97;
    monitor.refreshRate = 60;
    // The index counts from 0, so 1 is labelled 2.
    const QString rows = SysInfoDialog::monitorRows(1, monitor);
    for (const QString& part : {QStringLiteral("<b>Dispay 2: </b></td><td>DP-1 &lt;main&gt;</td>"),
                                QStringLiteral("<td>32 bits per pixel</td>"), QStringLiteral("<td>1920 x 1080</td>"),
                                QStringLiteral("<td>510.0mm x 287.0mm (585.21mm = 23.04in diagonal)</td>"),
                                QStringLiteral("<td>96 x 97 (96.5 diagonal)</td>"), QStringLiteral("<td>60 Hz</td></tr></table>")})
        EXPECT_TRUE(rows.contains(part)) << part.toStdString() << "\n" << rows.toStdString();
    // Ten million ticks a second make 1000 / 10000000 = 0.0001 ms a tick.
    EXPECT_EQ(SysInfoDialog::timerResolutionText(10000000.0), QStringLiteral("0.0001000000000000000"));
    EXPECT_EQ(SysInfoDialog::videoSyncText(0), QStringLiteral("Not supported"));
    EXPECT_EQ(SysInfoDialog::videoSyncText(1), QStringLiteral("WaitForVerticalBlank mode"));
    // A value without a text of its own gives an empty string.
    EXPECT_EQ(SysInfoDialog::videoSyncText(7), QString());
}

platform::ScreenInfo reportScreen(const QString& name, double widthMm, double heightMm)
{
    platform::ScreenInfo screen;
    screen.name = name;
    screen.geometry = QRect(0, 0, 1920, 1080);
    screen.depth = 24;
    screen.refreshRate = 60;
    screen.physicalSize = QSizeF(widthMm, heightMm);
    return screen;
}

TEST(SysInfoReport, TheMachineAndEveryMonitor)
{
    // The report has to name the engine with no graphics running, and the same check further down
    // shows that building the dialog left none behind.
    ASSERT_FALSE(vortelan::currentGraphics);
    platform::FakeSystemFacts facts;
    // The report takes MemAvailable, 8388608, as the available memory, not the smaller MemFree.
    facts.memInfo = "MemTotal:       16777216 kB\nMemFree:         1000000 kB\nMemAvailable:    8388608 kB\n";
    facts.cpuMaxFrequency = "3400000\n";
    platform::setSystemFacts(&facts);
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    platform::ScreenSource::setFixedScreens({reportScreen(QStringLiteral("DP-1"), 510, 287),
                                             reportScreen(QStringLiteral("HDMI-1"), 600, 340)});

    {
        SysInfoDialog dialog;
        // Cells stand on lines of their own in the plain text.
        const QString text = dialog.report()->toPlainText().remove(QLatin1Char('\n'));
        // Read from the logger because the stamp changes with the build.
        const vortelan::Logger::CompileStamp stamp = vortelan::Logger::compileStamp();
        for (const QString& part :
             {QStringLiteral("Version: 5.0.14.0 64bit (build 4291)"), QStringLiteral("Build Date: ") + stamp.date,
              QStringLiteral("Build Time: ") + stamp.time, QStringLiteral("8388608 KB available of 16777216 KB total"),
              QStringLiteral("0.0001000000000000000 milliseconds"), QStringLiteral("Graphics Engine: Direct2D"),
              QStringLiteral("Dispay 1: "), QStringLiteral("Dispay 2: "),
              QStringLiteral("510.0mm x 287.0mm (585.21mm = 23.04in diagonal)")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
        EXPECT_FALSE(vortelan::currentGraphics);

        dialog.findChild<QPushButton*>(QStringLiteral("copyInfoButton"))->click();
        const QMimeData* copied = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
        ASSERT_TRUE(copied);
        EXPECT_TRUE(copied->hasHtml());
        EXPECT_EQ(copied->text(), dialog.report()->toPlainText());
        QDir().mkpath(testsupport::artifactsFolder());
        dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/system-information.png"));
    }

    // Without a display there is nothing to report.
    platform::ScreenSource::setFixedScreens({});
    {
        SysInfoDialog dialog;
        EXPECT_TRUE(dialog.report()->toPlainText().isEmpty());
    }
    platform::ScreenSource::clearFixedScreens();
    platform::clearForcedVideoSync();
    // facts is a local, so the pointer to it must be cleared before the test returns.
    platform::setSystemFacts(nullptr);
}

} // namespace
