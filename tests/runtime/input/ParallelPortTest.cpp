// The parallel port and the port stimulus on a simulated port: which register each write reaches,
// masks and simulated reads, and what a machine without ppdev says.
#include "runtime/script/BuildTestSupport.h"

#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/Port.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Item.h"

#include "support/MessageRecorder.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vortelan::ParallelPort;
using vortelan::Port;

// The simulated ports and the shared ParallelPort instance are global, so each test closes the
// instance and resets the ports both before and after it runs.
class SimulatedLpt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::simulateParallelPorts({1});
        platform::resetSimulatedParallelPorts();
        ParallelPort::instance()->close();
    }
    void TearDown() override
    {
        // Closed first, while the simulated port it may hold still exists.
        ParallelPort::instance()->close();
        platform::resetSimulatedParallelPorts();
        platform::simulateParallelPorts({});
        // Undoes the proc root that the test without a driver sets, so later tests do not inherit
        // it.
        platform::setProcRoot(QString());
    }

    // The writes the simulated port saw, in order.
    static QStringList writes()
    {
        // Keeps only the log lines that start with "write", so other entries for port 1 do not
        // disturb the exact comparisons.
        QStringList found;
        for (const QString& line : platform::simulatedParallelPort(1).log) {
            if (line.startsWith(QLatin1String("write")))
                found << line;
        }
        return found;
    }

    ScriptFolder folder;
};

TEST_F(SimulatedLpt, ItemsAreBitStringsOrNumbersAndGoToTheDataRegister)
{
    // Both notations name the same bytes, with the leftmost digit as the highest bit: "00000001"
    // is 1 and "10000000" is 128, or 0x80. They must therefore lead to identical writes.
    for (const char* items : {"(\"00000001\", \"10000000\")", "(1, 128)"}) {
        SCOPED_TRACE(items);
        platform::resetSimulatedParallelPorts();
        Build build(folder.write(QStringLiteral("p.vtx"), QByteArray("<port p>\n/port = lpt1\n/items = ") + items
                                                               + "\n/select = sequence\n/erase = true(0)\n</port>\n"));
        ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
        auto* port = dynamic_cast<Port*>(build.script->elementLookup.value(QStringLiteral("port.p")));
        ASSERT_NE(port, nullptr);
        for (int i = 0; i < 2; ++i) {
            // Each preparation belongs to a trial of its own.
            ++build.script->trialNumber;
            ASSERT_TRUE(port->prepare());
            ASSERT_TRUE(port->present());
            ASSERT_TRUE(port->erase());
            port->release();
        }
        // Each trial adds three writes: the control register, the item, and the 0 that the erase
        // setting asks for.
        EXPECT_EQ(writes(), (QStringList{QStringLiteral("write control 0x00"), QStringLiteral("write data 0x01"),
                                         QStringLiteral("write data 0x00"), QStringLiteral("write control 0x00"),
                                         QStringLiteral("write data 0x80"), QStringLiteral("write data 0x00")}));
    }
}

TEST_F(SimulatedLpt, SubportsChooseTheRegister)
{
    const struct
    {
        const char* subport;
        QStringList expected;
    } cases[] = {
        {"status", {}},
        {"control", {QStringLiteral("write control 0x05")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subport);
        platform::resetSimulatedParallelPorts();
        Build build(folder.write(QStringLiteral("s.vtx"), QByteArray("<port p>\n/port = lpt1\n/subport = ") + c.subport
                                                               + "\n/items = (5)\n</port>\n"));
        ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
        auto* port = dynamic_cast<Port*>(build.script->elementLookup.value(QStringLiteral("port.p")));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->prepare());
        EXPECT_TRUE(port->present());
        EXPECT_EQ(writes(), c.expected);
    }
}

TEST_F(SimulatedLpt, AnItemThatIsNoByteFailsItsPreparation)
{
    // Parallel and serial ports take a byte; the eye tracker's marker takes the whole value. A number
    // of the element's own list past a byte is refused at load; an item that became one since (or a
    // bit pattern that is none) fails the preparation.
    enum Outcome { Prepared, Unprepared, Refused };
    // The limit depends on the kind of port: 256 is already too much for a parallel port, while
    // the eye tracker accepts even the largest 32-bit signed value. The malformed bit pattern
    // passes the load and fails only at preparation.
    const struct {
        const char* port;
        const char* items;
        Outcome outcome;
    } cases[] = {{"lpt1", "(\"0000000x\")", Unprepared}, {"lpt1", "(300)", Refused}, {"lptdata1", "(256)", Refused},
                 {"com8", "(300)", Refused}, {"eyetracker", "(300)", Prepared}, {"eyetracker", "(2147483647)", Prepared}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.items);
        Build build(folder.write(QStringLiteral("bad.vtx"), QByteArray("<port p>\n/port = ") + c.port + "\n/items = "
                                                                 + c.items + "\n</port>\n"));
        // Strips the parentheses and quotes to get the item as messages show it: "(300)" has 5
        // characters, so mid(1, 3) leaves 300.
        const QString shown = QString::fromLatin1(c.items).mid(1, int(qstrlen(c.items)) - 2).remove(QLatin1Char('"'));
        if (c.outcome == Refused) {
            EXPECT_FALSE(build.result);
            // Only error lines are compared, and there must be exactly one; other build output is
            // ignored.
            EXPECT_EQ(build.lines.filter(QRegularExpression(QStringLiteral("^ScriptError\t"))),
                      QStringList{QStringLiteral("ScriptError\tport.p\titems\t'%1' is not a valid setting. "
                                                 "The values of port 'p' are from 0 to 255.").arg(shown)});
            continue;
        }
        ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
        auto* port = dynamic_cast<Port*>(build.script->elementLookup.value(QStringLiteral("port.p")));
        ASSERT_NE(port, nullptr);
        // Created after the build, so it records only what the preparation reports.
        testsupport::MessageRecorder recorder;
        EXPECT_EQ(port->prepare(), c.outcome == Prepared);
        if (c.outcome == Prepared) {
            EXPECT_EQ(port->itemValue, shown.toLongLong());
            EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("'%1' is not a valid setting.").arg(shown)});
        }
    }

    Build build(folder.write(QStringLiteral("changed.vtx"), "<port p>\n/port = lpt1\n/items = (7)\n</port>\n"));
    ASSERT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    auto* port = dynamic_cast<Port*>(build.script->elementLookup.value(QStringLiteral("port.p")));
    ASSERT_NE(port, nullptr);
    ASSERT_NE(port->items(), nullptr);
    // The value 7 passes the check at load, and replacing it afterwards goes around that check.
    // Only the preparation can then catch the 300.
    port->items()->setItem(0, QStringLiteral("300"));
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(port->prepare());
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("'300' is not a valid setting.")});
}

TEST_F(SimulatedLpt, ReadsAddTheMaskAndTheResponderNeedsNoDriver)
{
    ParallelPort parallel;
    parallel.registerPort(1, true);
    platform::setSimulatedParallelInput(1, 1, 0x78);
    std::uint8_t value = 0;
    ASSERT_TRUE(parallel.read(1, value, 1, 0x07));
    // The input 0x78 and the mask 0x07 have no bits in common, so together they give 0x7F.
    EXPECT_EQ(value, 0x7F);

    // The data lines turn into inputs in byte mode.
    platform::resetSimulatedParallelPorts();
    ASSERT_TRUE(parallel.enableDataInput(1));
    // The order matters as well as the values: the ecr write must come before the control write.
    EXPECT_EQ(writes(), (QStringList{QStringLiteral("write ecr 0x34"), QStringLiteral("write control 0xa0")}));

    // With no simulated port left, the reads below can only be answered by the byte set for the
    // responder.
    platform::simulateParallelPorts({});
    ParallelPort none;
    vortelan::Script script;
    // The script is not passed to the port, yet its run mode must be set before the reads for the
    // simulated byte to count.
    script.monkeyMode = vortelan::Script::RunModeMonkey;
    none.setSimulatedByte(0x30);
    ASSERT_TRUE(none.read(4, value, 1, 0x01));
    // 0x30 from the responder together with the mask 0x01 gives 0x31.
    EXPECT_EQ(value, 0x31);
    // The answer was one press: the next read finds the lines released.
    ASSERT_TRUE(none.read(4, value, 1, 0x01));
    // The simulated byte is used up by one read, so only the mask remains.
    EXPECT_EQ(value, 0x01);
}

// A signal port's failed write leaves its reason for the port element, which reports the failed signal
// once; the port itself warns only that its driver is missing.
TEST_F(SimulatedLpt, WithoutPpdevASignalPortWarnsOnceAndKeepsTheReason)
{
    QTemporaryDir proc;
    // An empty folder stands in for the proc tree, so no parallel port can be found there whatever
    // the machine has.
    platform::setProcRoot(proc.path());
    platform::useRealParallelPorts();
    ParallelPort parallel;
    // The false marks a port that is only written to, which keeps a missing driver at the level of
    // a warning.
    parallel.registerPort(1, false);
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(parallel.write(1, 0x01, 0));
    EXPECT_FALSE(parallel.write(1, 0x00, 0));
    const QStringList texts = recorder.texts();
    // Two failed writes but one message: the second failure must not repeat the warning.
    ASSERT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.at(0), QStringLiteral("Failed to load parallel port driver: No such device"));
    EXPECT_EQ(recorder.messages().at(0).type(), vortelan::DiagnosticMessage::ScriptWarning);
    // The kept reason concerns the port's address and differs from the warning about the driver,
    // so a caller has to ask for it through lastError.
    EXPECT_EQ(parallel.lastError(), QStringLiteral("Unable to obtain the address for parallel port 1."));

    // A port read by input makes both execution errors.
    ParallelPort input;
    input.registerPort(1, true);
    testsupport::MessageRecorder errors;
    EXPECT_FALSE(input.canRead(1));
    // Checked before the loop, which would otherwise pass without testing anything if no message
    // had been recorded.
    ASSERT_FALSE(errors.messages().empty());
    for (const auto& message : errors.messages())
        EXPECT_EQ(message.type(), vortelan::DiagnosticMessage::ExecutionError);
}

} // namespace
