/*
 * Builds messages in each of the ways the class offers and reads back what they hold: text, type,
 * element, attribute and script path. No factory used here except forPropertyBag takes a path as
 * an argument; the others find it in the current Script or in the element. Tests that need a path
 * therefore keep a Script alive and set its currentFile.secondLocation before they build the
 * message. The later tests cover values compared, copied, retyped and shared between threads.
 */
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"

#include "runtime/model/TestBag.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using vortelan::DiagnosticMessage;

TEST(DiagnosticMessage, TextIsKeptOnOneLine)
{
    // Each CR and each LF turns into one space of its own, so a CR LF pair leaves two: "a\r\nb" is
    // stored as "a  b". Nothing is trimmed, as "x\n" keeps its trailing space. The %1 row shows
    // that the text is not used as a pattern to fill in.
    const struct { const char* given; const char* stored; } cases[] = {
        {"a\r\nb", "a  b"}, {"x\n", "x "}, {"a\rb", "a b"}, {"\n\n", "  "}, {"plain %1 text", "plain %1 text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticMessage::create(DiagnosticMessage::Text, QString::fromLatin1(c.given)).text(),
                  QString::fromLatin1(c.stored))
            << c.given;
    }
}

TEST(DiagnosticMessage, DefaultAndTypeNames)
{
    // An element type of -1 means that the message belongs to no element. Zero cannot serve for
    // that, because it is the number of a real type, batch.
    const DiagnosticMessage message;
    EXPECT_EQ(message.type(), DiagnosticMessage::Text);
    EXPECT_EQ(message.elementType(), -1);
    EXPECT_TRUE(message.text().isEmpty());
    EXPECT_TRUE(message.scriptPath().isEmpty());
    // The position in this list is the numeric value of the type, from 0 for Text to 8 for
    // DebugTrace. Moving a type or adding one in between changes the names of those after it and
    // must be matched here.
    const QStringList names{"Text", "ScriptBold", "ScriptError", "ScriptWarning", "Message",
                            "ExecutionError", "Debug", "Data", "DebugTrace"};
    for (int type = 0; type < names.size(); ++type)
        EXPECT_EQ(DiagnosticMessage::create(type, QStringLiteral("t")).typeName(), names.at(type));
}

TEST(DiagnosticMessage, ScriptPathComesFromTheCurrentScript)
{
    // With no Script alive the path is empty. This holds only if no earlier test in the same
    // process has left a current Script behind.
    EXPECT_TRUE(DiagnosticMessage::create(DiagnosticMessage::Text, QStringLiteral("t")).scriptPath().isEmpty());
    // Constructing the Script is enough to make it the current one; the messages below find it
    // without being handed it.
    vortelan::Script script;
    script.currentFile.secondLocation = QStringLiteral("/e/s.vtx");
    EXPECT_EQ(DiagnosticMessage::create(DiagnosticMessage::Text, QStringLiteral("t")).scriptPath(),
              QStringLiteral("/e/s.vtx"));
    EXPECT_EQ(DiagnosticMessage::executionError(QStringLiteral("t")).scriptPath(), QStringLiteral("/e/s.vtx"));
    // The default message never consults the script.
    EXPECT_TRUE(DiagnosticMessage().scriptPath().isEmpty());

    // An element's own source path wins over the current script's.
    TestBag trial(vortelan::ElementType::trial, QStringLiteral("t1"));
    // The path passed in differs from the current script's /e/s.vtx, so the checks below can tell
    // which of the two was taken. The file name then follows the chosen path and gives i.vtx.
    const DiagnosticMessage own = DiagnosticMessage::forPropertyBag(DiagnosticMessage::ScriptError, QStringLiteral("e"),
                                                                    &trial, QStringLiteral("/inc/i.vtx"),
                                                                    QStringLiteral("frames"));
    EXPECT_EQ(own.scriptPath(), QStringLiteral("/inc/i.vtx"));
    EXPECT_EQ(own.elementDisplayName(), QStringLiteral("trial.t1"));
    EXPECT_EQ(own.attributeName(), QStringLiteral("frames"));
    EXPECT_EQ(own.scriptFileName(), QStringLiteral("i.vtx"));
    // An empty source path counts as none given, and the message falls back to the current script.
    const DiagnosticMessage fallback =
        DiagnosticMessage::forPropertyBag(DiagnosticMessage::ScriptError, QStringLiteral("e"), &trial, QString());
    EXPECT_EQ(fallback.scriptPath(), QStringLiteral("/e/s.vtx"));

    // forElement takes the element's own path and name the same way.
    {
        // Unlike forPropertyBag, forElement has no path argument, so sourcePath has to be set on
        // the element before the message is made.
        vortelan::Element element(QStringLiteral("t2"), QString(), vortelan::ElementType::trial);
        element.sourcePath = QStringLiteral("/inc/j.vtx");
        const DiagnosticMessage byElement = DiagnosticMessage::forElement(
            DiagnosticMessage::ScriptError, QStringLiteral("e"), &element, QStringLiteral("timeout"));
        EXPECT_EQ(byElement.scriptPath(), QStringLiteral("/inc/j.vtx"));
        EXPECT_EQ(byElement.elementDisplayName(), QStringLiteral("trial.t2"));
        EXPECT_EQ(byElement.attributeName(), QStringLiteral("timeout"));
    }

    // An unnamed object gives no element name.
    TestBag computer(vortelan::ElementType::computer);
    EXPECT_TRUE(DiagnosticMessage::forPropertyBag(0, QStringLiteral("e"), &computer, QString()).elementName().isEmpty());
}

TEST(DiagnosticMessage, DisplayNames)
{
    // The display name is the type's name, a dot and the element's name. Without an element name
    // the dot goes too, leaving "trial", and with type -1 the whole name is empty.
    const int trial = vortelan::ElementType::trial;
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), trial, QStringLiteral("t1")).elementDisplayName(),
              QStringLiteral("trial.t1"));
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), trial).elementDisplayName(), QStringLiteral("trial"));
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), -1).elementDisplayName(), QString());
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), -1).elementTypeName(), QString());
    // These two rows tie the numbers 0 and 52 to their names, so renumbering the element types
    // shows up here.
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), 0).elementTypeName(), QStringLiteral("batch"));
    EXPECT_EQ(DiagnosticMessage::create(0, QString(), 52).elementTypeName(), QStringLiteral("xid"));
}

TEST(DiagnosticMessage, ScriptFileNameTakesTheLastSegment)
{
    vortelan::Script script;
    // Both kinds of slash end a folder name, whatever the platform, so a Windows path and a web
    // address are cut alike. A path with neither is returned whole.
    const struct { const char* path; const char* name; } cases[] = {
        {"/e/s.vtx", "s.vtx"}, {"C:\\exp\\stroop.vtx", "stroop.vtx"}, {"http://h/a/b.vtx", "b.vtx"}, {"plain.vtx", "plain.vtx"},
    };
    for (const auto& c : cases) {
        script.currentFile.secondLocation = QString::fromLatin1(c.path);
        EXPECT_EQ(DiagnosticMessage::create(0, QString()).scriptFileName(), QString::fromLatin1(c.name)) << c.path;
    }
}

TEST(DiagnosticMessage, EqualityIgnoresTypeElementNameAndCase)
{
    vortelan::Script script;
    // The path cannot be passed to create, so it is put into the current script first. Each
    // message keeps the path it was made with: if it were looked up later, the row that differs
    // only in the path's case would compare equal to base.
    const auto make = [&](int type, const char* text, int elementType, const char* elementName, const char* attribute,
                          const char* path) {
        script.currentFile.secondLocation = QString::fromLatin1(path);
        return DiagnosticMessage::create(type, QString::fromLatin1(text), elementType, QString::fromLatin1(elementName),
                                         QString::fromLatin1(attribute));
    };
    const DiagnosticMessage base = make(2, "Bad value", 47, "t1", "frames", "C:/a.vtx");
    // Every row differs from base in one respect, and why names it for the failure output. Text
    // and attribute compare without regard to case, but the path does not: C:/a.vtx and c:/a.vtx
    // make two different messages.
    const struct { DiagnosticMessage other; bool equal; const char* why; } cases[] = {
        {make(5, "Bad value", 47, "t1", "frames", "C:/a.vtx"), true, "type"},
        {make(2, "Bad value", 47, "other", "frames", "C:/a.vtx"), true, "element name"},
        {make(2, "BAD VALUE", 47, "t1", "FRAMES", "C:/a.vtx"), true, "case of text and attribute"},
        {make(2, "Bad value", 47, "t1", "frames", "c:/a.vtx"), false, "case of the path"},
        {make(2, "Bad value", 1, "t1", "frames", "C:/a.vtx"), false, "element type"},
        {make(2, "Bad value!", 47, "t1", "frames", "C:/a.vtx"), false, "text"},
        {make(2, "Bad value", 47, "t1", "frame", "C:/a.vtx"), false, "attribute"},
    };
    // Both operators are checked on each row, so that one cannot be changed without the other.
    for (const auto& c : cases) {
        EXPECT_EQ(base != c.other, !c.equal) << c.why;
        EXPECT_EQ(base == c.other, c.equal) << c.why;
    }
}

TEST(DiagnosticMessage, SetTypeCopiesSharedData)
{
    const DiagnosticMessage stored = DiagnosticMessage::create(DiagnosticMessage::ScriptError, QStringLiteral("e"));
    // The copy is retyped while stored still exists. If setType wrote into data that both share,
    // stored would turn into an ExecutionError as well.
    DiagnosticMessage posted = stored;
    posted.setType(DiagnosticMessage::ExecutionError);
    EXPECT_EQ(stored.type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(posted.type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(posted.text(), stored.text());
}

TEST(DiagnosticMessage, NullHandlesAndSharingAcrossThreads)
{
    // A null handle can still be read: it answers with an empty text and element type -1, as a
    // default message does.
    DiagnosticMessage null = DiagnosticMessage::null();
    EXPECT_TRUE(null.isNull());
    {
        // Copies a null handle, assigns another null over it and destroys it at the end of the
        // block, so copying, assigning and releasing are each run with no data behind the handle.
        // The original is read again afterwards.
        DiagnosticMessage copy = null;
        copy = DiagnosticMessage::null();
    }
    EXPECT_TRUE(null.text().isEmpty());
    EXPECT_EQ(null.elementType(), -1);

    // Copies made and released on several threads at once leave the original intact.
    const DiagnosticMessage shared = DiagnosticMessage::create(DiagnosticMessage::Data, QStringLiteral("shared"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            // Four threads with 20000 rounds each make 80000 copies, each moved once and then
            // released. An update lost while counting the holders could free the text while shared
            // still refers to it.
            for (int i = 0; i < 20000; ++i) {
                DiagnosticMessage copy = shared;
                DiagnosticMessage moved = std::move(copy);
                (void)moved;
            }
        });
    }
    // The threads hold shared by reference, so they must all have ended before it is read for the
    // last time and goes out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared.text(), QStringLiteral("shared"));
}
