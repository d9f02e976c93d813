#pragma once

// The SR Research plug-in against the simulated tracker of a simulation file written by the test: a
// host that keeps what the plug-in posts, and the simulated tracker's call log.
#include "platform/eyetracking/eyelink/EyeLink.h"
#include "runtime/eyetracking/IVTEyeTracker.h"
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace eyelinktest {

struct PostedRecord
{
    vortelan::EYETRACKERMSG record;
    std::int64_t postedTicks = 0; // monotonic clock
};

class RecordingHost final : public IVTEyeTrackerHost
{
public:
    void postMessage(int type, const char* text) override
    {
        QMutexLocker lock(&mutex);
        messages.append(QStringLiteral("%1 %2").arg(type).arg(QString::fromUtf8(text)));
    }
    int postEvent(const vortelan::EYETRACKERMSG* record) override
    {
        QMutexLocker lock(&mutex);
        records.push_back({*record, platform::monotonicClockTicks()});
        return 1;
    }
    std::vector<PostedRecord> takeRecords()
    {
        QMutexLocker lock(&mutex);
        return records;
    }
    QStringList takeMessages()
    {
        QMutexLocker lock(&mutex);
        return messages;
    }

    QMutex mutex;
    std::vector<PostedRecord> records;
    QStringList messages;
};

class EyeLinkPluginTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        plugin.reset();
        // A session the plug-in never closed would carry this simulation into the next test.
        platform::eyelink::closeLibrary();
        qputenv("VORTELAN_EYELINK_SIMULATION", m_previous);
    }

    // Writes the simulation file (with the call log) and makes the plug-in for a script in a folder of
    // its own below the test's folder.
    void start(const QByteArray& simulation, const QString& subject = QStringLiteral("ABCDEFGHIJKL"),
               const QString& name = QStringLiteral("run"))
    {
        ASSERT_TRUE(dir.isValid());
        plugin.reset();
        platform::eyelink::closeLibrary();
        folder = QDir(dir.filePath(name));
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        const QString ini = folder.filePath(QStringLiteral("sim.ini"));
        testsupport::writeFile(ini, simulation + "\n[log]\nfile = " + logPath().toUtf8() + "\n");
        qputenv("VORTELAN_EYELINK_SIMULATION", ini.toUtf8());
        plugin = std::make_unique<srresearch::SRResearchEyeTracker>();
        ASSERT_TRUE(plugin->setHost(&host));
        ASSERT_TRUE(plugin->initialize(folder.filePath(QStringLiteral("el.vtx")).toUtf8().constData(), "1",
                                       subject.toUtf8().constData(), "el"));
    }

    QString logPath() const { return folder.filePath(QStringLiteral("calls.log")); }

    QStringList calls() const
    {
        return QString::fromUtf8(testsupport::readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The texts of the calls to one operation, in order, for the calls that succeeded.
    QStringList texts(const QString& operation) const
    {
        QStringList found;
        const QRegularExpression pattern(QStringLiteral("^%1\\(\"(.*)\"\\) = 0$").arg(operation));
        for (const QString& line : calls()) {
            const QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                found.append(match.captured(1));
        }
        return found;
    }
    QStringList messagesSent() const { return texts(QStringLiteral("eyelink_send_message")); }
    QStringList commandsSent() const { return texts(QStringLiteral("eyelink_send_command")); }

    bool hasCall(const QString& prefix) const
    {
        for (const QString& line : calls()) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

    // Waits (pumping events) until the condition holds or ten seconds pass.
    static bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }

    QTemporaryDir dir;
    QDir folder;
    RecordingHost host;
    std::unique_ptr<srresearch::SRResearchEyeTracker> plugin;

private:
    const QByteArray m_previous = qgetenv("VORTELAN_EYELINK_SIMULATION");
};

} // namespace eyelinktest
