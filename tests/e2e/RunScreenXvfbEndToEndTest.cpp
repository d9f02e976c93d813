// What the participant's screen holds during a run, on a private X server: the run window alone until
// the last trial has ended; the window that shows the storing of the data may come only after it; the
// box of a run that finds another run on the screen, and how a signal closes it.
#include "e2e/XvfbParticipantRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace runscreenxvfb {

class RunScreenXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    // The ids of the visible top-level windows of the program, the root window left out.
    QStringList programWindows()
    {
        QString root;
        QString found;
        xdotool({QStringLiteral("search"), QStringLiteral("--maxdepth"), QStringLiteral("0"), QString()}, &root);
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(process.processId()), QString()},
                &found);
        QStringList windows = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        windows.removeAll(root.trimmed());
        return windows;
    }

    QSize windowSize(const QString& window)
    {
        QString shell;
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &shell);
        const QRegularExpressionMatch width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell);
        const QRegularExpressionMatch height = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(shell);
        return QSize(width.captured(1).toInt(), height.captured(1).toInt());
    }

    // The records the run has written so far (a line per trial, written when the trial ends).
    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("ten_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }
};

} // namespace runscreenxvfb

using runscreenxvfb::RunScreenXvfbTest;

TEST_F(RunScreenXvfbTest, NoOtherWindowOfTheProgramShowsBeforeTheLastTrialEnds)
{
    // Five trials of two seconds each, unanswered: ten seconds of the run window.
    write(QStringLiteral("ten.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                     "<trial t> /stimulusframes = [1 = plus] /validresponse = (57) /timeout = 2000 </trial>\n"
                                     "<block b> /trials = [1-5 = t] </block>\n"
                                     "<data> /columns = (trialnum, latency) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
    int looksDuringTrials = 0;
    QStringList early;
    while (process.state() == QProcess::Running) {
        const QStringList windows = programWindows();
        QStringList others;
        for (const QString& window : windows) {
            const QSize size = windowSize(window);
            if (size.isValid() && size != QSize(800, 600))
                others << QStringLiteral("%1 (%2x%3)").arg(window).arg(size.width()).arg(size.height());
        }
        // Read after the windows: a window seen while fewer than five records are written came
        // before the last trial ended.
        const int records = recordsSoFar();
        if (records < 5) {
            ++looksDuringTrials;
            if (!others.isEmpty())
                early << QStringLiteral("after %1 trials: %2").arg(records).arg(others.join(QLatin1Char(' ')));
        }
        process.waitForFinished(200);
    }
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    EXPECT_EQ(recordsSoFar(), 5);
    // The look went on through the trials, not only after them.
    EXPECT_GE(looksDuringTrials, 3);
    EXPECT_TRUE(early.isEmpty()) << early.join(QLatin1Char('\n')).toStdString();
}

// In the human mode too: the workbench that a failed run of that mode opens is not for a run that a
// signal ended, and the runner ends with the run's code instead of staying on.
TEST_F(RunScreenXvfbTest, ASignalClosesTheAlreadyRunningBoxAndTheRunnerEndsWithZero)
{
    // Another run holds the screen: the test holds the run window's lock in a runtime folder of its own.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray lockPath = QFile::encodeName(runtime.filePath(QStringLiteral("Vortelan-Runwindow-Lock")));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    write(QStringLiteral("second.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                        "<trial t> /stimulusframes = [1 = plus] /validresponse = (57) </trial>\n"
                                        "<block b> /trials = [1 = t] </block>\n");
    for (const char* mode : {"monkey", "human"}) {
        SCOPED_TRACE(mode);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        process.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                                   QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                   QStringLiteral("VORTELAN_NONINTERACTIVE=0"),
                                                   QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("second.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                       QLatin1String(mode)});
        ASSERT_TRUE(process.waitForStarted(10000));
        bool boxShown = false;
        for (int i = 0; i < 600 && !boxShown && process.state() == QProcess::Running; ++i) {
            boxShown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("^Vortelan Experiment$")});
            if (!boxShown)
                QThread::msleep(100);
        }
        ASSERT_TRUE(boxShown) << logText().toStdString();
        screenshot(QStringLiteral("already-running-box-%1.png").arg(QLatin1String(mode)));

        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        // Within seconds; without the box closing, the runner waited for an answer that never came,
        // and with the workbench open it stayed until a second signal.
        QStringList workbench;
        for (int i = 0; i < 300 && process.state() == QProcess::Running; ++i) {
            QString found;
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral(" - Vortelan")},
                    &found);
            if (!found.trimmed().isEmpty() && workbench.isEmpty()) {
                workbench << found.trimmed();
                screenshot(QStringLiteral("after-signal-%1.png").arg(QLatin1String(mode)));
            }
            process.waitForFinished(100);
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "the runner went on after the signal";
        EXPECT_TRUE(workbench.isEmpty()) << "the workbench opened: " << workbench.join(QLatin1Char(' ')).toStdString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        const QString text = logText();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << text.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << text.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("second_raw.vtdat"))));
    }
    ::close(lock);
}
