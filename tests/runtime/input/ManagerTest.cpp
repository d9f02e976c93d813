/*
 * Checks the order in which a run's devices and display are set up, torn down and tried again
 * after a failure. Recording devices and a recording display write their operations into one
 * shared list; a test switches a failure on or off, drives the manager through initialize, prepare
 * and release, and compares the list. The fixture installs the recording devices before it makes
 * the manager and puts the previous ones back once the manager is gone. The last test does without
 * the fixture and checks the message that a failed prepare reports.
 */
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/input/RunDevices.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindow.h"
#include "runtime/stimuli/SoundPlayer.h"

#include "runtime/display/TestGraphics.h"
#include "support/DiskAudio.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

// A display that attaches to any run window and says when it is released or deleted.
class RecordingGraphics : public TestGraphics
{
public:
    // The log is held by reference and written to even by the destructor, so it has to outlive the
    // display.
    explicit RecordingGraphics(QStringList& log) : m_log(log) {}
    ~RecordingGraphics() override { m_log << QStringLiteral("delete graphics"); }
    bool initialize() override
    {
        m_log << QStringLiteral("initialize graphics");
        return initializeResult;
    }
    bool attachRunWindow(RunWindow* window) override
    {
        m_log << QStringLiteral("attach");
        // The window is only compared with null and never used, since the addresses handed out by
        // the recording devices are not real windows.
        return window != nullptr;
    }
    void release() override { m_log << QStringLiteral("release graphics"); }

    bool initializeResult = true;

private:
    QStringList& m_log;
};

// The run's devices as plain records: each operation is logged, and each step fails when the test
// says so. Objects are only stored, compared and deleted here; any distinct address stands for one.
class RecordingDevices : public RunDevices
{
public:
    explicit RecordingDevices(QStringList& log) : m_log(log) {}

    RunWindow* runWindow() const override { return m_runWindow; }
    bool createRunWindow() override
    {
        // The step is logged before it can fail, so a test can count the tries and not just the
        // successes.
        m_log << QStringLiteral("create run window");
        if (failRunWindow)
            return false;
        // Successive windows get different slots, the first 0 and the next 1, so a test can tell a
        // new window from the one before. After eight windows the addresses come round again.
        m_runWindow = reinterpret_cast<RunWindow*>(&m_windowSlots[m_windowCount++ % 8]);
        return true;
    }
    void deleteRunWindow() override
    {
        m_log << QStringLiteral("delete run window");
        m_runWindow = nullptr;
    }
    void showInterstitialWindow() override { m_log << QStringLiteral("interstitial"); }

    bool initializeEyeTracker(IEyeTrackerEngine*) override
    {
        m_log << QStringLiteral("initialize tracker");
        return true;
    }
    bool calibrateEyeTracker(IEyeTrackerEngine*) override
    {
        m_log << QStringLiteral("calibrate tracker");
        return true;
    }

    bool initializeSoundPlayer() override
    {
        m_log << QStringLiteral("initialize sound");
        // With the real player set, its result is the one returned and failSound has no effect.
        if (realSound)
            return realSound->initializeSoundPlayer();
        return !failSound;
    }
    void deleteSoundPlayer() override
    {
        m_log << QStringLiteral("delete sound");
        if (realSound)
            realSound->deleteSoundPlayer();
    }
    bool initializeDeviceInput() override
    {
        m_log << QStringLiteral("initialize device input");
        return true;
    }
    void deleteDeviceInput() override { m_log << QStringLiteral("delete device input"); }
    bool hasInput() const override { return m_input; }
    void makeInput() override
    {
        m_log << QStringLiteral("make input");
        m_input = true;
    }
    void resetInput() override { m_log << QStringLiteral("reset input"); }
    void deleteInput() override
    {
        // A deletion is logged only if there was something to delete, so calls that find no input
        // leave no entry. The parallel port below follows the same rule.
        if (m_input)
            m_log << QStringLiteral("delete input");
        m_input = false;
    }
    bool createRecognitionEngines() override
    {
        m_log << QStringLiteral("recognition engines");
        return true;
    }
    bool hasParallelPort() const override { return m_parallelPort; }
    void makeParallelPort() override
    {
        m_log << QStringLiteral("make parallel port");
        m_parallelPort = true;
    }
    // The driver is needed only while input ports are in use and it has not been loaded, so once
    // it is loaded later calls answer false.
    bool parallelPortNeedsDriver() const override { return parallelInputPorts && !m_driverLoaded; }
    bool loadParallelPortDriver() override
    {
        m_log << QStringLiteral("load driver");
        m_driverLoaded = true;
        return true;
    }
    void closeParallelPort() override { m_log << QStringLiteral("close parallel port"); }
    void deleteParallelPort() override
    {
        if (m_parallelPort)
            m_log << QStringLiteral("delete parallel port");
        m_parallelPort = false;
    }
    SerialPort* makeSerialPort(const QString& name) override { return makePort(QStringLiteral("com ") + name); }
    SerialPort* makeXidPort(const QString& name) override { return makePort(QStringLiteral("xid ") + name); }
    bool openPort(SerialPort* port) override
    {
        m_log << QStringLiteral("open ") + m_portNames.value(port);
        // Labels look like "xid COM1", so the failing port is matched by how the label ends,
        // whichever kind of port it is. The default "(none)" matches no port that these tests
        // make.
        return !m_portNames.value(port).endsWith(failingPort);
    }
    void deletePort(SerialPort* port) override { m_log << QStringLiteral("delete ") + m_portNames.value(port); }

    bool failRunWindow = false;
    bool failSound = false;
    // The sound player of these devices, when set: the real one.
    RunDevices* realSound = nullptr;
    bool parallelInputPorts = false;
    QString failingPort = QStringLiteral("(none)");

private:
    SerialPort* makePort(const QString& label)
    {
        m_log << QStringLiteral("make ") + label;
        // The number of ports made so far picks the slot, so each port has an address of its own,
        // which is also the key to its label. Deleting a port does not remove its label, so slots
        // are not reused and one test can make at most 16.
        auto* port = reinterpret_cast<SerialPort*>(&m_portSlots[m_portNames.size()]);
        m_portNames.insert(port, label);
        return port;
    }

    QStringList& m_log;
    RunWindow* m_runWindow = nullptr;
    int m_windowSlots[8] = {};
    int m_windowCount = 0;
    int m_portSlots[16] = {};
    QHash<SerialPort*, QString> m_portNames;
    bool m_input = false;
    bool m_parallelPort = false;
    bool m_driverLoaded = false;
};

class ManagerTest : public ::testing::Test
{
protected:
    // The recording devices are installed before the manager exists, so it never meets the real
    // ones. The plain pointer kept in devices stays usable until TearDown installs the previous
    // devices again.
    void SetUp() override
    {
        auto recording = std::make_unique<RecordingDevices>(log);
        devices = recording.get();
        m_previous = RunDevices::install(std::move(recording));
        graphics = new RecordingGraphics(log);
        manager = std::make_unique<Manager>();
    }

    void TearDown() override
    {
        // The manager goes first, while the recording devices are still there to take its last
        // calls. If it has deleted the display itself, currentGraphics is null and the delete that
        // follows does nothing.
        manager.reset();
        delete currentGraphics;
        RunDevices::install(std::move(m_previous));
    }

    // Hands over the entries and leaves the log empty, so each comparison covers only the steps
    // since the previous call.
    QStringList takeLog() { return std::exchange(log, QStringList()); }
    // The devices that were in place before the fixture's own, for a test that needs a real part
    // of them.
    RunDevices* realDevices() const { return m_previous.get(); }

    QStringList log;
    RecordingDevices* devices = nullptr;
    RecordingGraphics* graphics = nullptr;
    std::unique_ptr<Manager> manager;

private:
    std::unique_ptr<RunDevices> m_previous;
};

InputDeviceSetting portSetting(int kind, const QString& name)
{
    InputDeviceSetting setting;
    setting.kind = kind;
    setting.portName = name;
    return setting;
}

} // namespace

TEST_F(ManagerTest, IsTheOneInstanceWhileItLives)
{
    EXPECT_EQ(Manager::instance(), manager.get());
    manager.reset();
    EXPECT_EQ(Manager::instance(), nullptr);
}

TEST_F(ManagerTest, InitializesOnceAndADisplayThatFailsIsNotTriedAgain)
{
    graphics->initializeResult = false;
    EXPECT_FALSE(manager->initialize());
    // The manager counts as initialized even though the display failed. The next call therefore
    // returns true without a step, and the log holds a single try.
    EXPECT_TRUE(manager->initialized);
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(takeLog(), QStringList{QStringLiteral("initialize graphics")});

    // A new manager is needed to see the successful case, as the first one will not try again.
    // Here the steps go on past the display to the parallel port, which the failed try never
    // reached.
    Manager second;
    graphics->initializeResult = true;
    EXPECT_TRUE(second.initialize());
    EXPECT_TRUE(second.initialize());
    EXPECT_EQ(takeLog(), (QStringList{QStringLiteral("initialize graphics"), QStringLiteral("make parallel port")}));
}

TEST_F(ManagerTest, PreparesOnceUntilReleased)
{
    ASSERT_TRUE(manager->initialize());
    takeLog();
    ASSERT_TRUE(manager->prepare());
    const QStringList firstRun = {
        QStringLiteral("release graphics"), QStringLiteral("create run window"),
        QStringLiteral("attach"),           QStringLiteral("initialize device input"),
        QStringLiteral("make input"),       QStringLiteral("recognition engines"),
    };
    EXPECT_EQ(takeLog(), firstRun);
    EXPECT_TRUE(manager->prepared);
    // Kept only to be compared with the window of the second run; it is not used as a window.
    RunWindow* first = devices->runWindow();

    // A second prepare with no release in between succeeds and performs no steps at all.
    EXPECT_TRUE(manager->prepare());
    EXPECT_TRUE(takeLog().isEmpty());

    // The order is part of what is checked: the input is reset while its devices still exist, and
    // is deleted only after the run window and the device input have gone.
    manager->release();
    EXPECT_FALSE(manager->prepared);
    EXPECT_EQ(takeLog(), (QStringList{QStringLiteral("reset input"), QStringLiteral("delete run window"),
                                      QStringLiteral("release graphics"), QStringLiteral("close parallel port"),
                                      QStringLiteral("delete device input"), QStringLiteral("delete input"),
                                      QStringLiteral("delete sound")}));

    // A new run window and new input objects.
    ASSERT_TRUE(manager->prepare());
    EXPECT_EQ(takeLog(), firstRun);
    EXPECT_NE(devices->runWindow(), first);
}

TEST_F(ManagerTest, AFailingStepLeavesItUnpreparedSoTheNextPrepareTriesAgain)
{
    ASSERT_TRUE(manager->initialize());
    manager->useSound = true;
    devices->failSound = true;
    takeLog();
    EXPECT_FALSE(manager->prepare());
    EXPECT_FALSE(manager->prepared);
    EXPECT_FALSE(manager->prepare());
    // Both failed calls reached the sound step, so a failure is not remembered as done, unlike the
    // display's in initialize.
    EXPECT_EQ(takeLog().count(QStringLiteral("initialize sound")), 2);

    devices->failSound = false;
    EXPECT_TRUE(manager->prepare());
    // Each try starts again from the previous run's targets and run window.
    EXPECT_EQ(takeLog().mid(0, 3), (QStringList{QStringLiteral("release graphics"), QStringLiteral("delete run window"),
                                                QStringLiteral("create run window")}));

    // Releasing here makes the next prepare start over. Without it the manager would still be
    // prepared, and the failing run window would not be asked for.
    manager->release();
    devices->failRunWindow = true;
    takeLog();
    EXPECT_FALSE(manager->prepare());
    EXPECT_FALSE(manager->prepared);
    devices->failRunWindow = false;
    EXPECT_TRUE(manager->prepare());
    // One entry comes from the failed try and one from the successful try.
    EXPECT_EQ(takeLog().count(QStringLiteral("create run window")), 2);
}

TEST_F(ManagerTest, WithoutASoundDriverTheRealPlayerFailsEveryPrepare)
{
    // No driver goes by this name, so opening the sound has to fail whatever the machine offers.
    testsupport::DiskAudio audio("nosuch");
    ASSERT_TRUE(manager->initialize());
    manager->useSound = true;
    // Only the sound steps go to the real devices; the other steps are still just recorded.
    devices->realSound = realDevices();
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(manager->prepare());
    EXPECT_FALSE(manager->prepare());
    EXPECT_FALSE(manager->prepared);
    const QStringList texts = recorder.texts();
    // Two prepares must leave exactly two messages: each try reports its own failure, and neither
    // reports it twice.
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('\n')).toStdString();
    for (const QString& text : texts)
        EXPECT_TRUE(text.startsWith(QLatin1String("DirectSound Error -2005401480: No sound driver is available for use.")));
    manager->release();
    EXPECT_EQ(soundPlayer, nullptr);
}

TEST_F(ManagerTest, TheEyeTrackerIsCalibratedUnlessTheAutomaticResponderRuns)
{
    Script script;
    script.createElement(ElementType::eyetracker, QString());
    ASSERT_TRUE(manager->initialize());
    // The tracker is initialized in each mode, but calibrated only for -1 and 0. In modes 1 to 3
    // the responder runs, and the calibration step has to be left out.
    const struct {
        int mode;
        bool calibrated;
    } cases[] = {{-1, true}, {0, true}, {1, false}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        script.monkeyMode = c.mode;
        takeLog();
        ASSERT_TRUE(manager->prepare());
        const QStringList steps = takeLog();
        EXPECT_TRUE(steps.contains(QStringLiteral("initialize tracker"))) << c.mode;
        EXPECT_EQ(steps.contains(QStringLiteral("calibrate tracker")), c.calibrated) << c.mode;
        // Without this the next case's prepare would do nothing and its log would be empty.
        manager->release();
    }
}

TEST_F(ManagerTest, PortsAreMadeOncePerNameOpenedInNameOrderAndDeletedWithIt)
{
    // COM3 is made before COM1 on purpose: the opening and deleting checked below run the other
    // way round, which shows that they follow the names and not the order of making.
    SerialPort* com = manager->serialPort(portSetting(0, QStringLiteral("COM3")));
    ASSERT_NE(com, nullptr);
    // The second setting names the same port: the same device, whatever its kind.
    EXPECT_EQ(manager->serialPort(portSetting(21, QStringLiteral("COM3"))), com);
    SerialPort* xid = manager->serialPort(portSetting(21, QStringLiteral("COM1")));
    ASSERT_NE(xid, nullptr);
    EXPECT_NE(xid, com);
    // lpt (1) and other kinds make nothing.
    EXPECT_EQ(manager->serialPort(portSetting(1, QStringLiteral("LPT1"))), nullptr);
    // Three of the four settings name a serial port but only two names differ, so two devices are
    // kept, and the refused setting leaves no empty entry.
    EXPECT_EQ(manager->devices.size(), 2);
    EXPECT_EQ(takeLog(), (QStringList{QStringLiteral("make com COM3"), QStringLiteral("make xid COM1")}));

    ASSERT_TRUE(manager->initialize());
    // COM1 comes first by name, so when it fails COM3 is not even tried. The next prepare goes
    // through the ports from the start again.
    devices->failingPort = QStringLiteral("COM1");
    takeLog();
    EXPECT_FALSE(manager->prepare());
    // The first failure ends the loop.
    QStringList opened = takeLog().filter(QStringLiteral("open "));
    EXPECT_EQ(opened, QStringList{QStringLiteral("open xid COM1")});
    devices->failingPort = QStringLiteral("(none)");
    EXPECT_TRUE(manager->prepare());
    opened = takeLog().filter(QStringLiteral("open "));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("open xid COM1"), QStringLiteral("open com COM3")}));

    // Destroying the manager deletes the ports ahead of anything else, again by name, and also
    // takes the display and the run window with it.
    manager.reset();
    const QStringList last = takeLog();
    EXPECT_EQ(last.mid(0, 2), (QStringList{QStringLiteral("delete xid COM1"), QStringLiteral("delete com COM3")}));
    EXPECT_TRUE(last.contains(QStringLiteral("delete graphics")));
    EXPECT_TRUE(last.contains(QStringLiteral("delete run window")));
    EXPECT_EQ(currentGraphics, nullptr);
}

TEST_F(ManagerTest, TheParallelPortDriverIsLoadedOnlyForInputPorts)
{
    ASSERT_TRUE(manager->initialize());
    ASSERT_TRUE(manager->prepare());
    EXPECT_FALSE(takeLog().contains(QStringLiteral("load driver")));
    // The release is needed for the second prepare to go through its steps and look at the ports
    // again.
    manager->release();
    devices->parallelInputPorts = true;
    ASSERT_TRUE(manager->prepare());
    EXPECT_TRUE(takeLog().contains(QStringLiteral("load driver")));
}

// A plain test without the fixture, so the manager works with whatever devices are installed by
// default and not with the recording ones.
TEST(ManagerWithoutDevices, PrepareReportsTheRunWindowItCannotMake)
{
    testsupport::MessageRecorder recorder;
    Manager manager;
    // Making the display is enough for it to become the current one; it is not handed to the
    // manager.
    TestGraphics* display = new TestGraphics;
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(currentGraphics, display);
    // A display without monitors has no monitor 1 for the primary run window.
    EXPECT_FALSE(manager.prepare());
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Required monitor 1 not found on the system.")});
    EXPECT_EQ(primaryRunWindow(), nullptr);
}
