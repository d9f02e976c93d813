#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Element.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/Script.h"
#include "runtime/script/ScriptText.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

struct TagCase
{
    const char* text;
    int from;
    int end;      // expected return
    int type;     // expected type
    const char* name;
};

TEST(ScriptText, FindsOpeningTags)
{
    const TagCase cases[] = {
        {"<TRIAL  my trial >", 0, 18, ElementType::trial, "my trial"},
        {"free text < text\t x y >rest", 0, 23, ElementType::text, "x y"},
        {"<text>", 0, 6, ElementType::text, ""},
        {"<text a><text b>", 1, 16, ElementType::text, "b"},
        // Quotes protect opening tags; a tilde escapes a quote as well as a "<".
        {"\"<text a>\"", 0, -1, -1, ""},
        {"\"<text a>\" <text b>", 0, 19, ElementType::text, "b"},
        {"~\"<text a>", 0, 10, ElementType::text, "a"},
        {"~<text a>", 0, -1, -1, ""},
        {"~~<text a>", 0, 10, ElementType::text, "a"},
        {"~~~<text a>", 0, -1, -1, ""},
        // Words that are no element type are passed over without a word.
        {"</text> <% x %> <unknown a> <<text a> <text b>", 0, 46, ElementType::text, "b"},
        // The name runs to the next ">", quotes or not.
        {"<text \"a>b\">", 0, 9, ElementType::text, "\"a"},
        // No ">": the scan of the file ends.
        {"<text a", 0, -1, -1, ""},
        {"<text a <text b", 0, -1, -1, ""},
        {"", 0, -1, -1, ""},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.text);
        int type = 99;
        QString name = QStringLiteral("stale");
        EXPECT_EQ(findElementTag(QString::fromUtf8(c.text), c.from, type, name), c.end);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, QString::fromUtf8(c.name));
    }
}

struct CloseCase
{
    const char* text;
    int type;
    int result;
    int bodyEnd;
};

TEST(ScriptText, FindsCloseTags)
{
    const int trial = ElementType::trial;
    const CloseCase cases[] = {
        {"/a = 1</trial>", trial, 13, 6},
        {"/a = 1< / TRIAL >", trial, 16, 6},
        // Quotes do not protect close tags.
        {"/a = \"</trial>\" </trial>", trial, 13, 6},
        {"/a = ~</trial></trial>", trial, 21, 14},
        {"/a = ~~</trial>", trial, 14, 7},
        // Other close tags and a close tag with a name do not end the body.
        {"</text></trial x></trial>", trial, 24, 17},
        // An opening tag of the same type first: the close tag is missing.
        {"/a = 1 <trial b></trial>", trial, -1, -1},
        {"/a = 1 < Trial></trial>", trial, -1, -1},
        // ... unless it stands between quotes, or another "<" outside quotes comes before it.
        {"/a = \"<trial b>\"</trial>", trial, 23, 16},
        {"<text t></text><trial b></trial>", trial, 31, 24},
        {"/a = 1", trial, -1, -1},
        {"/a = 1</", trial, -1, -1},
        {"/a = 1<  ", trial, -1, -1},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.text);
        int bodyEnd = 99;
        EXPECT_EQ(findElementCloseTag(QString::fromUtf8(c.text), 0, c.type, bodyEnd), c.result);
        EXPECT_EQ(bodyEnd, c.bodyEnd);
    }

    // The special positions leave bodyEnd as it was.
    int bodyEnd = 99;
    EXPECT_EQ(findElementCloseTag(QStringLiteral("</trial>"), -1, trial, bodyEnd), -1);
    EXPECT_EQ(bodyEnd, 99);
    EXPECT_EQ(findElementCloseTag(QStringLiteral("</trial>"), 2, -1, bodyEnd), 2);
    EXPECT_EQ(bodyEnd, 99);
    EXPECT_EQ(findElementCloseTag(QStringLiteral("<trial x>"), 9, trial, bodyEnd), 9);
    EXPECT_EQ(bodyEnd, 99);
}

using testsupport::textsOf;

// The settings the element's body was cut into, as "name=value" with the value's blanks trimmed.
QStringList settingsOf(const Element* element)
{
    QStringList settings;
    for (const AttributeSetting* setting : element->attributes)
        settings << setting->name + QLatin1Char('=') + setting->value.trimmed();
    return settings;
}

class ExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script->scriptPath = QStringLiteral("/experiments/main.vtx");
        script->scriptLocation = QStringLiteral("/experiments/main.vtx");
        script->setCurrentFile(script->scriptPath, script->scriptLocation);
        script->createBuiltInElements();
        // Extraction is a step of the build, which collects the elements' messages.
        script->isBuilding = true;
    }

    void addFile(const QString& path, const QString& text)
    {
        script->includeFiles.append(new IncludeFile(path, path, text));
    }

    Element* trial(const char* name) { return script->trialLookup.value(QString::fromUtf8(name)); }
    Element* text(const char* name) { return script->stimulusLookup.value(QString::fromUtf8(name)); }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<Script> script = std::make_unique<Script>();
};

TEST_F(ExtractionTest, ExtractsTheCasesOfOneFile)
{
    const QString path = QStringLiteral(VORTELAN_FIXTURES "/extraction/cases.vtx");
    addFile(path, QString::fromUtf8(testsupport::readFile(path)));
    script->extractElements();

    const std::vector<DiagnosticMessage> posted = recorder.messages();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().type(), DiagnosticMessage::ScriptBold);
    EXPECT_EQ(posted.front().text(), QStringLiteral("Extracting elements from %1... ").arg(path));

    // Capitals and blanks around a two-word name.
    ASSERT_NE(trial("my trial"), nullptr);
    EXPECT_EQ(trial("my trial")->qualifiedName(), QStringLiteral("trial.my trial"));
    EXPECT_EQ(settingsOf(trial("my trial")), QStringList{QStringLiteral("stimulusframes=[1 = target]")});
    EXPECT_EQ(trial("my trial")->sourcePath, path);

    // Names are separate per kind of map.
    ASSERT_NE(trial("target"), nullptr);
    ASSERT_NE(text("target"), nullptr);
    EXPECT_EQ(text("target")->typeId(), ElementType::text);

    // A second definition under another case is refused and its body skipped.
    EXPECT_EQ(trial("t1")->name(), QStringLiteral("T1"));
    EXPECT_EQ(settingsOf(trial("t1")), QStringList{QStringLiteral("timeout=1")});
    EXPECT_EQ(script->errorTexts, QStringList{QStringLiteral(" <trial t1> is defined more than once.\n")});

    // Quoted tags inside a body start nothing and end nothing; a quoted close tag does end it.
    ASSERT_NE(trial("quotedtags"), nullptr);
    EXPECT_TRUE(settingsOf(trial("quotedtags")).join(QLatin1Char('\n')).contains(QLatin1String("\"<trial inner>\"]")));
    EXPECT_EQ(text("x"), nullptr);
    EXPECT_EQ(trial("inner"), nullptr);
    EXPECT_EQ(text("quotedoutside"), nullptr);
    EXPECT_EQ(settingsOf(trial("quotedclose")), QStringList{QStringLiteral("ontrialend=[values.shown = \"")});

    // One tilde escapes "<", two do not.
    EXPECT_EQ(text("onetilde"), nullptr);
    ASSERT_NE(text("twotildes"), nullptr);

    // The user manual is not made, and says nothing.
    EXPECT_FALSE(script->elementLookup.contains(QStringLiteral("usermanual")));

    // The missing close tag: an empty body, the message on the element, and the end of the file's scan.
    Element* a = trial("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isDefined());
    EXPECT_TRUE(a->attributes.isEmpty());
    ASSERT_EQ(a->messages.size(), 1);
    EXPECT_EQ(a->messages.first().type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(a->messages.first().text(), QStringLiteral("<trial a> missing close tag."));
    EXPECT_EQ(a->messages.first().scriptPath(), path);
    EXPECT_EQ(trial("b"), nullptr);
    EXPECT_EQ(text("afterwards"), nullptr);

    // Nothing else was refused or reported, and no other element carries a message.
    EXPECT_TRUE(script->warningTexts.isEmpty());
    for (Element* element : script->elementLookup) {
        if (element != a) {
            EXPECT_TRUE(element->messages.isEmpty()) << element->qualifiedName().toStdString();
        }
    }

    // The records are gone and the script file is the current file again.
    EXPECT_TRUE(script->includeFiles.isEmpty());
    EXPECT_EQ(script->currentFile.path, QStringLiteral("/experiments/main.vtx"));
    EXPECT_EQ(script->currentFile.secondLocation, QStringLiteral("/experiments/main.vtx"));
}

TEST_F(ExtractionTest, EachFileIsReadAsItsOwnAndEmptyFilesAreSkipped)
{
    addFile(QStringLiteral("/experiments/main.vtx"), QStringLiteral("<trial one>\n</trial>\n"));
    addFile(QStringLiteral("/experiments/empty.vtx"), QString());
    addFile(QStringLiteral("/experiments/lib/more.vtx"), QStringLiteral("<trial two>\n"));
    script->extractElements();

    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("Extracting elements from /experiments/main.vtx... "),
                                             QStringLiteral("Extracting elements from /experiments/lib/more.vtx... ")}));
    ASSERT_NE(trial("one"), nullptr);
    ASSERT_NE(trial("two"), nullptr);
    EXPECT_EQ(trial("one")->sourcePath, QStringLiteral("/experiments/main.vtx"));
    // An opening tag as the last text of a file: a missing close tag in the file it was defined in.
    EXPECT_EQ(textsOf(trial("two")), QStringList{QStringLiteral("<trial two> missing close tag.")});
    EXPECT_EQ(trial("two")->messages.first().scriptPath(), QStringLiteral("/experiments/lib/more.vtx"));
    EXPECT_EQ(script->currentFile.path, QStringLiteral("/experiments/main.vtx"));
}

TEST_F(ExtractionTest, AMissingCloseTagOfNoElementIsADebugMessageOrABatchError)
{
    const QString text = QStringLiteral("<trial x></trial>\n<trial X>\n/ timeout = 1\n<trial y></trial>");
    for (bool batchScan : {false, true}) {
        SCOPED_TRACE(batchScan);
        recorder.clear();
        script->batchScan = batchScan;
        int type = -1;
        QString name;
        const int bodyStart = findElementTag(text, 18, type, name);
        EXPECT_EQ(script->findCloseTag(nullptr, text, bodyStart, type, name), -1);
        const std::vector<DiagnosticMessage> posted = recorder.messages();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted.front().type(), batchScan ? DiagnosticMessage::ExecutionError : DiagnosticMessage::Debug);
        EXPECT_EQ(posted.front().text(), QStringLiteral("<trial X> missing close tag."));
    }
    script->batchScan = false;

    // The same through extraction: the duplicate is refused, its missing close tag only noted.
    recorder.clear();
    addFile(QStringLiteral("/experiments/main.vtx"), text);
    script->extractElements();
    EXPECT_EQ(script->errorTexts, QStringList{QStringLiteral(" <trial X> is defined more than once.\n")});
    const std::vector<DiagnosticMessage> posted = recorder.messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.back().type(), DiagnosticMessage::Debug);
    EXPECT_EQ(trial("y"), nullptr);

    // A type that the factory does not make has its body skipped the same way, and unnamed.
    recorder.clear();
    script->findCloseTag(nullptr, QStringLiteral("<usermanual>"), 12, ElementType::usermanual, QString());
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("<usermanual> missing close tag.")});
}

} // namespace
