#pragma once

// A script built from text with the run's display, windows and devices prepared on the offscreen
// platform, ready to run its trials one at a time as a block would.
#include "runtime/script/BuildTestSupport.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/VideoSync.h"
#include "platform/system/Clock.h"
#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/input/DeviceInput.h"

#include "support/MessageRecorder.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

class TrialWorld
{
public:
    // runMode: Script::RunModeHuman or RunModeMonkey. virtualHz above 0 times the frames on the test
    // clock's vertical blank instead of the paced one.
    explicit TrialWorld(const QString& text, int runMode = vortelan::Script::RunModeMonkey, double virtualHz = 0)
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        recorder = std::make_unique<testsupport::MessageRecorder>();
        EXPECT_TRUE(m_noConnectors.isValid());
        platform::DrmConnectors::setRoot(m_noConnectors.path());
        platform::clearVideoSyncCache();
        if (virtualHz > 0)
            platform::forceVirtualVideoSync(virtualHz);
        // The display first: trials take their frame period from it when they are made.
        manager = std::make_unique<vortelan::Manager>();
        manager->initialize();
        build = std::make_unique<Build>(m_folder.write(QStringLiteral("trial.vtx"), text.toUtf8()));
        script = build->script.get();
        vortelan::currentScript = script;
        script->monkeyMode = runMode;
        prepared = manager->prepare();
        EXPECT_TRUE(prepared);
        if (script->defaults)
            script->screenColor = &script->defaults->screenColor;
        script->runTimer->startReading = platform::clockTicks();
        // No test may hang on a wait: past the limit the run is aborted and the test told. A guard, not
        // a measure: each reading of the test clock can cost a time slice on a small, busy machine, so a
        // wait of a few hundred ms on it has taken half a minute there.
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            watchdogFired = true;
            script->abortFlags.abort = true;
        });
        m_watchdog.start(watchdogMs);
    }

    ~TrialWorld()
    {
        m_watchdog.stop();
        EXPECT_FALSE(watchdogFired) << "the run was still waiting after " << watchdogMs / 1000 << " s";
        manager->release();
        manager.reset();
        build.reset();
        platform::clearForcedVideoSync();
        platform::clearVideoSyncCache();
        platform::DrmConnectors::setRoot(QString());
    }

    TrialWorld(const TrialWorld&) = delete;
    TrialWorld& operator=(const TrialWorld&) = delete;

    vortelan::Trial* trial(const QString& name) const
    {
        return dynamic_cast<vortelan::Trial*>(script->trialMap.value(name.toLower()));
    }

    // A run as a block makes it; false when the trial is missing.
    bool run(const QString& name, int trialNumber = 1)
    {
        vortelan::Trial* t = trial(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        const bool result = t && t->run(1, trialNumber);
        EXPECT_TRUE(result) << recorder->texts().join(QLatin1Char('\n')).toStdString();
        return result;
    }

    // The value of an expression in the script, such as "trial.t1.latency".
    vortelan::ExpressionValue value(const QString& text) const
    {
        auto* expression = new vortelan::Expression(script, text, -1); // the Script owns it
        vortelan::ExpressionValue result;
        EXPECT_TRUE(expression->evaluate(result)) << text.toStdString();
        return result;
    }
    qint64 number(const QString& text) const { return value(text).toInt64(); }
    // A key press of the scan code reaches the keyboard buffer after ms of the run thread's time.
    static void pressKeyAfter(int ms, int scanCode = 57)
    {
        QTimer::singleShot(ms, [scanCode] {
            if (vortelan::DeviceInput* input = vortelan::DeviceInput::instance())
                input->insertKeyboardMessage(scanCode);
        });
    }
    // Whether the run posted a message containing the text.
    bool posted(const QString& text) const
    {
        for (const QString& line : recorder->texts()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QString string(const QString& text) const { return value(text).toString(); }

    std::unique_ptr<vortelan::Manager> manager;
    std::unique_ptr<Build> build;
    vortelan::Script* script = nullptr;
    bool prepared = false;
    bool watchdogFired = false;
    static constexpr int watchdogMs = 150000;
    std::unique_ptr<testsupport::MessageRecorder> recorder;

private:
    QTimer m_watchdog;
    QTemporaryDir m_noConnectors;
    ScriptFolder m_folder;
};

// Script S of the trial tests: three text frames and a space bar answer.
inline QString threeFrameScript(const QString& trialExtra = QString(), const QString& monkeyLatency = QStringLiteral("300"))
{
    return QStringLiteral("<text a> /items = (\"A\") </text>\n"
                          "<text b> /items = (\"B\") </text>\n"
                          "<text c> /items = (\"C\") </text>\n"
                          "<trial t1> /stimulusframes = [1 = a; 2 = b; 3 = c] /validresponse = (\" \") "
                          "/correctresponse = (\" \") %1 </trial>\n"
                          "<monkey> /latencydistribution = constant(%2) /percentcorrect = 100 </monkey>\n")
        .arg(trialExtra, monkeyLatency);
}
