// The EyeLink layer: without a simulation every call fails as on a machine without the vendor's
// libraries; the simulated tracker keeps a transcript of the data file, copies it on receive, logs
// each call and fails the calls the simulation file names.
#include "platform/eyetracking/eyelink/EyeLink.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace eyelink = platform::eyelink;

// Selects the simulation for one test through the environment variable and undoes it at the end of
// the scope. Create it before the first EyeLink call of a test, since that call's outcome depends
// on the setting.
class EyeLinkSimulationScope
{
public:
    explicit EyeLinkSimulationScope(const QByteArray& value) : m_previous(qgetenv("VORTELAN_EYELINK_SIMULATION"))
    {
        // Null and empty differ here: QByteArray() removes the variable, while an empty but
        // non-null value would set it to nothing.
        if (value.isNull())
            qunsetenv("VORTELAN_EYELINK_SIMULATION");
        else
            qputenv("VORTELAN_EYELINK_SIMULATION", value);
    }
    ~EyeLinkSimulationScope()
    {
        // The library is closed before the variable changes back, so that a simulation opened
        // within the scope does not stay open for the next test.
        eyelink::closeLibrary();
        qputenv("VORTELAN_EYELINK_SIMULATION", m_previous);
    }

private:
    QByteArray m_previous;
};

TEST(EyeLinkTest, WithoutASimulationEveryCallFails)
{
    EyeLinkSimulationScope scope{QByteArray()};
    char version[40] = {};
    eyelink::FloatSample sample;
    // The calls run while this array is being initialised, from top to bottom, so the scope above
    // must already exist. The loop afterwards only compares the stored results.
    const struct
    {
        const char* call;
        std::int16_t result;
    } cases[] = {
        {"open_eyelink_connection", eyelink::open_eyelink_connection(0)},
        {"eyelink_send_command", eyelink::eyelink_send_command("pupil_size_diameter = YES")},
        {"trackerVersion", eyelink::trackerVersion(version)},
        {"open_data_file", eyelink::open_data_file("AB")},
        {"newestFloatSample", eyelink::newestFloatSample(&sample)},
        {"do_tracker_setup", eyelink::do_tracker_setup()},
        {"init_expt_graphics", eyelink::init_expt_graphics(nullptr, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, -1) << c.call;
    EXPECT_STREQ(eyelink::errorText(-1, "open_eyelink_connection"), "EyeLink library is not available on this system.");
}

TEST(EyeLinkTest, TheDataFileIsATranscriptThatReceiveCopies)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sim.ini"));
    const QString log = dir.filePath(QStringLiteral("calls.log"));
    // A failure entry reads call, result, then an optional argument. With "BAD" given, only that
    // message returns -5 and other messages still succeed.
    testsupport::writeFile(ini, QStringLiteral("[log]\nfile = %1\n[failures]\nfail = eyelink_send_message -5 BAD\n").arg(log).toUtf8());
    EyeLinkSimulationScope scope(ini.toUtf8());

    ASSERT_EQ(eyelink::open_eyelink_connection(0), 0);
    ASSERT_EQ(eyelink::open_data_file("SUBJ"), 0);
    // The preamble command adds a line to the data file itself: its text comes back below as the
    // "**" line.
    EXPECT_EQ(eyelink::eyelink_send_command("add_file_preamble_text 'RECORDED BY me'"), 0);
    EXPECT_EQ(eyelink::eyelink_send_message("TRIALID t.1"), 0);
    EXPECT_EQ(eyelink::eyelink_send_message("BAD"), -5);
    EXPECT_EQ(eyelink::close_data_file(), 0);
    // With 1 as the last argument the path is taken as a folder, and the copy appears in it as
    // SUBJ.edf. The results 0, -110 and -111 are the ones that do not count as a transfer.
    const std::int16_t received = eyelink::receive_data_file("SUBJ", dir.path().toUtf8().constData(), 1);
    EXPECT_TRUE(received != 0 && received != -110 && received != -111) << received;

    const QStringList lines = QString::fromUtf8(testsupport::readFile(dir.filePath(QStringLiteral("SUBJ.edf")))).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("SIMULATED EYELINK DATA FILE - NOT EDF"));
    EXPECT_EQ(lines.at(1), QStringLiteral("** 'RECORDED BY me'"));
    // Only the start and the end of the message line are compared, which leaves what stands
    // between them open.
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("MSG\t"))) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(" TRIALID t.1"))) << lines.at(2).toStdString();
    // A message that was refused must leave no trace in the transcript, although the call log does
    // record it.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("BAD")));

    const QStringList calls = QString::fromUtf8(testsupport::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The log keeps the order of the calls and writes each one with its arguments and its result.
    EXPECT_EQ(calls.mid(0, 3), QStringList({"open_eyelink_connection(0) = 0", "open_data_file(\"SUBJ\") = 0",
                                            "eyelink_send_command(\"add_file_preamble_text 'RECORDED BY me'\") = 0"}));
    EXPECT_TRUE(calls.contains(QStringLiteral("eyelink_send_message(\"BAD\") = -5")));
}

TEST(EyeLinkTest, AFailedReceiveLeavesNoFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sim.ini"));
    // Without an argument after the code, the entry applies to the call whatever it is given.
    testsupport::writeFile(ini, "[failures]\nfail = receive_data_file -110\n");
    EyeLinkSimulationScope scope(ini.toUtf8());
    // The file opens without trouble, so the missing copy can only come from the failed receive.
    ASSERT_EQ(eyelink::open_data_file("SUBJ"), 0);
    EXPECT_EQ(eyelink::receive_data_file("SUBJ", dir.path().toUtf8().constData(), 1), -110);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("SUBJ.edf"))));
}

} // namespace
