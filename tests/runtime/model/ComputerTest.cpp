/*
 * Tests the single Computer object that serves the "computer." properties and functions to
 * expressions. Most tests put made-up machine facts and input devices in place, drop the existing
 * instance and build a Script, which registers the computer's names in its own maps. Values are
 * then read through the current Script by qualified name, as an expression would, or straight from
 * the object's fields. The last tests use the real machine instead, one of them in a child process
 * with a changed locale. The facts must be in place before the Script is built, because system,
 * processor and network facts are taken up by then; memory is read again later.
 */
#include "runtime/model/Computer.h"

#include "platform/devices/InputDevices.h"
#include "platform/input/KeyboardLayout.h"
#include "platform/system/SystemFacts.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include "runtime/base/CapturedMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include <sys/utsname.h>

using namespace vortelan;

namespace {

// An empty hardware text or address list describes an adapter that has none, which several tests
// need.
platform::NetworkInterfaceFacts interface(const char* name, const char* hardware, bool loopback,
                                          QStringList addresses)
{
    platform::NetworkInterfaceFacts facts;
    facts.name = QLatin1String(name);
    facts.hardwareAddress = QLatin1String(hardware);
    facts.isLoopback = loopback;
    facts.ipv4Addresses = addresses;
    return facts;
}

// Reads a property of the current Script the way an expression does: by its qualified name, then
// through its owner. "<false>" when the owner refuses it, "<none>" when no such name is registered.
QString read(const char* qualifiedName)
{
    Property* property = currentScript ? currentScript->findProperty(QLatin1String(qualifiedName), nullptr) : nullptr;
    if (!property)
        return QStringLiteral("<none>");
    ExpressionValue value;
    if (!property->owner()->getProperty(*property, value))
        return QStringLiteral("<false>");
    return value.toText();
}

// Stricter than read: it needs a current Script and also checks that the value is an integer. It
// uses EXPECT because ASSERT can only be used in functions returning void, so a missing property
// is recorded as a failure and -1 is returned.
std::int64_t readInt(const char* qualifiedName)
{
    Property* property = currentScript->findProperty(QLatin1String(qualifiedName), nullptr);
    EXPECT_NE(property, nullptr) << qualifiedName;
    if (!property)
        return -1;
    ExpressionValue value;
    EXPECT_TRUE(property->owner()->getProperty(*property, value)) << qualifiedName;
    EXPECT_EQ(value.kind(), ExpressionValue::KindInteger) << qualifiedName;
    return value.toInt64();
}

// Each test gets a computer of its own, made from the facts it describes.
class ComputerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 2000000 of 8000000 kB available means a quarter is free, which is the memory load of 75
        // expected below.
        facts.memInfo = "MemTotal:        8000000 kB\nMemFree:  1000000 kB\nMemAvailable:    2000000 kB\n";
        // The frequency is in kHz, so 3600000 has to come out as 3600 MHz.
        facts.cpuMaxFrequency = "3600000\n";
        // The third adapter has a hardware address but no IP address. It therefore adds a second
        // macaddress but no second ipaddress.
        facts.interfaces = {
            interface("lo", "00:00:00:00:00:00", true, {QStringLiteral("127.0.0.1")}),
            interface("eth0", "52:54:00:12:34:56", false, {QStringLiteral("192.0.2.10")}),
            interface("wlan0", "52:54:00:ab:cd:ef", false, {}),
        };
        platform::setSystemFacts(&facts);
        // A desktop with one USB keyboard and no touch screen.
        platform::InputDeviceRecord keyboard;
        keyboard.sysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/input/input4");
        keyboard.properties.insert(QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("1"));
        keyboard.properties.insert(QStringLiteral("ID_BUS"), QStringLiteral("usb"));
        devices.devices = {keyboard};
        platform::setInputDeviceSource(&devices);
        // Done last: the next call of instance makes a new object, which then finds the facts and
        // devices set above.
        delete Computer::instance();
    }

    // The computer goes first, while its sources still exist. The sources are members of this
    // fixture, so the pointers to them must be taken back before it is destroyed.
    void TearDown() override
    {
        delete Computer::instance();
        platform::setInputDeviceSource(nullptr);
        platform::setSystemFacts(nullptr);
    }

    platform::FakeSystemFacts facts;
    platform::FakeInputDeviceSource devices;
};

} // namespace

TEST_F(ComputerTest, PropertiesReadTheMachineFacts)
{
    // Building the Script makes it the current one and registers the computer's names, so read
    // finds nothing before this line.
    Script script;
    // Texts such as the language or an address come back in quotes, while the two codes do not.
    // Hardware addresses change from colons and small letters to hyphens and capitals. The system
    // version comes from what the fake facts hold by default, as SetUp sets none.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"computer.language", "\"English\""},
        {"computer.languagecode", "en"},
        {"computer.countrycode", "US"},
        {"computer.languageid", "1033"},
        {"computer.os", "\"linux\""},
        {"computer.platform", "\"linux\""},
        {"computer.osmajorversion", "6"},
        {"computer.osminorversion", "1"},
        {"computer.cpuspeed", "3600"},
        {"computer.memory", "8000000"},
        {"computer.availablememory", "2000000"},
        {"computer.touch", "0"},
        {"computer.haskeyboard", "1"},
        {"computer.ipaddress.1", "\"192.0.2.10\""},
        {"computer.ipaddress.2", "<none>"},
        {"computer.macaddress.1", "\"52-54-00-12-34-56\""},
        {"computer.macaddress.2", "\"52-54-00-AB-CD-EF\""},
        {"computer.macaddress.3", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.name), QLatin1String(c.value)) << c.name;

    // Read apart from the table so that the kind can be checked as well: this value must be a
    // double.
    Property* resolution = script.findProperty(QStringLiteral("computer.timerresolution"), nullptr);
    ASSERT_NE(resolution, nullptr);
    ExpressionValue value;
    ASSERT_TRUE(resolution->owner()->getProperty(*resolution, value));
    EXPECT_EQ(value.kind(), ExpressionValue::KindDouble);
    EXPECT_DOUBLE_EQ(value.toDouble(), 0.0001);

    Computer* computer = Computer::instance();
    EXPECT_EQ(computer->osVersionText, QStringLiteral("6.1.0"));
    EXPECT_EQ(computer->osName(), QStringLiteral("Linux 6.1; x86_64"));
    EXPECT_EQ(computer->memoryLoad, 75);
    EXPECT_EQ(computer->ipAddress, QStringLiteral("192.0.2.10"));
    EXPECT_EQ(computer->macAddress, QStringLiteral("52-54-00-12-34-56"));
    EXPECT_FALSE(computer->isRightToLeft);
    EXPECT_FALSE(computer->isWow64);
}

TEST_F(ComputerTest, IsAReadOnlyUnnamedObject)
{
    Script script;
    Computer* computer = Computer::instance();
    EXPECT_EQ(computer->name(), QStringLiteral("computer"));
    EXPECT_EQ(computer->typeName(), QStringLiteral("computer"));
    EXPECT_EQ(computer->qualifiedName(), QStringLiteral("computer"));
    EXPECT_EQ(computer->typeId(), 6);
    EXPECT_FALSE(computer->isNamed());
    EXPECT_FALSE(computer->isElement());

    Property* os = script.findProperty(QStringLiteral("computer.os"), nullptr);
    ASSERT_NE(os, nullptr);
    EXPECT_TRUE(os->isReadOnly());
    // Refused twice over: the property says it is read-only, and the setter returns false and
    // leaves the value as it was.
    EXPECT_FALSE(computer->setProperty(*os, ExpressionValue(QStringLiteral("\"win10\""))));
    EXPECT_EQ(read("computer.os"), QStringLiteral("\"linux\""));

    // A property id the object does not serve, and an address index outside the list.
    Property foreign(computer, PropertyId::width, 1, -1);
    ExpressionValue value;
    EXPECT_FALSE(computer->getProperty(foreign, value));
    // Address indexes start at 1 and the facts give one address, so 0 and -1 are as wrong as 2 and
    // 3. These properties are built by hand because the Script would not register such names.
    for (int index : {-1, 0, 2, 3}) {
        Property address(computer, PropertyId::ipaddress, 1, index);
        EXPECT_FALSE(computer->getProperty(address, value)) << index;
    }
}

TEST_F(ComputerTest, KeyFunctions)
{
    // Fixes the layout so that the scan codes do not depend on the keyboard of the machine running
    // the test. The last line takes it away again for the tests that follow.
    platform::setCurrentKeyboardLayout(platform::KeyboardLayout::fromNames(QStringLiteral("us")));
    Script script;
    ASSERT_NE(script.functionMap.value(QStringLiteral("computer.chartoscancode")), nullptr);
    ASSERT_NE(script.functionMap.value(QStringLiteral("computer.scancodetochar")), nullptr);
    Computer* computer = Computer::instance();

    // Emptying the result first keeps the value of an earlier call from passing as this one's, and
    // lets the failing calls show that they wrote nothing.
    const auto call = [computer](int id, QList<ExpressionValue> arguments, ExpressionValue& result) {
        result.clear();
        return computer->callFunction(id, arguments, result);
    };
    ExpressionValue result;
    // The argument may be a quoted character or, as in the next call, the bare name of a key.
    EXPECT_EQ(call(FunctionId::chartoscancode, {ExpressionValue(QStringLiteral("\"a\""))}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 30);
    EXPECT_EQ(call(FunctionId::chartoscancode, {ExpressionValue(QStringLiteral("space"))}, result), ExpressionOk);
    EXPECT_EQ(result.toInt64(), 57);
    // Only two quotes, so no character is left once they are taken off.
    EXPECT_EQ(call(FunctionId::chartoscancode, {ExpressionValue(QStringLiteral("\"\""))}, result),
              ExpressionInvalidArgument);
    EXPECT_TRUE(result.isEmpty());

    // A key without a printable character still gives a text: 203 is shown as the left arrow.
    EXPECT_EQ(call(FunctionId::scancodetochar, {ExpressionValue(203)}, result), ExpressionOk);
    EXPECT_EQ(result.toString(), QString(QChar(0x2190)));
    EXPECT_EQ(call(FunctionId::scancodetochar, {ExpressionValue(57)}, result), ExpressionOk);
    EXPECT_EQ(result.toString(), QStringLiteral("Space"));
    EXPECT_EQ(call(FunctionId::scancodetochar, {ExpressionValue(30)}, result), ExpressionOk);
    EXPECT_EQ(result.toString(), QStringLiteral("A"));
    for (int code : {256, -1}) {
        EXPECT_EQ(call(FunctionId::scancodetochar, {ExpressionValue(code)}, result), ExpressionInvalidArgument)
            << code;
        EXPECT_TRUE(result.isEmpty());
    }

    const QList<ExpressionValue> two = {ExpressionValue(1), ExpressionValue(2)};
    EXPECT_EQ(call(FunctionId::chartoscancode, two, result), ExpressionWrongArgumentCount);
    EXPECT_EQ(call(FunctionId::scancodetochar, two, result), ExpressionWrongArgumentCount);
    EXPECT_EQ(call(FunctionId::scancodetochar, {}, result), ExpressionWrongArgumentCount);
    // abs is a known function id but not one the computer serves, which is a different error from
    // a wrong argument or count.
    EXPECT_EQ(call(FunctionId::abs, {ExpressionValue(1)}, result), ExpressionItemNotFound);
    platform::setCurrentKeyboardLayout(nullptr);
}

TEST_F(ComputerTest, AddressFiltersAndAdapterChoice)
{
    facts.interfaces = {
        interface("lo", "00:00:00:00:00:00", true, {QStringLiteral("127.0.0.1")}),
        interface("tun0", "", false, {QStringLiteral("10.8.0.2")}),                     // no hardware address
        interface("ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:1b:2c", false,
                  {QStringLiteral("10.9.0.2")}),                                         // not six bytes
        interface("eth0", "52:54:00:12:34:56", false,
                  {QStringLiteral("0.0.0.0"), QStringLiteral("1.1.1.1"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("1.2.34"), QStringLiteral("1.2.3.4"), QStringLiteral("198.51.100.7")}),
    };
    Script script;
    Computer* computer = Computer::instance();
    EXPECT_EQ(computer->macAddresses, QStringList{QStringLiteral("52-54-00-12-34-56")});
    EXPECT_EQ(computer->ipAddresses, (QStringList{QStringLiteral("1.2.3.4"), QStringLiteral("198.51.100.7")}));
    EXPECT_EQ(read("computer.ipaddress.2"), QStringLiteral("\"198.51.100.7\""));

    // A machine whose only address is loopback reports none.
    facts.interfaces = {interface("lo", "00:00:00:00:00:00", true, {QStringLiteral("127.0.0.1")})};
    // Registering again reads the adapters anew, so the changed facts take effect without a new
    // Script, and the numbered names of the old addresses disappear.
    computer->registerProperties();
    EXPECT_TRUE(computer->ipAddress.isEmpty());
    EXPECT_TRUE(computer->macAddress.isEmpty());
    EXPECT_EQ(read("computer.ipaddress.1"), QStringLiteral("<none>"));
    EXPECT_EQ(read("computer.macaddress.1"), QStringLiteral("<none>"));
}

TEST_F(ComputerTest, EveryAdapterCountsEvenThirty)
{
    facts.interfaces.clear();
    for (int i = 0; i < 30; ++i) {
        // The number is written as two hex digits with a leading zero, so 29 becomes "1d".
        const QString mac = QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 16, QLatin1Char('0'));
        // The temporary byte array lives until the end of this statement, and interface copies its
        // text into a QString before that.
        facts.interfaces.append(interface("veth", mac.toLatin1().constData(), false,
                                          {QStringLiteral("10.0.0.%1").arg(i + 10)}));
    }
    Script script;
    EXPECT_EQ(Computer::instance()->macAddresses.size(), 30);
    EXPECT_EQ(read("computer.ipaddress.1"), QStringLiteral("\"10.0.0.10\""));
    // Names count from 1 while i counts from 0, so name 30 belongs to i = 29: address 10 + 29 = 39
    // and last hardware byte 1D.
    EXPECT_EQ(read("computer.ipaddress.30"), QStringLiteral("\"10.0.0.39\""));
    EXPECT_EQ(read("computer.macaddress.30"), QStringLiteral("\"02-00-00-00-00-1D\""));
}

TEST_F(ComputerTest, EachScriptRegistersTheComputerAndItsCurrentAdapters)
{
    // Held by pointers so that the test decides when each Script ends: the inner one first, then
    // the outer.
    auto outer = std::make_unique<Script>();
    EXPECT_NE(outer->propertyMap.value(QStringLiteral("computer.os")), nullptr);
    EXPECT_NE(outer->propertyMap.value(QStringLiteral("computer.macaddress.1")), nullptr);
    EXPECT_NE(outer->propertyMap.value(QStringLiteral("computer.macaddress.2")), nullptr);
    Computer* computer = Computer::instance();

    // The network is read again for each Script: an adapter that went away is no longer listed.
    facts.interfaces.removeLast();
    // Built while the outer Script is still alive, so the computer is registered in two Scripts at
    // once.
    auto inner = std::make_unique<Script>();
    EXPECT_NE(inner->propertyMap.value(QStringLiteral("computer.os")), nullptr);
    EXPECT_NE(inner->propertyMap.value(QStringLiteral("computer.macaddress.1")), nullptr);
    EXPECT_EQ(inner->propertyMap.value(QStringLiteral("computer.macaddress.2")), nullptr);
    // Pointers are compared, not values: the computer's own map has the short name "os" for the
    // very object which the newest Script holds as "computer.os".
    EXPECT_EQ(computer->propertyMap.value(QStringLiteral("os")),
              inner->propertyMap.value(QStringLiteral("computer.os")));

    // Once the inner Script is gone, the computer's own maps refer to the outer Script's objects.
    inner.reset();
    EXPECT_EQ(computer->propertyMap.value(QStringLiteral("os")),
              outer->propertyMap.value(QStringLiteral("computer.os")));
    EXPECT_EQ(computer->functionMap.value(QStringLiteral("chartoscancode")),
              outer->functionMap.value(QStringLiteral("computer.chartoscancode")));
    EXPECT_EQ(read("computer.os"), QStringLiteral("\"linux\""));

    // Registering twice into one Script keeps one set of names.
    const int count = outer->propertyMap.size();
    // The names are already there, so the size must not grow.
    computer->registerProperties();
    EXPECT_EQ(outer->propertyMap.size(), count);
    EXPECT_NE(computer->propertyMap.value(QStringLiteral("language")), nullptr);

    // With the last Script gone the computer itself lives on, but its maps must be empty, or they
    // would point to objects that went with the Script.
    outer.reset();
    EXPECT_TRUE(computer->propertyMap.isEmpty());
    EXPECT_TRUE(computer->functionMap.isEmpty());
}

TEST_F(ComputerTest, MemoryIsReadAgainAtEachRead)
{
    Script script;
    // Between the two reads only the facts change, not the Script, so the second value shows that
    // the source is read at each request.
    EXPECT_EQ(readInt("computer.availablememory"), 2000000);
    facts.memInfo = "MemTotal:        8000000 kB\nMemAvailable:    1500000 kB\n";
    EXPECT_EQ(readInt("computer.availablememory"), 1500000);

    // Above 2 TiB the KiB count no longer fits an int; it stops at the largest one.
    facts.memInfo = "MemTotal:  3221225472 kB\nMemAvailable: 805306368 kB\n";
    // The total is 3 TiB, 3221225472 KiB, while an int ends at 2147483647.
    EXPECT_EQ(readInt("computer.memory"), INT_MAX);
    Computer* computer = Computer::instance();
    // Reading the total has brought this field up to date as well.
    EXPECT_EQ(computer->availableMemoryKiB, 805306368);
    // The load comes from the full total: 805306368 is a quarter of 3221225472, so 75. From the
    // capped total it would be about 62.
    EXPECT_EQ(computer->memoryLoad, 75);
}

TEST_F(ComputerTest, UnreadableSourcesLeaveConstructionValuesAndPostNothing)
{
    // The release, machine name and processor text are emptied too, since the fake facts bring
    // values of their own for them.
    facts.release.clear();
    facts.machineName.clear();
    facts.memInfo.clear();
    facts.cpuInfo.clear();
    facts.cpuMaxFrequency.clear();
    facts.interfaces.clear();

    // Has to exist before the Script, so that messages posted while the computer is being built
    // are caught too.
    CapturedMessages captured;
    Script script;
    Computer* computer = Computer::instance();
    computer->updateMemoryStatus();
    EXPECT_EQ(computer->totalMemoryKiB, 0);
    EXPECT_EQ(computer->availableMemoryKiB, 0);
    EXPECT_EQ(computer->memoryLoad, 0);
    EXPECT_EQ(computer->cpuMHz, 0u);
    EXPECT_EQ(computer->osMajorVersion, 0);
    EXPECT_TRUE(computer->osVersionText.isEmpty());
    // The system name is there even with every source empty, unlike the version, which stays 0.
    EXPECT_EQ(read("computer.os"), QStringLiteral("\"linux\""));
    EXPECT_EQ(read("computer.memory"), QStringLiteral("0"));
    EXPECT_EQ(read("computer.cpuspeed"), QStringLiteral("0"));
    EXPECT_TRUE(captured.messages().empty()) << qPrintable(captured.texts().join(QLatin1Char('|')));
}

TEST(ComputerMachine, ReadsThisMachine)
{
    // There is no fixture here, so the real sources apply. Deleting the instance makes sure that
    // none built from other facts is left.
    delete Computer::instance();
    Script script;
    Computer* computer = Computer::instance();

    struct utsname name {};
    ASSERT_EQ(::uname(&name), 0);
    const QString release = QString::fromLocal8Bit(name.release);
    // Only the first two numbers matter: a release such as "6.1.0-generic" gives 6 and 1.
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(release);
    ASSERT_TRUE(version.hasMatch()) << qPrintable(release);
    EXPECT_EQ(readInt("computer.osmajorversion"), version.captured(1).toInt());
    EXPECT_EQ(readInt("computer.osminorversion"), version.captured(2).toInt());
    EXPECT_EQ(computer->osName(), QStringLiteral("Linux %1.%2; %3")
                                      .arg(version.captured(1), version.captured(2), QString::fromLocal8Bit(name.machine)));

    QFile meminfo(QStringLiteral("/proc/meminfo"));
    // Where the file cannot be opened, the memory comparison is left out and the test goes on.
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch total =
            QRegularExpression(QStringLiteral("MemTotal:\\s+(\\d+) kB")).match(QString::fromLatin1(meminfo.readAll()));
        ASSERT_TRUE(total.hasMatch());
        const double expected = total.captured(1).toDouble();
        // One percent of room is left, as the two readings are made separately.
        EXPECT_NEAR(double(readInt("computer.memory")), expected, expected / 100);
    }

    // The tests run under C.UTF-8, which names no language and reads as US English.
    EXPECT_EQ(read("computer.language"), QStringLiteral("\"English\""));
    EXPECT_EQ(read("computer.languagecode"), QStringLiteral("en"));
    EXPECT_EQ(read("computer.countrycode"), QStringLiteral("US"));
    EXPECT_EQ(readInt("computer.languageid"), 1033);
    EXPECT_EQ(read("computer.os"), QStringLiteral("\"linux\""));
    EXPECT_DOUBLE_EQ(computer->timerResolution, 0.0001);
    for (const QString& address : computer->ipAddresses)
        EXPECT_NE(address, QStringLiteral("127.0.0.1"));
}

// Runs in a child whose whole environment is US English, as on a machine set up that way.
TEST(ComputerLocaleChild, SystemLocaleEnUs)
{
    // In an ordinary run of the whole test program the variable is not set and the test is
    // skipped.
    if (qEnvironmentVariable("VORTELAN_COMPUTER_LOCALE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only inside ComputerLocale.UsEnglishMachine";
    // Checked first: if the locale did not take effect, the values below would prove nothing about
    // it.
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("en_US"));
    Script script;
    EXPECT_EQ(read("computer.language"), QStringLiteral("\"English\""));
    EXPECT_EQ(read("computer.languagecode"), QStringLiteral("en"));
    EXPECT_EQ(read("computer.countrycode"), QStringLiteral("US"));
    EXPECT_EQ(read("computer.languageid"), QStringLiteral("1033"));
    EXPECT_EQ(read("computer.os"), QStringLiteral("\"linux\""));
    EXPECT_EQ(read("computer.platform"), QStringLiteral("\"linux\""));
    EXPECT_DOUBLE_EQ(Computer::instance()->timerResolution, 0.0001);
}

TEST(ComputerLocale, UsEnglishMachine)
{
    QProcess child;
    // Starts from the current environment, so the child keeps its paths and library settings.
    // LC_ALL outranks LANG and the other LC_ variables, so this one entry decides the locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("VORTELAN_COMPUTER_LOCALE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Error output is joined with standard output, so the failure messages below show all that the
    // child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program again, limited to the one test that checks for the variable.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ComputerLocaleChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // Told apart from the exit code: a crash of the child shows here.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A skipped test also ends with exit code 0. Only this line of output proves that the child's
    // test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
