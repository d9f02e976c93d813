// What the rows of the settings with a syntax of their own cannot show: item texts (the item element
// has no named attributes), elements a parser makes, flags that outlive one element, values that
// must never make a parser loop, and the machine's parallel ports.

#include "ParserWorld.h"

#include "runtime/stimuli/AnimationBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/input/Manager.h"
#include "runtime/stimuli/PointsAnimation.h"
#include "runtime/survey/TextboxItem.h"
#include "runtime/input/ParallelPort.h"

#include "platform/ports/ParallelPortNodes.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vortelan;
using parsertest::ParserWorld;

namespace {

using testsupport::textsOf;

} // namespace

// Each setting of an item element is one quoted text: escapes are removed, "<% %>" parts are kept for
// the stimulus to expand.
TEST(SettingParsers, ItemTextsInDefinitionOrder)
{
    ParserWorld world;
    auto* item = dynamic_cast<parsertest::RecordingItem*>(world.element(ElementType::item, QStringLiteral("words")));
    ASSERT_NE(item, nullptr);
    item->currentAttribute = QStringLiteral("1");
    EXPECT_GE(item->parseItems(QStringLiteral(" \"say ~\"hi~\"\"")), 0);
    EXPECT_GE(item->parseItems(QStringLiteral("\"<% values.name %> here\"")), 0);
    EXPECT_EQ(item->parseItems(QStringLiteral("plain")), -1);
    EXPECT_EQ(item->texts, (QStringList{QStringLiteral("\"say \"hi\"\""), QStringLiteral("\"<% values.name %> here\"")}));
    EXPECT_EQ(textsOf(item), QStringList{QStringLiteral("Missing double quotes.")});
}

TEST(SettingParsers, AnimationsOfAnHtmlStimulusAreRefused)
{
    ParserWorld world;
    Element* html = world.element(ElementType::html, QStringLiteral("page"));
    html->currentAttribute = QStringLiteral("animation");
    QList<AnimationBase*> animations;
    EXPECT_EQ(html->parseAnimation(QStringLiteral("path(1000, 1, 1, 2)"), animations), -1);
    EXPECT_TRUE(animations.isEmpty());
    EXPECT_EQ(textsOf(html), QStringList{QStringLiteral("is not a valid attribute.")});
}

// Whatever stands between the parentheses of a path, the parse ends, keeping the points read before
// the first character it cannot read on from.
TEST(SettingParsers, PathPointsNeverLoop)
{
    ParserWorld world;
    Element* text = world.element(ElementType::text, QStringLiteral("t"));
    text->currentAttribute = QStringLiteral("animation");
    const struct
    {
        const char* value;
        int points;
    } cases[] = {
        {"path(1000, 1, 10, 10 = 20, 30)", 1}, {"points(1, 1, \"a\" \"b\")", 0},   {"path(1, 1, 1 2 3 4 *)", 2},
        {"path(1, 1, ((((((((()", 0},           {"points(1, 1, 5 6 'x' 7 8)", 1}, {"path(1, 1, /, /, /)", 0},
        {"path(1, 1, 1, 2, 3)", 1},
    };
    for (const auto& c : cases) {
        QList<AnimationBase*> animations;
        EXPECT_GE(text->parseAnimation(QString::fromLatin1(c.value), animations), 0) << c.value;
        ASSERT_EQ(animations.size(), 1) << c.value;
        auto* points = dynamic_cast<PointsAnimation*>(animations.first());
        ASSERT_NE(points, nullptr) << c.value;
        EXPECT_EQ(points->points.size(), c.points) << c.value;
        qDeleteAll(animations);
    }
}

// One element that needs speech makes the run prepare it, whatever other elements ask for.
TEST(SettingParsers, DeviceUseOnlyRises)
{
    ParserWorld world;
    Element* first = world.element(ElementType::trial, QStringLiteral("a"));
    Element* second = world.element(ElementType::openended, QStringLiteral("b"));
    InputDeviceSetting speech;
    InputDeviceSetting keyboard;
    first->parseInputDevice(QStringLiteral("voice"), speech);
    second->parseInputDevice(QStringLiteral("keyboard"), keyboard);
    ASSERT_NE(Manager::instance(), nullptr);
    EXPECT_TRUE(Manager::instance()->useSpeech);
    EXPECT_FALSE(Manager::instance()->useVoiceKey);
    EXPECT_EQ(keyboard.kind, 5);

    // Two settings of one port share the Manager's device.
    InputDeviceSetting one;
    InputDeviceSetting two;
    first->parseInputDevice(QStringLiteral("com4"), one);
    second->parsePort(QStringLiteral("COM4"), two);
    EXPECT_NE(one.device, nullptr);
    EXPECT_EQ(one.device, two.device);
}

// The text box of an "other" option belongs to the option item and is a survey item of the Script.
TEST(SettingParsers, TheOtherTextBoxBelongsToItsOptionItem)
{
    ParserWorld world;
    Element* options = world.element(ElementType::radiobuttons, QStringLiteral("colour"));
    options->currentAttribute = QStringLiteral("other");
    survey::TextboxItem* box = nullptr;
    int index = -1;
    QStringList texts{QStringLiteral("red"), QStringLiteral("blue")};
    EXPECT_GE(options->parseOtherOption(QStringLiteral("\"another colour\""), box, index, texts), 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parent(), options);
    EXPECT_EQ(box->caption(), QStringLiteral("another colour"));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(world.script->surveyItemLookup.value(box->name().toLower()), box);
}

TEST(ParallelPorts, NodesAndTheSimulatedMachine)
{
    EXPECT_EQ(platform::parallelPortNode(1), QStringLiteral("/dev/parport0"));
    EXPECT_EQ(platform::parallelPortNode(9), QStringLiteral("/dev/parport8"));
    EXPECT_TRUE(platform::parallelPortNode(0).isEmpty());
    EXPECT_TRUE(platform::parallelPortNode(10).isEmpty());

    platform::simulateParallelPorts({5, 3, 12, 3});
    EXPECT_TRUE(platform::parallelPortsSimulated());
    EXPECT_EQ(platform::parallelPortNumbers(), (QList<int>{3, 5}));
    EXPECT_EQ(ParallelPort::instance()->findFirstPort(), 3);
    platform::simulateParallelPorts({});
    EXPECT_EQ(ParallelPort::instance()->findFirstPort(), 0);

    // The real machine: the ports whose node exists, in order.
    platform::useRealParallelPorts();
    EXPECT_FALSE(platform::parallelPortsSimulated());
    for (int number : platform::parallelPortNumbers())
        EXPECT_TRUE(QFile::exists(platform::parallelPortNode(number))) << number;
    platform::simulateParallelPorts({});
}

// Addresses are kept as asked, and the log says once that ppdev chooses them itself.
TEST(ParallelPorts, AddressesAreKeptAndNotedOnce)
{
    delete Logger::instance();
    const QString logFile = testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log");
    QFile::remove(logFile);
    auto* logger = new Logger;
    logger->enabled = true;

    ParallelPort port;
    port.setAddress(1, 0x378);
    port.setAddress(2, 0x278);
    EXPECT_EQ(port.requestedAddress(1), 0x378);
    EXPECT_EQ(port.requestedAddress(2), 0x278);
    port.registerPort(2, false);
    port.registerPort(2, true);
    port.registerPort(0, true);
    EXPECT_TRUE(port.isInputPort(2));
    EXPECT_FALSE(port.isRegistered(0));

    const QString log = QString::fromUtf8(testsupport::readFile(logFile));
    EXPECT_EQ(log.count(QStringLiteral("cannot override")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("0x378 asked for LPT1"))) << log.toStdString();

    port.close();
    EXPECT_EQ(port.requestedAddress(1), 0);
    EXPECT_FALSE(port.isRegistered(2));
    delete Logger::instance();
}
