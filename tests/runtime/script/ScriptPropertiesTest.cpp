/*
 * Evaluates expressions on the script's properties and functions in a BuiltinWorld and compares
 * the results with the fields of the Script behind it. Values go both ways: a test sets a field
 * and reads it by expression, or assigns by expression and looks at the field. A test that counts
 * messages clears the world's recorder just before the evaluation it is about. Worlds are not
 * shared between tests, but the debug callback and the variables it writes outlive them, so the
 * test that uses these resets or restores them itself.
 */
#include "runtime/expressions/BuiltinTestSupport.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

} // namespace

// The code reads -1 until something sets it. The assignment is checked both in groupCode and by
// reading the property again, so a setter and a getter that used different storage would fail
// here.
TEST(script_properties, GroupAssignmentCode)
{
    BuiltinWorld world;
    EXPECT_EQ(world.evaluate(QStringLiteral("script.groupassignmentcode")).intValue(), -1);
    world.evaluate(QStringLiteral("script.groupassignmentcode = 7"));
    EXPECT_EQ(world.script->groupCode, 7);
    EXPECT_EQ(world.evaluate(QStringLiteral("script.groupassignmentcode")).intValue(), 7);
}

TEST(script_properties, RunPositionAndIdentity)
{
    BuiltinWorld world;
    world.script->createBuiltInElements();
    world.script->subjectId = QStringLiteral("s01");
    world.script->groupId = QStringLiteral("2");
    world.script->scriptFileName = QStringLiteral("task.vtx");
    world.script->scriptPath = QStringLiteral("/e/task.vtx");

    // Outside any trial, and in the hidden ones, the run position is an empty text.
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currenttrial")).toString(), QString());
    world.script->currentTrial = defaultTrial;
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currenttrial")).toString(), QString());
    // The two texts differ so that the check can tell them apart: currenttrial gives the second,
    // "First trial", and not "t1".
    auto* trial = new PlaceholderElement(QStringLiteral("t1"), QStringLiteral("First trial"), ElementType::trial);
    world.script->currentTrial = trial;
    // Trial and block number differ, so a property that read the wrong one would show. Both
    // currenttrialnumber and trialcount are expected to follow trialNumber.
    world.script->trialNumber = 4;
    world.script->blockNumber = 2;
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currenttrial")).toString(), QStringLiteral("First trial"));
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currenttrialnumber")).intValue(), 4);
    EXPECT_EQ(world.evaluate(QStringLiteral("script.trialcount")).intValue(), 4);
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currentblocknumber")).intValue(), 2);

    EXPECT_EQ(world.evaluate(QStringLiteral("script.subjectid")).toString(), QStringLiteral("s01"));
    // toText() puts quotes around a text, which shows that the group id stays a text although it
    // looks like a number.
    EXPECT_EQ(world.evaluate(QStringLiteral("script.groupid")).toText(), QStringLiteral("\"2\""));
    EXPECT_EQ(world.evaluate(QStringLiteral("script.filename")).toString(), QStringLiteral("task.vtx"));
    EXPECT_EQ(world.evaluate(QStringLiteral("script.fullpath")).toString(), QStringLiteral("/e/task.vtx"));
    EXPECT_EQ(world.evaluate(QStringLiteral("script.applicationmode")).toString(), QStringLiteral("desktop"));
    EXPECT_EQ(world.evaluate(QStringLiteral("script.starttime")).toString(), world.script->startTime);
    // The clock moves from run to run, so only the length of the text can be fixed.
    EXPECT_EQ(world.evaluate(QStringLiteral("script.currenttime")).toString().size(), 8);

    // Read-only properties refuse assignment when the expression is compiled.
    bool ok = true;
    world.evaluate(QStringLiteral("script.subjectid = 3"), &ok);
    EXPECT_FALSE(ok);
    world.script->currentTrial = nullptr;
}

TEST(script_properties, DebugTrace)
{
    BuiltinWorld world;
    bool ok = true;
    world.recorder.clear();
    // With two arguments the call fails as a whole: no trace is posted, only the error about the
    // argument count.
    world.evaluate(QStringLiteral("script.debugtrace(\"a\", \"b\")"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(world.recorder.textsOfType(DiagnosticMessage::DebugTrace).isEmpty());
    EXPECT_TRUE(world.recorder.texts().contains(QStringLiteral(
        "Error evaluating 'script.debugtrace(\"a\", \"b\")': Expression contains the wrong number of arguments "
        "in a function call.")));

    world.recorder.clear();
    // The text is expanded before it is posted, so "x <% 1+1 %>" arrives as "x 2". The call itself
    // returns 0.
    const ExpressionValue result = world.evaluate(QStringLiteral("script.debugtrace(\"x <% 1+1 %>\")"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(result.intValue(), 0);
    const std::vector<DiagnosticMessage> messages = world.recorder.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().type(), int(DiagnosticMessage::DebugTrace));
    EXPECT_EQ(messages.front().text(), QStringLiteral("x 2"));
    EXPECT_EQ(messages.front().elementType(), int(ElementType::script));
    EXPECT_EQ(messages.front().elementName(), QString());
    EXPECT_EQ(messages.front().attributeName(), QString());

    // An inserted value is never expanded again.
    world.recorder.clear();
    world.script->subjectId = QStringLiteral("<% 1+1 %>");
    // The second tag shows that expansion goes on behind the inserted text: the result is "id <%
    // 1+1 %>, 3", neither "id 2, 3" nor a text with its last tag left standing.
    world.evaluate(QStringLiteral("script.debugtrace(\"id <% script.subjectid %>, <% 3 %>\")"), &ok);
    EXPECT_EQ(world.recorder.textsOfType(DiagnosticMessage::DebugTrace), QStringList{QStringLiteral("id <% 1+1 %>, 3")});
}

namespace {
// recordDebugCall is a plain function, so it leaves what it saw in these variables for the test to
// read after the evaluation.
int s_propertyDebugCalls = 0;
bool s_openDuringCall = false;
Script* s_debugScript = nullptr;
// The open flag has to be sampled during the call, because it is expected to be false again once
// the evaluation returns.
void recordDebugCall(vortelan::RunWindow*, Script* script)
{
    ++s_propertyDebugCalls;
    s_openDuringCall = Property::isDebugWindowOpen();
    s_debugScript = script;
}
} // namespace

TEST(script_properties, DebugBreakOpensTheHostsDebugWindow)
{
    BuiltinWorld world;
    // The callback is shared by the whole process. The old one is put back at the end, and the
    // checks between are EXPECTs, which carry on after a failure and so let that line be reached.
    const vortelan::DebugCallback previous = vortelan::RuntimeHost::debugCallback;
    vortelan::RuntimeHost::debugCallback = &recordDebugCall;
    s_propertyDebugCalls = 0;
    bool ok = false;
    EXPECT_EQ(world.evaluate(QStringLiteral("script.debugbreak()"), &ok).intValue(), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s_propertyDebugCalls, 1);
    EXPECT_TRUE(s_openDuringCall) << "values cannot change while the window is open";
    EXPECT_EQ(s_debugScript, world.script.get());
    EXPECT_FALSE(Property::isDebugWindowOpen());
    // The argument is refused before the host is called, so the count stays at 1.
    world.evaluate(QStringLiteral("script.debugbreak(1)"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s_propertyDebugCalls, 1);
    vortelan::RuntimeHost::debugCallback = previous;
}

// No argument or true sets abort, false sets experimentQuit instead, and two arguments fail
// without setting either. Each case has a world of its own because a flag set by one call would
// still be there for the next.
TEST(script_properties, Abort)
{
    {
        BuiltinWorld world;
        bool ok = false;
        world.evaluate(QStringLiteral("script.abort()"), &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(world.script->abortFlags.abort);
        EXPECT_FALSE(world.script->abortFlags.experimentQuit);
    }
    {
        BuiltinWorld world;
        bool ok = false;
        world.evaluate(QStringLiteral("script.abort(true)"), &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(world.script->abortFlags.abort);
    }
    {
        BuiltinWorld world;
        bool ok = false;
        world.evaluate(QStringLiteral("script.abort(false)"), &ok);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(world.script->abortFlags.abort);
        EXPECT_TRUE(world.script->abortFlags.experimentQuit);
    }
    {
        BuiltinWorld world;
        bool ok = true;
        world.evaluate(QStringLiteral("script.abort(1, 2)"), &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(world.script->abortFlags.any());
    }
}
