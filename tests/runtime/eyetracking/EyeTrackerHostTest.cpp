// The plug-in contract, the host and its loader, against the replay plug-ins of the test build: the
// record's byte layout, the text-result convention, the lookup through the plug-in folder and the
// settings, the refusals, and what becomes of a gaze record the queue will not take.
#include "runtime/eyetracking/EyeTrackerEngine.h"
#include "runtime/eyetracking/EyeTrackerHost.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/InputMessageNumbers.h"
#include "workbench/EyeTrackerBuiltinLoader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

using vortelan::EYETRACKERMSG;
using vortelan::EyeTrackerHost;

// Loads real plug-in libraries from the folder the build names, first directly through QLibrary
// and then through findEyeTrackerPlugin and EyeTrackerHost. A lookup test makes its PluginLookup
// first, since that object decides which folder and which settings files the lookup sees. Failed
// loads are read back through the host's lastError, which is compared as whole text. The last two
// tests work on state shared by the whole process, the built-in loader callback and the run thread
// queue, and put it back into use before they end.
const QString kPluginFolder = QStringLiteral(VORTELAN_EYETRACKER_PLUGINS);

// Takes the bare plug-in name and adds the suffix itself: "vtreplay" becomes vtreplay.so in the
// plug-in folder, with no "lib" in front.
QString pluginPath(const QString& name)
{
    return QDir(kPluginFolder).filePath(name + QStringLiteral(".so"));
}

// VTEYETRACKERS and the two settings scopes for one test, all in folders of its own.
class PluginLookup
{
public:
    // Has to run before the first lookup of a test. A QSettings object picks up its path when it
    // is made, so one made earlier would still read the old location.
    explicit PluginLookup(const QString& folder = QString())
    {
        EXPECT_TRUE(m_settings.isValid());
        m_previous = qgetenv("VTEYETRACKERS");
        qputenv("VTEYETRACKERS", folder.toUtf8());
        // Both scopes are moved, not just the user's, so that no settings file of the account
        // running the tests can add an entry or hide one.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.filePath(QStringLiteral("user")));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_settings.filePath(QStringLiteral("system")));
    }
    ~PluginLookup() { qputenv("VTEYETRACKERS", m_previous); }

    // Stores one entry in the form the lookup reads. The local QSettings object writes its changes
    // out when it is destroyed, so the entry is in the file by the time this returns.
    void set(QSettings::Scope scope, const QString& name, const QVariant& value)
    {
        QSettings settings(QSettings::IniFormat, scope, QStringLiteral("Cobaltwerks"), QStringLiteral("Vortelan"));
        settings.setValue(QStringLiteral("4/EyeTrackers/") + name, value);
    }

    // The user's settings file as a user writes it in an editor, byte for byte.
    void writeUserFile(const QByteArray& bytes)
    {
        // QSettings builds this path from the scope's folder, the organisation and the
        // application, so it must match the folder in the constructor and the two names in set().
        const QString file = m_settings.filePath(QStringLiteral("user/Cobaltwerks/Vortelan.ini"));
        // The organisation's folder does not exist until something creates it, and QFile::open
        // makes no folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile store(file);
        ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(bytes);
    }

private:
    QTemporaryDir m_settings;
    QByteArray m_previous;
};

// The record crosses a library boundary as plain memory, so host and plug-in must agree on the
// position of each field. A field inserted early shifts those behind it, and the rows name the
// first one that moved. The size row catches a change behind the last listed offset, which the
// other rows would not see.
TEST(EyeTrackerContractTest, TheGazeRecordKeepsItsOffsets)
{
    const struct
    {
        const char* field;
        std::size_t offset;
        std::size_t expected;
    } cases[] = {
        {"timestamp", offsetof(EYETRACKERMSG, timestamp), 8},
        {"marker", offsetof(EYETRACKERMSG, marker), 16},
        {"leftX", offsetof(EYETRACKERMSG, leftX), 24},
        {"leftPupilWidth", offsetof(EYETRACKERMSG, leftPupilWidth), 72},
        {"leftValidity", offsetof(EYETRACKERMSG, leftValidity), 88},
        {"fixationStart", offsetof(EYETRACKERMSG, fixationStart), 160},
        {"leftHasFixation", offsetof(EYETRACKERMSG, leftHasFixation), 168},
        {"valid", offsetof(EYETRACKERMSG, valid), 171},
        {"size", sizeof(EYETRACKERMSG), 176},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.field;
    // A zeroed record is not the same as a fresh one: both validities start at 4.
    const EYETRACKERMSG empty;
    EXPECT_EQ(empty.leftValidity, 4);
    EXPECT_EQ(empty.rightValidity, 4);
}

// The length is both input and output. A null buffer asks for the size needed, the closing zero
// included. A buffer that is too short is refused, but the size is still stored: with "replay" the
// length goes in as 3 and comes back as 7. Only a large enough buffer is written to.
TEST(EyeTrackerContractTest, TextResultsFollowTheTwoCallConvention)
{
    QLibrary library(pluginPath(QStringLiteral("vtreplay")));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    // The two functions are found by name and cast without any check of their signature, so the
    // types must match what the library exports.
    auto create = reinterpret_cast<CreateEyeTrackerFunction>(library.resolve("CreateEyeTracker"));
    auto destroy = reinterpret_cast<DestroyEyeTrackerFunction>(library.resolve("DestroyEyeTracker"));
    ASSERT_TRUE(create && destroy);
    IVTEyeTracker* tracker = nullptr;
    ASSERT_TRUE(create(&tracker));
    ASSERT_NE(tracker, nullptr);

    // With no length to read or fill in there is nothing the call could answer, so it fails even
    // as a size query.
    EXPECT_FALSE(tracker->name(nullptr, nullptr));
    std::size_t length = 0;
    EXPECT_TRUE(tracker->name(nullptr, &length));
    EXPECT_EQ(length, std::size_t(7)); // "replay" and its zero
    char shortBuffer[3] = {'x', 'x', 'x'};
    length = sizeof shortBuffer;
    EXPECT_FALSE(tracker->name(shortBuffer, &length));
    EXPECT_EQ(length, std::size_t(7));
    EXPECT_EQ(shortBuffer[0], 'x');
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // Gives exactly the size reported before, not the 16 bytes available, to show that a precise
    // fit is enough.
    length = 7;
    EXPECT_TRUE(tracker->name(buffer, &length));
    EXPECT_STREQ(buffer, "replay");

    // The refusals have to come from comparing addresses. This pointer leads to a gaze record, and
    // the last call below passes a tracker already destroyed, so a virtual call through either
    // would be undefined behaviour.
    EYETRACKERMSG foreign;
    EXPECT_FALSE(destroy(reinterpret_cast<IVTEyeTracker*>(&foreign)));
    EXPECT_FALSE(destroy(nullptr));
    EXPECT_TRUE(destroy(tracker));
    EXPECT_FALSE(destroy(tracker));
}

// Each row changes a copy of one base record and states whether the two still count as the same.
// Differing pupil sizes do not matter, while a change of monitor, fixation start or validity makes
// a new record.
TEST(EyeTrackerContractTest, RepeatsAreRecordsEqualButForTheirPupils)
{
    EYETRACKERMSG base;
    base.flags = 3;
    base.timestamp = 1000;
    base.gazeX = 512;
    base.leftPupilWidth = 3.25f;
    base.valid = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* change;
        void (*apply)(EYETRACKERMSG&);
        bool equal;
    } cases[] = {
        {"pupils", [](EYETRACKERMSG& r) { r.leftPupilWidth = 4.5f; r.rightPupilHeight = 1.0f; }, true},
        {"nothing", [](EYETRACKERMSG&) {}, true},
        {"monitor", [](EYETRACKERMSG& r) { r.monitor = 1; }, false},
        {"fixation start", [](EYETRACKERMSG& r) { r.fixationStart = 5; }, false},
        {"valid", [](EYETRACKERMSG& r) { r.valid = false; }, false},
    };
    for (const auto& c : cases) {
        EYETRACKERMSG other = base;
        c.apply(other);
        EXPECT_EQ(vortelan::sameGazeRecord(base, other), c.equal) << c.change;
    }
    // NaN is unequal to itself, so a record holding one does not even match itself. A comparison
    // of raw bytes would call the two equal.
    EYETRACKERMSG a = base;
    a.gazeY = nan;
    EXPECT_FALSE(vortelan::sameGazeRecord(a, a));
}

TEST(EyeTrackerHostTest, LookupFallsThroughTheFolderToTheSettings)
{
    QTemporaryDir emptyFolder;
    // The folder exists but holds nothing, so the answers below can only come from the settings.
    PluginLookup lookup(emptyFolder.path());
    const QString real = pluginPath(QStringLiteral("vtreplay"));
    // The folder lacks the file: the user's settings name it.
    lookup.set(QSettings::UserScope, QStringLiteral("vtreplay"), real);
    EXPECT_EQ(vortelan::findEyeTrackerPlugin(QStringLiteral("vtreplay")), real);
    // A list is tried in turn: its first entry names no file, its second does.
    lookup.set(QSettings::SystemScope, QStringLiteral("second"),
               QStringList({emptyFolder.filePath(QStringLiteral("missing.so")), real}));
    EXPECT_EQ(vortelan::findEyeTrackerPlugin(QStringLiteral("second")), real);
    // Nothing names a file: the last text read stands, and loading it fails.
    lookup.set(QSettings::UserScope, QStringLiteral("gone"), emptyFolder.filePath(QStringLiteral("gone.so")));
    // The path comes back although no file is there, unlike the name below, which no setting
    // mentions and which gives an empty text.
    EXPECT_EQ(vortelan::findEyeTrackerPlugin(QStringLiteral("gone")), emptyFolder.filePath(QStringLiteral("gone.so")));
    EXPECT_TRUE(vortelan::findEyeTrackerPlugin(QStringLiteral("nowhere")).isEmpty());
}

// The settings file is UTF-8 text: a plug-in path with a non-ASCII letter names its file. Read as
// Latin-1 it named "dir Ã©", where no file is.
TEST(EyeTrackerHostTest, ANonAsciiPluginPathInTheSettingsIsReadAsUtf8)
{
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    // The letter is spelled as its two UTF-8 bytes, so the name does not depend on the encoding of
    // this source file.
    const QString accented = folders.filePath(QString::fromUtf8("dir \xc3\xa9"));
    ASSERT_TRUE(QDir().mkpath(accented));
    const QString copy = QDir(accented).filePath(QStringLiteral("vtreplay.so"));
    ASSERT_TRUE(QFile::copy(pluginPath(QStringLiteral("vtreplay")), copy));
    // The folder has no accented.so at its top level, so the lookup must go on to the settings.
    PluginLookup lookup(folders.path());
    // In the file a backslash separates the levels of a key, so this line under [4] is the entry
    // 4/EyeTrackers/accented. The bytes are written directly because QSettings would choose its
    // own spelling for the letter.
    lookup.writeUserFile("[4]\nEyeTrackers\\accented=" + copy.toUtf8() + "\n");
    EXPECT_EQ(vortelan::findEyeTrackerPlugin(QStringLiteral("accented")), copy);
}

TEST(EyeTrackerHostTest, AScriptNameNeverBecomesAPath)
{
    PluginLookup lookup(kPluginFolder);
    // Shows that the folder works, so the refusals below are due to the names themselves.
    EXPECT_EQ(vortelan::findEyeTrackerPlugin(QStringLiteral("vtreplay")), pluginPath(QStringLiteral("vtreplay")));
    // The second name is the telling one: with the suffix added it is the full path of a file that
    // exists, and QDir::filePath returns an absolute name unchanged. Without a check on the name
    // it would be found and loaded.
    for (const QString& name : {QStringLiteral("../x"), QString(kPluginFolder + QStringLiteral("/vtreplay")),
                                QStringLiteral("vt replay"), QString(65, QLatin1Char('a')), QString()}) {
        EXPECT_TRUE(vortelan::findEyeTrackerPlugin(name).isEmpty()) << name.toStdString();
        EyeTrackerHost host(nullptr);
        EXPECT_FALSE(host.load(name));
        // The name is quoted as the script gave it, so the empty one yields a pair of quotes with
        // nothing between them.
        EXPECT_EQ(host.lastError(), QStringLiteral("Unable to find eye tracker plugin '%1'!").arg(name));
    }
}

// Covers two stages of a load that can fail after the file was found: resolving an entry point and
// handing the host to the tracker.
TEST(EyeTrackerHostTest, ALibraryThatCannotServeIsRefused)
{
    PluginLookup lookup(kPluginFolder);
    const struct
    {
        const char* name;
        const char* error;
    } cases[] = {
        {"vtreplaynodestroy", "Failed to resove DestroyEyeTracker from vtreplaynodestroy!"},
        {"vtreplaynohost", "Failed to set eye tracker host from vtreplaynohost!"},
    };
    for (const auto& c : cases) {
        EyeTrackerHost host(nullptr);
        EXPECT_FALSE(host.load(QString::fromLatin1(c.name)));
        EXPECT_EQ(host.lastError(), QString::fromLatin1(c.error));
    }
}

// A failed load may leave its library in memory. The next load has to release it first, or the
// refused library would stay loaded beside the new one.
TEST(EyeTrackerHostTest, ALoadAfterAFailureUnloadsFirst)
{
    PluginLookup lookup(kPluginFolder);
    EyeTrackerHost host(nullptr);
    EXPECT_FALSE(host.load(QStringLiteral("vtreplaynohost")));
    // Asks through a new object that never loaded the file, so the answer relies on QLibrary
    // sharing the loaded state between objects for the same file.
    EXPECT_TRUE(QLibrary(pluginPath(QStringLiteral("vtreplaynohost"))).isLoaded());
    ASSERT_TRUE(host.load(QStringLiteral("vtreplay")));
    EXPECT_TRUE(host.lastError().isEmpty());
    EXPECT_NE(host.tracker(), nullptr);
    EXPECT_FALSE(QLibrary(pluginPath(QStringLiteral("vtreplaynohost"))).isLoaded());
    host.unload();
    EXPECT_EQ(host.tracker(), nullptr);
    EXPECT_FALSE(host.hasLibrary());
}

TEST(EyeTrackerHostTest, BuiltInNamesComeFromTheWorkbenchLoader)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(pluginPath(QStringLiteral("vtreplay")), folder.filePath(QStringLiteral("TOBII.so"))));
    PluginLookup lookup(folder.path());
    // Static so that the callback below can name it without capturing anything.
    static EyeTrackerBuiltinLoader loader;
    const auto previous = vortelan::RuntimeHost::builtinEyeTrackerLoaderCallback;
    vortelan::RuntimeHost::builtinEyeTrackerLoaderCallback = [] { return static_cast<vortelan::VTEyeTrackerBuiltinLoader*>(&loader); };

    // Without a Tobii backend "TOBII" is no built-in name and is looked up as a file.
    EXPECT_FALSE(loader.isBuiltIn(QStringLiteral("TOBII")));
    EyeTrackerHost host(nullptr);
    EXPECT_TRUE(host.load(QStringLiteral("TOBII"))) << host.lastError().toStdString();
    EXPECT_TRUE(host.hasLibrary());
    host.unload();

    // "srresearch" is built in whatever the case, and its library is always built.
    EXPECT_TRUE(loader.isBuiltIn(QStringLiteral("SRResearch")));
    // Takes the same host again after its unload, now for a name that has no file in the lookup
    // folder, so the library must come from the built-in loader.
    ASSERT_TRUE(host.load(QStringLiteral("srresearch"))) << host.lastError().toStdString();
    ASSERT_NE(host.tracker(), nullptr);
    char name[64] = {};
    std::size_t length = sizeof name;
    EXPECT_TRUE(host.tracker()->name(name, &length));
    EXPECT_STREQ(name, "SRResearchEyeTracker");
    EXPECT_FALSE(host.tracker()->deliversGazeData());
    host.unload();

    // The callback belongs to the whole process; left in place, it would also serve the tests that
    // run later.
    vortelan::RuntimeHost::builtinEyeTrackerLoaderCallback = previous;
}

TEST(EyeTrackerHostTest, PostEventQueuesACopyAndFreesItWhenTheQueueIsClosed)
{
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // The queue is shared by the process, and a message left by an earlier test would be taken
    // before the one posted here.
    queue.clear();
    EyeTrackerHost host(nullptr);
    EYETRACKERMSG record;
    record.timestamp = 77;
    record.gazeX = 512;

    EXPECT_EQ(host.postEvent(&record), 1);
    record.gazeX = 0; // the caller may reuse its record at once
    std::optional<platform::QueuedMessage> taken = queue.takeFirst();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->message, std::uint32_t(vortelan::WM_EYETRACKER_SAMPLE));
    const EYETRACKERMSG* copy = taken->payloadAs<EYETRACKERMSG>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->timestamp, 77);
    EXPECT_EQ(copy->gazeX, 512);
    taken.reset();

    // A copy that the closed queue refuses has no other owner, so the host must free it. If it did
    // not, the count below would be one higher.
    const int live = platform::MessagePayload::liveCount();
    queue.close();
    EXPECT_EQ(host.postEvent(&record), 0);
    queue.reopen();
    EXPECT_EQ(platform::MessagePayload::liveCount(), live);
    // The queue is open again at this point, so the 0 is due to the null record and not to a
    // closed queue.
    EXPECT_EQ(host.postEvent(nullptr), 0);
}

} // namespace
