// The SR Research plug-in's trial, stimulus and response messages, its attribute checks, the frame-rate
// list and the end of a session: what reaches the simulated tracker and what the user is told.
#include "EyeLinkPluginFixture.h"

namespace {

using eyelinktest::EyeLinkPluginTest;

// Plays sessions through the plug-in: start() creates the tracker and the plug-in, connect() opens
// the link, activate() and deactivate() enclose a trial, and disconnect() fetches the data and
// closes the library. What was sent is read from the call log, where messagesSent() and
// commandsSent() list just the calls that returned 0. What the user was told is read from the
// recording host, whose takeMessages() does not empty its list, so tests clear it or skip older
// entries.
TEST_F(EyeLinkPluginTest, TrialMessagesCarryTheShortTrialIdAndOnlyTheirOwnResult)
{
    start("[tracker]\nsampling_rate = 500\n");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "averyverylongtrialname", 3));
    ASSERT_TRUE(plugin->response("57", true));
    ASSERT_TRUE(plugin->deactivate());
    // The next trial has no response: it reports none, not the previous one's.
    ASSERT_TRUE(plugin->activate("b", "tr", 4));
    ASSERT_TRUE(plugin->deactivate());
    // A non-numeric response is no result either.
    ASSERT_TRUE(plugin->activate("b", "tr", 5));
    ASSERT_TRUE(plugin->response("abc", false));
    ASSERT_TRUE(plugin->deactivate());

    // The id keeps the last ten characters of the trial name and adds the number, so
    // "averyverylongtrialname" and 3 become "gtrialname.3". The TRIAL_VAR message still carries
    // the full name.
    EXPECT_TRUE(commandsSent().contains(QStringLiteral("record_status_message 'TRIALID: gtrialname.3'")));
    const QStringList messages = messagesSent();
    // The first trial sends nine messages; the tenth belongs to the second and shows that nothing
    // came between them.
    EXPECT_EQ(messages.mid(0, 10),
              QStringList({"TRIALID gtrialname.3", "SYNCTIME RESPONSE", "!V TRIAL_VAR Response 57",
                           "!V TRIAL_VAR ResponseCorrect 1", "!V TRIAL_VAR Block b",
                           "!V TRIAL_VAR Trial averyverylongtrialname", "!V TRIAL_VAR TrialNumber 3", "TRIAL RESULT 57",
                           "TRIAL OK", "TRIALID tr.4"}));
    // Searches the messages of the three trials together, so a result carried over or made from
    // "abc" would show up as a second entry.
    EXPECT_EQ(messages.filter(QStringLiteral("TRIAL RESULT")), QStringList({"TRIAL RESULT 57"}));
}

// The rectangle is given by its edges, 10 20 110 70. The interest area repeats them, but the image
// message needs a size: 110 - 10 = 100 and 70 - 20 = 50. The second onset sends no image message,
// yet its area still gets the next number, 2.
TEST_F(EyeLinkPluginTest, PicturesAreLoadedBeforeTheirInterestAreaAndMarkersStampLaterRecords)
{
    start("");
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "tr", 1));
    ASSERT_TRUE(plugin->stimulusOnset("picture.p", "face.png", 10, 20, 110, 70));
    ASSERT_TRUE(plugin->stimulusOnset("Picture.p", "face.png", 10, 20, 110, 70));
    ASSERT_TRUE(plugin->setMarker(7));
    // Records arrive from the running tracker at their own pace, and those posted before the
    // marker was set do not carry it, so the test polls until one does.
    ASSERT_TRUE(waitFor([this] {
        for (const auto& posted : host.takeRecords()) {
            if (posted.record.marker == 7)
                return true;
        }
        return false;
    }));
    ASSERT_TRUE(plugin->deactivate());

    const QStringList messages = messagesSent();
    const int trial = int(messages.indexOf(QStringLiteral("TRIALID tr.1")));
    ASSERT_GE(trial, 0);
    EXPECT_EQ(messages.mid(trial + 1, 7),
              QStringList({"SYNCTIME 0", "!V IMGLOAD TOP_LEFT /../face.png 10 20 100 50", "!V IAREA RECTANGLE 1 10 20 110 70 picture.p",
                           "SYNCTIME 0", "!V IAREA RECTANGLE 2 10 20 110 70 Picture.p", "VTMARKER 7", "SYNCTIME 0"}));
}

// The fraction is cut off before the range of 10 to 500 is checked. So 500.9 becomes 500 and
// passes, while 9.9 becomes 9 and is refused, though rounding would have let it in. Text that is
// no number gets the same message as a value out of range.
TEST_F(EyeLinkPluginTest, SaccadeThresholdsAreCheckedAfterTruncation)
{
    start("");
    const struct
    {
        const char* value;
        const char* kept; // null: refused
    } cases[] = {{"9.9", nullptr}, {"500.9", "500"}, {"501", nullptr}, {"12.7", "12"}, {"fast", nullptr}};
    for (const auto& c : cases) {
        host.messages.clear();
        EXPECT_EQ(plugin->setAttributeValue("saccadethreshold", c.value), c.kept != nullptr) << c.value;
        if (c.kept) {
            char text[16] = {};
            std::size_t length = sizeof text;
            ASSERT_TRUE(plugin->propertyValue("saccadethreshold", text, &length));
            EXPECT_STREQ(text, c.kept);
        } else {
            EXPECT_EQ(host.takeMessages(),
                      QStringList({"5 Saccade threshold value out of range. Please specify a value between 10 and 500 "
                                   "[function setAttributeValue]"}))
                << c.value;
        }
    }
    EXPECT_FALSE(plugin->setPropertyValue("model", "x"));
    char text[16] = {};
    std::size_t length = sizeof text;
    EXPECT_FALSE(plugin->propertyValue("colour", text, &length));
    // Skips the first message, which the last case of the loop, "fast", left in the list.
    EXPECT_EQ(host.takeMessages().mid(1),
              QStringList({"5 Invalid property name for EyeLink eyetracker. [function setPropertyValue]",
                           "5 Invalid Property Value [function propertyValue]"}));
}

// An entry that is no number stays in the list as 0, so the count and the positions still match
// what the tracker sent, and the user is warned.
TEST_F(EyeLinkPluginTest, FrameRatesAreReadOnceAndANonNumericOneCountsAsZero)
{
    start("[tracker]\nmode_list = 250 500 abc\n");
    int count = 0;
    const float* rates = plugin->frameRates(&count);
    ASSERT_NE(rates, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<float>(rates, rates + count), std::vector<float>({250.0f, 500.0f, 0.0f}));
    EXPECT_EQ(host.takeMessages(), QStringList({"3 The eye tracker returend a non-numeric frame rate 'abc'."}));
    plugin->frameRates(&count);
    // Two calls to frameRates but one request in the log: the second call was answered from the
    // stored list.
    EXPECT_EQ(texts(QStringLiteral("eyelink_read_request")), QStringList({"read_mode_list"}));
}

// The end of a session: the data file is fetched only after a recording, and also after a trial whose
// closing messages failed; a failed transfer is reported and leaves no file.
TEST_F(EyeLinkPluginTest, DisconnectFetchesTheDataFileOnlyAfterARecording)
{
    // Recording and receiving are separate columns because a fetch can be tried and fail. The
    // report keeps %1 open for the folder, which is known only once the case has started.
    const struct
    {
        const char* name;
        QByteArray simulation;
        bool record;
        bool received;
        QString report;
    } cases[] = {
        {"no trial", "", false, false, QString()},
        {"failed closing message", "[failures]\nfail = eyelink_send_message -1 TRIAL OK\n", true, true, QString()},
        {"failed transfer", "[failures]\nfail = receive_data_file -110\n", true, false,
         QStringLiteral("5 Error -110: Unable to transfer data file 'ABCDEFGH' from EyeLink to presentation computer "
                        "location %1/eyetracker. [function receive_data_file]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        start(c.simulation, QStringLiteral("ABCDEFGHIJKL"), QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        ASSERT_TRUE(plugin->connect());
        if (c.record) {
            ASSERT_TRUE(plugin->activate("b", "tr", 1));
            // Only the case whose simulation rejects "TRIAL OK" makes deactivate() fail. The
            // recording has still taken place, so its data must be fetched all the same.
            EXPECT_EQ(plugin->deactivate(), c.simulation.contains("TRIAL OK") ? false : true);
        }
        plugin->disconnect();
        EXPECT_TRUE(hasCall(QStringLiteral("close_data_file()")));
        EXPECT_EQ(hasCall(QStringLiteral("receive_data_file(")), c.record);
        // The file is named after the first eight characters of the subject, so "ABCDEFGHIJKL"
        // gives ABCDEFGH.edf.
        EXPECT_EQ(QFile::exists(folder.filePath(QStringLiteral("eyetracker/ABCDEFGH.edf"))), c.received);
        EXPECT_TRUE(hasCall(QStringLiteral("closeLibrary()")));
        if (!c.report.isEmpty()) {
            EXPECT_TRUE(host.takeMessages().contains(c.report.arg(QDir::cleanPath(folder.path()))));
        }
        if (c.received) {
            EXPECT_TRUE(host.takeMessages().contains(
                QStringLiteral("4 Eyetracker data saved to '%1/eyetracker/ABCDEFGH.edf'.").arg(QDir::cleanPath(folder.path()))));
        }
    }
}

} // namespace
