// The defaults element: the settings a <defaults> definition gives the Script, its checks after
// parsing, and its properties. The rest of the Script is the parser tests' world.

#include "runtime/script/parsers/ParserWorld.h"

#include "runtime/model/ColorValue.h"
#include "runtime/model/CommandKey.h"
#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/VTExtent.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/display/VTFont.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Gives each test a Script with its built-in elements, and helpers that parse a <defaults> body,
// read a property by its script name and turn diagnostics into comparable text.
struct DefaultsWorld : parsertest::ParserWorld
{
    // This has to come before anything else: the tests read script->defaults straight away, and
    // parsed counts on it being there.
    DefaultsWorld() { script->createBuiltInElements(); }

    // The Script's defaults element after one <defaults> definition with this body.
    Defaults* parsed(const QString& body)
    {
        // Asking for a defaults element must hand back the existing one instead of making a
        // second. Otherwise the settings would land in an object that the rest of the Script does
        // not look at.
        Element* element = script->createElement(ElementType::defaults, QString());
        EXPECT_EQ(element, static_cast<Element*>(script->defaults));
        element->setDefinition(body, 0, body.size());
        element->parse();
        return script->defaults;
    }

    // Reads a property the way a script names it, through the lookup and then the owner found
    // there. An unknown name is reported as a failure and gives an empty value, and the test goes
    // on.
    ExpressionValue property(const char* name)
    {
        ExpressionValue value;
        Property* found = script->findProperty(QString::fromLatin1(name), nullptr);
        EXPECT_NE(found, nullptr) << name;
        if (found) {
            EXPECT_TRUE(found->owner()->getProperty(*found, value)) << name;
        }
        return value;
    }

    static QStringList messageLines(const Element* element)
    {
        QStringList lines;
        for (const DiagnosticMessage& message : element->messages)
            lines << QStringLiteral("%1 %2: %3").arg(message.typeName(), message.attributeName(), message.text());
        // Passing all three texts in one arg call replaces the markers in a single pass, so a
        // percent sign inside a message is not taken for another marker. A message without an
        // attribute comes out as "ScriptError : ...".
        return lines;
    }
};

} // namespace

// A script without <defaults> still has the element, with the initial values every other element
// copies.
TEST(DefaultsElement, TheScriptHasOneWithItsInitialValues)
{
    DefaultsWorld world;
    Defaults* defaults = world.script->defaults;
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(world.script->placeholderObjects.value(ElementType::defaults), defaults);
    EXPECT_EQ(defaults->name(), QStringLiteral("defaults"));
    EXPECT_FALSE(defaults->isNamed());
    EXPECT_EQ(defaults->inputDevice.kind, 5);
    // Colours compare as ARGB with the alpha byte first, so these are opaque black text on an
    // opaque white screen.
    EXPECT_EQ(defaults->textColor.toArgb(), 0xFF000000u);
    EXPECT_EQ(defaults->screenColor.toArgb(), 0xFFFFFFFFu);
    EXPECT_EQ(defaults->textBackgroundColor.toArgb(), 0xFFFFFFFFu);
    EXPECT_EQ(defaults->horizontalAlignment, 0);
    EXPECT_EQ(defaults->verticalAlignment, 1);
    EXPECT_EQ(defaults->joystickThreshold, 5000);
    EXPECT_EQ(defaults->voiceKeyThreshold, 5.0);
    EXPECT_EQ(defaults->bidirectional, -1);
    EXPECT_EQ(defaults->validResponses->correctValues, defaults->correctResponses);
    EXPECT_EQ(defaults->correctFeedback.enabled, -1);
    EXPECT_NE(defaults->correctFeedback.responseValues, nullptr);
    EXPECT_EQ(defaults->quitCommand(), nullptr);
    ASSERT_NE(defaults->font(), nullptr);
    EXPECT_EQ(defaults->font()->face, QStringLiteral("Arial"));
    EXPECT_TRUE(world.script->monitorsUsed.contains(0));

    EXPECT_EQ(world.property("defaults.hposition").extent().toString(), QStringLiteral("50pct"));
    EXPECT_EQ(world.property("defaults.pretrialpause").toInt64(), 0);
    EXPECT_EQ(defaults->response()->parent(), defaults);
    EXPECT_TRUE(defaults->meetsMinimumVersion());
    // Creating the built-in elements and reading their properties must leave nothing in the log,
    // so a script without <defaults> starts with no messages.
    EXPECT_TRUE(world.recorder.texts().isEmpty()) << world.recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST(DefaultsElement, AGoodDefinitionSetsTheScriptWideDefaults)
{
    DefaultsWorld world;
    // The first section call keeps what follows the opening tag and the second cuts at the closing
    // tag, so parsed gets the bare body, as it does in the other tests.
    Defaults* defaults = world.parsed(QString::fromUtf8(testsupport::readFile(
        QStringLiteral(VORTELAN_SOURCE_DIR "/tests/e2e/defaults/good.vtx")))
                                          .section(QStringLiteral("<defaults>"), 1)
                                          .section(QStringLiteral("</defaults>"), 0, 0));
    EXPECT_TRUE(defaults->messages.isEmpty()) << DefaultsWorld::messageLines(defaults).join(QLatin1Char('\n')).toStdString();

    ASSERT_NE(defaults->quitCommand(), nullptr);
    EXPECT_EQ(defaults->quitCommand()->modifiers, CommandKey::Ctrl | CommandKey::Shift);
    // A letter is stored as its upper-case key code, and the scan code stays 0 because the setting
    // names no number.
    EXPECT_EQ(defaults->quitCommand()->virtualKey, int('X'));
    EXPECT_EQ(defaults->quitCommand()->scanCode, 0);
    EXPECT_EQ(defaults->joystickThreshold, 2500);
    EXPECT_EQ(defaults->font()->weight, 700);
    EXPECT_EQ(defaults->font()->face, QStringLiteral("Arial"));
    EXPECT_EQ(defaults->screenColor.toArgb(), 0xFF000000u);

    // The height keeps the unit it was written in: it comes back as an extent of 20pt, not as a
    // count of pixels.
    const ExpressionValue height = world.property("defaults.fontheight");
    EXPECT_EQ(height.kind(), ExpressionValue::KindExtent);
    EXPECT_EQ(height.extent().toString(), QStringLiteral("20pt"));
    EXPECT_EQ(world.property("defaults.finishpage").text(), QStringLiteral("https://example.org"));
}

TEST(DefaultsElement, CommandKeysAddToTheRecordAndNeverClearIt)
{
    DefaultsWorld world;
    Defaults* defaults = world.parsed(QStringLiteral("/skipcommand = (ctrl+alt+16)"));
    ASSERT_NE(defaults->skipCommand(), nullptr);
    // Ctrl and alt together make 3. The bare number 16 goes to the scan code and leaves the
    // virtual key at 0.
    EXPECT_EQ(defaults->skipCommand()->modifiers, 3);
    EXPECT_EQ(defaults->skipCommand()->scanCode, 16);
    EXPECT_EQ(defaults->skipCommand()->virtualKey, 0);

    // A second setting adds its modifiers; a part that fails leaves what came before it.
    defaults->currentAttribute = QStringLiteral("skipcommand");
    EXPECT_GE(defaults->parseCommandKey(QStringLiteral("(shift+'k')"), *defaults->skipCommand()), 0);
    // Shift adds 4 to the 3 already there. The quoted 'k' sets the virtual key, and the scan code
    // of 16 from the first setting stays.
    EXPECT_EQ(defaults->skipCommand()->modifiers, 7);
    EXPECT_EQ(defaults->skipCommand()->virtualKey, int('K'));
    EXPECT_EQ(defaults->skipCommand()->scanCode, 16);
    EXPECT_EQ(defaults->parseCommandKey(QStringLiteral("(win+nope+9)"), *defaults->skipCommand()), -1);
    // The parts are taken from left to right: win adds 8 and makes 15, then "nope" fails and the
    // call returns -1 without undoing the 8.
    EXPECT_EQ(defaults->skipCommand()->modifiers, 15);
}

// Each /fontstyle of the defaults starts from a fresh font; another element's second setting changes
// only what it names.
TEST(DefaultsElement, FontStylesStartFreshOnlyOnTheDefaults)
{
    DefaultsWorld world;
    Defaults* defaults = world.parsed(QStringLiteral("/fontstyle = (\"Arial\", 20pt, true) /fontstyle = (\"Verdana\")"));
    // The second setting names just a face. The weight therefore falls back to 400 and the height
    // to that of a new font, with nothing left of the bold 20pt Arial.
    EXPECT_EQ(defaults->font()->face, QStringLiteral("Verdana"));
    EXPECT_EQ(defaults->font()->weight, 400);
    const VTFont fresh(nullptr, 0);
    EXPECT_EQ(world.property("defaults.fontheight").extent().toString(), fresh.size().toString());

    Element* text = world.element(ElementType::text, QStringLiteral("t"));
    text->currentAttribute = QStringLiteral("fontstyle");
    VTFont* font = nullptr;
    // The font pointer starts as null and is passed by reference: the first call makes the font,
    // and the second finds it and changes its face, so weight 700 and 20pt remain.
    text->parseFontStyle(QStringLiteral("(\"Arial\", 20pt, true)"), 0, font);
    text->parseFontStyle(QStringLiteral("(\"Verdana\")"), 0, font);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->face, QStringLiteral("Verdana"));
    EXPECT_EQ(font->weight, 700);
    EXPECT_EQ(font->size().toString(), QStringLiteral("20pt"));
    EXPECT_EQ(font->owner, text);

    // The older form needs every number; each missing one is reported and stored as read.
    VTFont* legacy = nullptr;
    text->currentAttribute = QStringLiteral("font");
    EXPECT_GE(text->parseFont(QStringLiteral("(\"Arial\", 12)"), 0, legacy), 0);
    ASSERT_NE(legacy, nullptr);
    // A weight that was not given is stored as -1 and not replaced by a default, and the call
    // still reports success.
    EXPECT_EQ(legacy->weight, -1);
    // A size without a unit is read as pixels.
    EXPECT_EQ(legacy->size().toString(), QStringLiteral("12px"));
    EXPECT_EQ(text->messages.size(), 3);
    // Both fonts came back through the pointer argument, and this test frees them itself.
    delete font;
    delete legacy;
}

TEST(DefaultsElement, ObsoleteSettingsWarnAndChangeNothing)
{
    DefaultsWorld world;
    Defaults* defaults = world.parsed(QStringLiteral("/displaymode = 1 /position = (10, 10) /italic = true "
                                                     "/txcolor = red /halign = left"));
    // The whole list is compared, so the warnings must come in the order of the settings, and the
    // two valid settings after them must add none.
    EXPECT_EQ(DefaultsWorld::messageLines(defaults),
              (QStringList{QStringLiteral("ScriptWarning displaymode: This command is obsolete and will be ignored."),
                           QStringLiteral("ScriptWarning position: This command is obsolete and will be ignored."),
                           QStringLiteral("ScriptWarning italic: This command is obsolete and will be ignored.")}));
    EXPECT_EQ(defaults->textColor.toArgb(), 0xFFFF0000u);
    // Starts at 0 in a new defaults element, so 1 shows that a valid setting after the ignored
    // ones is still applied.
    EXPECT_EQ(defaults->horizontalAlignment, 1);
    EXPECT_FALSE(defaults->font()->italic);
}

// A range setting keeps the number it read; /resetinterval stays the default of later Scripts.
TEST(DefaultsElement, RangesKeepWhatTheyReadAndTheResetIntervalOutlivesTheScript)
{
    // This value is a global that outlives each Script, so it is saved here and put back at the
    // end; otherwise later tests would start with an interval of 3.
    const std::int32_t before = defaultResetInterval;
    {
        DefaultsWorld world;
        Defaults* defaults = world.parsed(QStringLiteral("/joystickthreshold = 101 /voicekeythreshold = 30 "
                                                         "/resetinterval = 3"));
        // The threshold is stored as 100 times the number written. 101 is above the limit of 100
        // and is reported, yet it is stored as 10100.
        EXPECT_EQ(defaults->joystickThreshold, 10100);
        EXPECT_EQ(defaults->voiceKeyThreshold, 30.0);
        EXPECT_EQ(DefaultsWorld::messageLines(defaults),
                  QStringList{QStringLiteral(
                      "ScriptError joystickthreshold: 101 is invalid. Value must be an integer from 0 to 100.")});
    }
    {
        // The first world is gone by now and this definition does not mention the interval, so the
        // 3 can only come from the global.
        DefaultsWorld later;
        later.parsed(QStringLiteral("/halign = right"));
        EXPECT_EQ(defaultResetInterval, 3);
    }
    // The checks above are all EXPECTs, which do not leave the test, so this line is reached even
    // when one of them fails.
    defaultResetInterval = before;
}

TEST(DefaultsElement, LptAddressesOnTheSimulatedPort)
{
    DefaultsWorld world;
    // An empty answer from setUp means that the simulated ports were accepted, and without them
    // the address checks would mean nothing.
    ASSERT_TRUE(world.setUp(QStringLiteral("parallel 1,2")).isEmpty());
    Defaults* defaults = world.parsed(QStringLiteral("/lptaddresses = (lpt1 = 378, lpt2 = 278)"));
    EXPECT_TRUE(defaults->messages.isEmpty());
    // The digits in the script are hexadecimal without a prefix: 378 means 0x378, which is 888 in
    // decimal.
    EXPECT_EQ(ParallelPort::instance()->requestedAddress(1), 0x378);
    EXPECT_EQ(ParallelPort::instance()->requestedAddress(2), 0x278);
    EXPECT_TRUE(ParallelPort::instance()->isRegistered(2));
    EXPECT_FALSE(ParallelPort::instance()->isInputPort(2));

    DefaultsWorld other;
    Defaults* refused = other.parsed(QStringLiteral("/lptaddresses = (com1 = 3f8)"));
    EXPECT_EQ(DefaultsWorld::messageLines(refused),
              QStringList{QStringLiteral("ScriptError lptaddresses: ' (com1 = 3f8)' is not a valid setting.")});
    // Both worlds reach the port through the same instance call, yet the 0x378 requested by the
    // first must not carry over to the second, whose own setting was refused.
    EXPECT_EQ(ParallelPort::instance()->requestedAddress(1), 0);
}

TEST(DefaultsElement, MinimumVersionsAgainstTheProgramVersion)
{
    const struct
    {
        const char* minimum;
        bool met;
    } cases[] = {
        {"", true},        {"5", true},          {"5.0.14.0", true}, {"4.9", true},    {"5..0", true},
        {"5.0.14.0.7", true}, {"5.0.14.1", false}, {"5.1", false},   {"5.x", false}, {"6", false},
    };
    for (const auto& c : cases) {
        DefaultsWorld world;
        Defaults* defaults = world.script->defaults;
        defaults->minimumVersion = QString::fromLatin1(c.minimum);
        EXPECT_EQ(defaults->meetsMinimumVersion(), c.met) << c.minimum;
    }

    DefaultsWorld world;
    Defaults* defaults = world.parsed(QStringLiteral("/minimumversion = \"5.1\" /finishpage = \"www.x\""));
    // The version error belongs to the definition as a whole and has no attribute name, hence the
    // space before its colon. It comes before the finish page error.
    EXPECT_EQ(DefaultsWorld::messageLines(defaults),
              (QStringList{QStringLiteral("ScriptError : This script requires Vortelan version 5.1 or higher to run. "
                                          "Please download the latest version from %1.")
                               .arg(productHomeUrl()),
                           QStringLiteral("ScriptError finishpage: The finish page 'www.x' is invalid.")}));
}

// The finish page falls back to the one the run's caller gave, which is text: its "<% %>" parts are
// not evaluated. The script's own are, once: values put in are never read again for more of them.
TEST(DefaultsElement, FinishPageFallsBackAndExpandsOnce)
{
    DefaultsWorld world;
    Defaults* defaults = world.script->defaults;
    world.script->finishPage = QStringLiteral("https://caller.example/done");
    EXPECT_EQ(defaults->finishPage(), QStringLiteral("https://caller.example/done"));
    world.script->finishPage = QStringLiteral("http://x/<% 1 + 2 %>");
    EXPECT_EQ(defaults->finishPage(), QStringLiteral("http://x/<% 1 + 2 %>"));

    Property* property = world.script->findProperty(QStringLiteral("defaults.finishpage"), nullptr);
    ASSERT_NE(property, nullptr);
    // The inner concat calls build the text "<% 1 + 1 %>" while the page is being expanded. It
    // must stay in the result as it is, since a second pass would turn it into 2. The part after
    // the slash is the script's own and becomes 6.
    const QString page = QStringLiteral("https://x.example/<% concat(concat(\"<\", \"% 1 + 1 %\"), \">\") %>/<% 2 * 3 %>");
    EXPECT_TRUE(defaults->setProperty(*property, ExpressionValue(page)));
    // The page set through the property also wins over the caller's page, which is still stored in
    // the Script.
    EXPECT_EQ(defaults->finishPage(), QStringLiteral("https://x.example/<% 1 + 1 %>/6"));
}

TEST(DefaultsElement, PropertiesReadAndWriteTheirSettings)
{
    DefaultsWorld world;
    Defaults* defaults = world.parsed(QStringLiteral("/pretrialpause = 250 /posttrialpause = 100 + 50 "
                                                     "/bidirectional = true"));
    EXPECT_EQ(world.property("defaults.pretrialpause").toInt64(), 250);
    // The setting is an expression, so the property gives its value, 150.
    EXPECT_EQ(world.property("defaults.posttrialpause").toInt64(), 150);
    EXPECT_TRUE(defaults->isBidirectional());

    Property* font = world.script->findProperty(QStringLiteral("defaults.fontheight"), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(defaults->setProperty(*font, ExpressionValue(VTExtent(3, VTExtent::Pct))));
    EXPECT_EQ(world.property("defaults.fontheight").extent().toString(), QStringLiteral("3pct"));

    Property* hposition = world.script->findProperty(QStringLiteral("defaults.hposition"), nullptr);
    ASSERT_NE(hposition, nullptr);
    // Writing an obsolete property reports success but changes nothing: the position stays at
    // 50pct, and a warning is the only trace.
    EXPECT_TRUE(defaults->setProperty(*hposition, ExpressionValue(10)));
    EXPECT_EQ(world.property("defaults.hposition").extent().toString(), QStringLiteral("50pct"));
    EXPECT_EQ(defaults->messages.last().text(), QStringLiteral("This command is obsolete and will be ignored."));

    Property* name = world.script->findProperty(QStringLiteral("defaults.name"), nullptr);
    ASSERT_NE(name, nullptr);
    // The name cannot be written. This shows as a false return, unlike the obsolete position
    // above, which returns true.
    EXPECT_FALSE(defaults->setProperty(*name, ExpressionValue(QStringLiteral("x"))));
}
