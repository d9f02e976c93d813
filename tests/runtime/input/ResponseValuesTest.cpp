// Response value sets: what each device's items mean, which collected responses a set accepts, how
// many it holds, and the responses it simulates for the automatic responder.

#include "runtime/script/parsers/ParserWorld.h"

#include "ResponseTestEvent.h"

#include "platform/input/KeyboardLayout.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/input/InputMessage.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// A trial inside a parser world, with helpers that parse a value list into a set owned by that
// trial. Refused items are reported on the trial, which is where messages() looks.
struct ValuesWorld : parsertest::ParserWorld
{
    ValuesWorld()
    {
        // The scan codes of a character depend on the current layout, and the expected codes are
        // those of a US keyboard.
        platform::setCurrentKeyboardLayout(platform::KeyboardLayout::fromNames(QStringLiteral("us")));
        trial = new responsetest::TestEvent(QStringLiteral("t"));
    }
    // The layout is global, so it is reset here and the next test does not inherit it.
    ~ValuesWorld() { platform::setCurrentKeyboardLayout(nullptr); }

    // A set of the trial parsed from a value list for that device.
    template <typename Set = CorrectResponseValues>
    Set* parsed(const QString& list, int device)
    {
        // The second argument is the correct set to fall back on; null leaves the new set on its
        // own.
        auto* set = new Set(trial, nullptr);
        trial->currentAttribute = QStringLiteral("validresponse");
        trial->parseResponseValues(list, *set, device);
        trial->currentAttribute.clear();
        // matches() compares with tables and not with the parsed values. This step fills them, so
        // it has to follow the parsing.
        set->refreshCodes(device);
        return set;
    }

    QStringList messages() const
    {
        QStringList lines;
        for (const DiagnosticMessage& message : trial->messages)
            lines << message.text();
        return lines;
    }

    responsetest::TestEvent* trial = nullptr;
};

// CorrectResponseValues takes the owner alone, so the general version, which passes two arguments,
// cannot build it. It is also the default type, so a plain parsed() call lands here. The
// specialization has to stand before the first such call.
template <>
CorrectResponseValues* ValuesWorld::parsed<CorrectResponseValues>(const QString& list, int device)
{
    auto* set = new CorrectResponseValues(trial);
    trial->currentAttribute = QStringLiteral("correctresponse");
    trial->parseResponseValues(list, *set, device);
    trial->currentAttribute.clear();
    set->refreshCodes(device);
    return set;
}

// This and the next two helpers fill just the part of a record their devices compare: the code,
// the pointer event or the text. The rest keeps its defaults.
ResponseRecord codeRecord(int code)
{
    ResponseRecord record;
    record.code = code;
    return record;
}

ResponseRecord pointerRecord(int event, int x, int y)
{
    ResponseRecord record;
    record.pointer.event = event;
    record.pointer.x = x;
    record.pointer.y = y;
    return record;
}

ResponseRecord textRecord(const QString& text)
{
    ResponseRecord record;
    record.text = text;
    return record;
}

} // namespace

TEST(ResponseValues, KeyboardItemsEnterTheirScanCodes)
{
    ValuesWorld world;
    CorrectResponseValues* digit = world.parsed(QStringLiteral("(\"1\")"), DevKeyboard);
    // The character "1" is typed by two keys, so one item enters two codes, 2 and 79, and either
    // key matches.
    EXPECT_EQ(digit->values, (QList<ExpressionValue>{ExpressionValue(2), ExpressionValue(79)}));
    EXPECT_TRUE(digit->matches(world.trial, codeRecord(2), DevKeyboard));
    EXPECT_TRUE(digit->matches(world.trial, codeRecord(79), DevKeyboard));
    EXPECT_FALSE(digit->matches(world.trial, codeRecord(3), DevKeyboard));
    EXPECT_EQ(digit->codeList, (QList<int>{2, 79}));

    // Characters and numbers may be mixed: "a" is looked up and becomes 30, while 57 is already a
    // code and stays as it is.
    CorrectResponseValues* letter = world.parsed(QStringLiteral("(\"a\", 57)"), DevKeyboard);
    EXPECT_EQ(letter->values, (QList<ExpressionValue>{ExpressionValue(30), ExpressionValue(57)}));
    EXPECT_EQ(letter->definedCount(world.trial, DevKeyboard), 2);

    // After the event the tables are empty again; the values stay.
    letter->clear();
    // The values are still there, so this shows that a match needs the tables; refreshCodes()
    // would have to run again first.
    EXPECT_FALSE(letter->matches(world.trial, codeRecord(30), DevKeyboard));
    EXPECT_EQ(letter->values.size(), 2);
    EXPECT_TRUE(world.messages().isEmpty()) << world.messages().join('\n').toStdString();
}

// On a US layout: Latin-1 or not, a character no key types is refused by name, never taken for no
// response (whose time-outs would count as correct).
TEST(ResponseValues, ACharacterNoKeyTypesIsNamed)
{
    // Given as UTF-8 bytes so that the source file's encoding does not matter. The last one takes
    // four bytes, which makes two UTF-16 units in a QString, and must still be named as a single
    // character.
    for (const char* character : {"\xC3\xA4", "\xE2\x82\xAC", "\xCE\xA9", "\xCF\x89", "\xF0\x9F\x98\x80"}) {
        const QString text = QString::fromUtf8(character);
        SCOPED_TRACE(text.toStdString());
        ValuesWorld world;
        CorrectResponseValues* set = world.parsed(QStringLiteral("(\"%1\")").arg(text), DevKeyboard);
        EXPECT_TRUE(set->values.isEmpty());
        EXPECT_FALSE(set->allowsNoResponse());
        // Code 0 is the record of no response. It must not match here, or a time-out would pass
        // for the key that could not be found.
        EXPECT_FALSE(set->matches(world.trial, codeRecord(0), DevKeyboard));
        EXPECT_EQ(world.messages(), QStringList{QStringLiteral("No key of the keyboard layout types '%1'.").arg(text)});
    }
}

TEST(ResponseValues, NoResponseWordsAllowNoResponse)
{
    // These spellings all mean that giving no response is accepted, and the word is read without
    // regard to case.
    for (const char* list : {"(\"\")", "(0)", "(noresponse)", "(NoResponse)"}) {
        ValuesWorld world;
        CorrectResponseValues* set = world.parsed(QString::fromLatin1(list), DevKeyboard);
        EXPECT_TRUE(set->allowsNoResponse()) << list;
        EXPECT_TRUE(set->matches(world.trial, codeRecord(0), DevKeyboard)) << list;
        // A set that holds nothing but "no response" still counts as defined.
        EXPECT_TRUE(set->isDefined()) << list;
    }
    ValuesWorld world;
    CorrectResponseValues* set = world.parsed(QStringLiteral("(\"a\")"), DevKeyboard);
    // The counter-check: a set with just a key does not accept a missing response.
    EXPECT_FALSE(set->matches(world.trial, codeRecord(0), DevKeyboard));
}

TEST(ResponseValues, ANegativeCodeMatchesOnlyTheRelease)
{
    ValuesWorld world;
    CorrectResponseValues* set = world.parsed(QStringLiteral("(-200)"), DevKeyboard);
    // The sign is part of the comparison, so the press of the same key, 200, is refused below.
    EXPECT_TRUE(set->matches(world.trial, codeRecord(-200), DevKeyboard));
    EXPECT_FALSE(set->matches(world.trial, codeRecord(200), DevKeyboard));
    // A negative code raises no message, although the range message in the next test speaks of 0
    // to 255.
    EXPECT_TRUE(world.messages().isEmpty());
}

TEST(ResponseValues, RefusedItemsAreReportedOnTheOwner)
{
    // "t" and "wiggle" fail differently: "t" is the trial's own name, so an element is found but
    // is not a visual stimulus, while nothing is called "wiggle".
    const struct {
        const char* list;
        int device;
        const char* message;
    } cases[] = {
        {"(300)", DevKeyboard, "300 is invalid. Value must be an integer from 0 to 255."},
        {"(\"ab\")", DevKeyboard, "'ab' is not a valid setting."},
        {"(sideways)", DevJoystick, "Invalid syntax 'sideways'."},
        {"(t)", DevMouse, "'t' is not a valid setting. Only a visual stimulus may be specified."},
        {"(wiggle)", DevMouse, "'wiggle' is not a valid setting."},
    };
    for (const auto& c : cases) {
        ValuesWorld world;
        CorrectResponseValues* set = world.parsed(QString::fromLatin1(c.list), c.device);
        EXPECT_EQ(world.messages().join('|').toStdString(), c.message) << c.list;
        // The list was given, so the set counts as defined even though its one item was refused.
        EXPECT_TRUE(set->isDefined()) << c.list;
    }
}

TEST(ResponseValues, TheLastValueKindDecidesAMouseMatch)
{
    ValuesWorld world;
    auto* target = static_cast<VisualStimulus*>(world.element(ElementType::text, QStringLiteral("target")));
    // Bounds alone are enough for a hit test, so show() is not needed here.
    world.trial->bounds.insert(target, Rect{100, 100, 50, 20});
    // The stimulus comes last and makes this a set of stimuli, yet the event before it stays in
    // force: a match needs the left button going down and a point inside the target.
    CorrectResponseValues* set = world.parsed(QStringLiteral("(lbuttondown, target)"), DevMouse);
    EXPECT_EQ(set->valueKind(), ResponseValues::KindStimuli);
    EXPECT_TRUE(set->mouseEventFlags.test(PointerCode::LButtonDown));
    EXPECT_TRUE(set->matches(world.trial, pointerRecord(PointerCode::LButtonDown, 120, 110), DevMouse));
    EXPECT_FALSE(set->matches(world.trial, pointerRecord(PointerCode::LButtonDown, 10, 10), DevMouse));
    EXPECT_FALSE(set->matches(world.trial, pointerRecord(PointerCode::LButtonUp, 120, 110), DevMouse));

    QString name;
    // The rectangle starts at 100, 100 and is 50 by 20, so its last point is 149, 119. At x = 150,
    // which is 100 + 50, the point is already outside and the name becomes "0".
    EXPECT_TRUE(set->stimulusUnderPoint(world.trial, 149, 119, 0, name));
    EXPECT_EQ(name, QStringLiteral("target"));
    EXPECT_FALSE(set->stimulusUnderPoint(world.trial, 150, 119, 0, name));
    EXPECT_EQ(name, QStringLiteral("0"));

    // With nothing but events in the list the position plays no part: the drop matches at 0, 0,
    // and a left press fails because it is not listed.
    CorrectResponseValues* events = world.parsed(QStringLiteral("(rbuttondown, dragdrop)"), DevMouseKey);
    EXPECT_EQ(events->valueKind(), ResponseValues::KindCodes);
    EXPECT_TRUE(events->matches(world.trial, pointerRecord(PointerCode::DragDrop, 0, 0), DevMouseKey));
    EXPECT_FALSE(events->matches(world.trial, pointerRecord(PointerCode::LButtonDown, 0, 0), DevMouseKey));
}

TEST(ResponseValues, SpokenAndTypedTextsCompareWithoutCase)
{
    ValuesWorld world;
    // Spaces at the ends are dropped and runs of them become one, so the listed text equals "hello
    // world". The whole text must agree; "hello" alone is not enough.
    CorrectResponseValues* speech = world.parsed(QStringLiteral("(\"  Hello   World \")"), DevSpeech);
    EXPECT_TRUE(speech->matches(world.trial, textRecord(QStringLiteral("hello world")), DevSpeech));
    EXPECT_FALSE(speech->matches(world.trial, textRecord(QStringLiteral("hello")), DevSpeech));
    CorrectResponseValues* typed = world.parsed(QStringLiteral("(\"Paris\")"), DevOpenEnded);
    EXPECT_TRUE(typed->matches(world.trial, textRecord(QStringLiteral("PARIS")), DevOpenEnded));
    EXPECT_FALSE(typed->matches(world.trial, textRecord(QString()), DevOpenEnded));
}

TEST(ResponseValues, AnAnyResponseValidSetTakesPointerPressesAndDrops)
{
    ValuesWorld world;
    // The type is named because the default would build a correct set; this goes through the
    // general version of parsed().
    auto* valid = world.parsed<ValidResponseValues>(QStringLiteral("(anyresponse)"), DevDragdrop);
    EXPECT_TRUE(valid->acceptsAny());
    EXPECT_TRUE(valid->matches(world.trial, pointerRecord(PointerCode::DragDrop, 5, 5), DevDragdrop));
    EXPECT_TRUE(valid->matches(world.trial, pointerRecord(PointerCode::LButtonDown, 5, 5), DevDragdrop));
    // Any response still means an event the device takes: a move, an extra button and a record
    // without a pointer event are all refused.
    EXPECT_FALSE(valid->matches(world.trial, pointerRecord(PointerCode::MouseMove, 5, 5), DevDragdrop));
    EXPECT_FALSE(valid->matches(world.trial, pointerRecord(PointerCode::XButton1Down, 5, 5), DevDragdrop));
    EXPECT_FALSE(valid->matches(world.trial, ResponseRecord(), DevDragdrop));
}

TEST(ResponseValues, AValidSetWithoutValuesFallsBackOnTheCorrectSet)
{
    ValuesWorld world;
    CorrectResponseValues* correct = world.parsed(QStringLiteral("(\"a\")"), DevKeyboard);
    // Built directly and never refreshed: with no values of its own it answers from the correct
    // set, whose tables are already filled. Count and matches are therefore those of "a", code 30.
    ValidResponseValues valid(world.trial, correct);
    EXPECT_TRUE(valid.isDefined());
    EXPECT_TRUE(valid.matches(world.trial, codeRecord(30), DevKeyboard));
    EXPECT_FALSE(valid.matches(world.trial, codeRecord(48), DevKeyboard));
    EXPECT_EQ(valid.definedCount(world.trial, DevKeyboard), 1);

    CorrectResponseValues* any = world.parsed(QStringLiteral("(*)"), DevKeyboard);
    ValidResponseValues anyValid(world.trial, any);
    EXPECT_TRUE(anyValid.matches(world.trial, codeRecord(48), DevKeyboard));
    // Any key still has to be a key code; 256 lies just above the highest one, 255.
    EXPECT_FALSE(anyValid.matches(world.trial, codeRecord(256), DevKeyboard));
}

TEST(ResponseValues, ResponseCountsByDevice)
{
    ValuesWorld world;
    // One set serves all rows because the count follows the device passed in, not the one the list
    // was parsed for.
    ResponseValues* set = world.parsed(QStringLiteral("(*)"), DevKeyboard);
    const struct {
        int device;
        // 256 covers the key codes 0 to 255, and -1 stands for a device whose answers cannot be
        // counted, such as typed text.
        int count;
    } cases[] = {{DevKeyboard, 256}, {DevJoystick, 65}, {DevMouseKey, 21}, {DevSurveyItem, 2}, {DevOpenEnded, -1}, {DevMouse, 21}};
    for (const auto& c : cases)
        EXPECT_EQ(set->responseCount(world.trial, c.device), c.count) << c.device;
    // The number of scale points comes from the trial, so it has to be set before asking.
    world.trial->scalePoints = 7;
    EXPECT_EQ(set->responseCount(world.trial, DevLikert), 7);
}

TEST(ResponseValues, SimulatedResponses)
{
    ValuesWorld world;
    SimulatedInputEvent simulated;
    QString text;

    CorrectResponseValues* keys = world.parsed(QStringLiteral("(\"a\", \"b\")"), DevKeyboard);
    // The first argument is an index from 0 into the set's responses, so 1 picks "b", code 48.
    keys->makeMonkeyResponse(1, world.trial, DevKeyboard, simulated, text);
    EXPECT_EQ(simulated.code, 48);

    CorrectResponseValues* any = world.parsed(QStringLiteral("(anyresponse)"), DevOpenEnded);
    any->makeMonkeyResponse(0, world.trial, DevOpenEnded, simulated, text);
    // The quotation marks belong to the text: six letters and two marks make the 8 checked next.
    EXPECT_EQ(text, QStringLiteral("\"monkey\""));
    EXPECT_EQ(text.size(), 8);

    CorrectResponseValues* anyKey = world.parsed(QStringLiteral("(*)"), DevKeyboard);
    anyKey->makeMonkeyResponse(29, world.trial, DevKeyboard, simulated, text);
    // With any key allowed, index 29 gives code 30: the numbering starts at code 1, so the
    // simulation does not pick 0, the code for no response.
    EXPECT_EQ(simulated.code, 30);

    CorrectResponseValues* stick = world.parsed(QStringLiteral("(down, up)"), DevJoystick);
    ASSERT_EQ(stick->definedCount(world.trial, DevJoystick), 2);
    stick->makeMonkeyResponse(1, world.trial, DevJoystick, simulated, text);
    // The test leaves open which direction index 1 stands for and asks just that the code is one
    // the set accepts.
    EXPECT_TRUE(stick->joystickFlags.test(std::size_t(simulated.code)));

    CorrectResponseValues* item = world.parsed(QStringLiteral("(*)"), DevSurveyItem);
    item->makeMonkeyResponse(0, world.trial, DevSurveyItem, simulated, text);
    // For a survey item the code is a message number, and the parameter goes with it.
    EXPECT_EQ(simulated.code, std::int32_t(WM_NAVIGATION_BUTTON));
    EXPECT_EQ(simulated.parameter, 5005);
}

TEST(ResponseValues, AMouseSetWithoutShownStimuliReportsTheFailedSimulation)
{
    ValuesWorld world;
    // The element exists, so its name parses, but show() is never called and the trial therefore
    // has no shown stimuli to choose from.
    world.element(ElementType::text, QStringLiteral("hidden"));
    CorrectResponseValues* set = world.parsed(QStringLiteral("(hidden)"), DevTouchScreen);
    SimulatedInputEvent simulated;
    QString text;
    // Drops whatever was recorded during set-up, so the message found below comes from the
    // simulation.
    world.recorder.clear();
    set->makeMonkeyResponse(0, world.trial, DevTouchScreen, simulated, text);
    EXPECT_TRUE(world.recorder.texts().contains(QStringLiteral(
        "Monkey response failed: No non-empty response stimuli are available to select for a mouse response.")))
        << world.recorder.texts().join('\n').toStdString();
    // On failure the event is left with code 0, so no input is made up in place of the missing
    // stimulus.
    EXPECT_EQ(simulated.code, 0);
}
