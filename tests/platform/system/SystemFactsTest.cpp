/*
 * Checks how facts about the machine are read: parsers for kernel releases, memory, hardware
 * addresses and locales, and two providers behind one interface. FakeSystemFacts works on texts a
 * test puts in its fields, while RealSystemFacts reads files below a root folder, or describes the
 * running system when given none. The parsers get fixed texts; the real provider gets fixture
 * folders, an empty folder and this machine. The provider in use is shared by the whole process,
 * so a test that replaces it must put the real one back.
 */
#include "platform/system/SystemFacts.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

using platform::FakeSystemFacts;
using platform::RealSystemFacts;

namespace {

// The fixture macro is joined to the next literal at compile time, so the build must define it as
// a quoted string.
QString factsFixture(const char* name)
{
    return QStringLiteral(VORTELAN_FIXTURES "/systemfacts/") + QLatin1String(name);
}

} // namespace

TEST(SystemFacts, KernelReleasesReadAsLeadingNumbers)
{
    const struct {
        const char* release;
        bool valid;
        int major, minor, patch;
    } cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15, 153},
        {"6.8", true, 6, 8, 0},
        {"4.19.0+", true, 4, 19, 0},
        {"6.x", true, 6, 0, 0},
        {"", false, 0, 0, 0},
        {"linux", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const platform::KernelVersion version = platform::parseKernelRelease(QLatin1String(c.release));
        EXPECT_EQ(version.valid, c.valid) << c.release;
        EXPECT_EQ(version.major, c.major) << c.release;
        EXPECT_EQ(version.minor, c.minor) << c.release;
        EXPECT_EQ(version.patch, c.patch) << c.release;
    }
}

TEST(SystemFacts, MemInfoGivesTotalAndAvailableKiB)
{
    platform::MemoryFacts memory = platform::parseMemInfo(
        "MemTotal:       16318048 kB\nMemFree:         1203412 kB\nMemAvailable:    9875312 kB\n");
    EXPECT_TRUE(memory.valid);
    EXPECT_EQ(memory.totalKiB, 16318048);
    EXPECT_EQ(memory.availableKiB, 9875312);

    // 4 TiB stays exact here; the computer object decides how to show it.
    memory = platform::parseMemInfo("MemTotal: 4294967296 kB\nMemAvailable: 4000000000 kB\n");
    // This is 2^32 KiB, one more than an unsigned 32-bit field can hold.
    EXPECT_EQ(memory.totalKiB, 4294967296LL);

    // A kernel without MemAvailable still has a total.
    memory = platform::parseMemInfo("MemTotal: 2030048 kB\nMemFree: 120340 kB\n");
    EXPECT_TRUE(memory.valid);
    EXPECT_EQ(memory.availableKiB, 0);

    // Without a readable total the whole result is void: the third text has a good MemAvailable,
    // yet that figure is not passed on.
    for (const char* text : {"", "garbage", "MemAvailable: 100 kB\n", "MemTotal: lots kB\n"}) {
        memory = platform::parseMemInfo(text);
        EXPECT_FALSE(memory.valid) << text;
        EXPECT_EQ(memory.totalKiB, 0) << text;
        EXPECT_EQ(memory.availableKiB, 0) << text;
    }
}

TEST(SystemFacts, CpuSpeedPrefersCpufreqThenTheFirstCpuInfoLine)
{
    FakeSystemFacts facts;
    facts.cpuInfo = "processor\t: 0\ncpu MHz\t\t: 2394.554\n\nprocessor\t: 1\ncpu MHz\t\t: 3100.000\n";
    // The speed is rounded, not cut off: 2394.554 gives 2395. The second processor's 3100 is
    // ignored.
    EXPECT_EQ(facts.cpuMHz(), 2395u);
    // This source counts in kHz, so 3600000 gives 3600 MHz, and it wins over the cpuInfo text that
    // is still set.
    facts.cpuMaxFrequency = "3600000\n";
    EXPECT_EQ(facts.cpuMHz(), 3600u);
    // A value that is not a number counts as absent, and the speed comes from cpuInfo again.
    facts.cpuMaxFrequency = "unknown\n";
    EXPECT_EQ(facts.cpuMHz(), 2395u);
    facts.cpuInfo = "processor\t: 0\nBogoMIPS\t: 48.00\n"; // ARM boards list no speed
    EXPECT_EQ(facts.cpuMHz(), 0u);
    facts.cpuInfo.clear();
    // Zero stands for an unknown speed, whether the text lacks the line or is empty.
    EXPECT_EQ(facts.cpuMHz(), 0u);
}

// Exactly six groups of two hex digits in either case are accepted; anything shorter, longer or
// malformed gives an empty array. Six zero bytes are a well-formed address and must stay distinct
// from that empty answer.
TEST(SystemFacts, HardwareAddressesNeedSixBytes)
{
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"52:54:00:12:34:56", QByteArray::fromHex("525400123456")},
        {"52:54:00:ab:CD:ef", QByteArray::fromHex("525400abcdef")},
        {"00:00:00:00:00:00", QByteArray(6, '\0')},
        {"", QByteArray()},
        {"52:54:00:12:34", QByteArray()},
        {"52:54:00:12:34:56:78", QByteArray()},
        {"52:54:00:12:34:5", QByteArray()},
        {"52:54:00:12:34:zz", QByteArray()},
        {"00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00", QByteArray()}, // InfiniBand
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::hardwareAddressBytes(QLatin1String(c.text)), c.bytes) << c.text;
}

// A Windows language id holds the language in its low ten bits and the variant above them: 1033 is
// 1 * 1024 + 9 for US English, 2057 is 2 * 1024 + 9 for British. The C locale counts as US
// English, and a locale with no id known to the code, here Swahili, gives 0 while its names and
// codes are still filled in.
TEST(SystemFacts, LocalesGiveLanguageCountryAndWindowsIds)
{
    const struct {
        QLocale locale;
        const char* language;
        const char* languageCode;
        const char* countryCode;
        int id;
        bool rightToLeft;
    } cases[] = {
        {QLocale(QStringLiteral("en_US")), "English", "en", "US", 1033, false},
        {QLocale::c(), "English", "en", "US", 1033, false},
        {QLocale(QStringLiteral("en_GB")), "English", "en", "GB", 2057, false},
        {QLocale(QStringLiteral("de_DE")), "German", "de", "DE", 1031, false},
        {QLocale(QStringLiteral("fr_FR")), "French", "fr", "FR", 1036, false},
        {QLocale(QStringLiteral("es_ES")), "Spanish", "es", "ES", 3082, false},
        {QLocale(QStringLiteral("it_IT")), "Italian", "it", "IT", 1040, false},
        {QLocale(QStringLiteral("nl_NL")), "Dutch", "nl", "NL", 1043, false},
        {QLocale(QStringLiteral("pt_BR")), "Portuguese", "pt", "BR", 1046, false},
        {QLocale(QStringLiteral("ru_RU")), "Russian", "ru", "RU", 1049, false},
        {QLocale(QStringLiteral("ja_JP")), "Japanese", "ja", "JP", 1041, false},
        {QLocale(QStringLiteral("zh_CN")), "Chinese", "zh", "CN", 2052, false},
        {QLocale(QStringLiteral("he_IL")), "Hebrew", "he", "IL", 1037, true},
        {QLocale(QStringLiteral("ar_EG")), "Arabic", "ar", "EG", 3073, true},
        {QLocale(QStringLiteral("sw_KE")), "Swahili", "sw", "KE", 0, false},
    };
    for (const auto& c : cases) {
        const platform::LocaleFacts facts = platform::readLocaleFacts(c.locale);
        EXPECT_EQ(facts.languageName, QLatin1String(c.language)) << c.languageCode;
        EXPECT_EQ(facts.languageCode, QLatin1String(c.languageCode));
        EXPECT_EQ(facts.countryCode, QLatin1String(c.countryCode)) << c.languageCode;
        EXPECT_EQ(facts.languageId, c.id) << c.languageCode << "_" << c.countryCode;
        EXPECT_EQ(facts.rightToLeft, c.rightToLeft) << c.languageCode;
    }
}

TEST(SystemFacts, RealProviderReadsItsFileSourcesBelowItsRoot)
{
    const RealSystemFacts withCpufreq(factsFixture("cpufreq"));
    platform::MemoryFacts memory = withCpufreq.memory();
    EXPECT_TRUE(memory.valid);
    EXPECT_EQ(memory.totalKiB, 16318048);
    EXPECT_EQ(memory.availableKiB, 9875312);
    EXPECT_EQ(withCpufreq.cpuMHz(), 4600u);

    // With no frequency file in this folder, the speed comes from the cpuinfo text.
    const RealSystemFacts cpuInfoOnly(factsFixture("cpuinfo-only"));
    EXPECT_EQ(cpuInfoOnly.cpuMHz(), 2395u);
    EXPECT_EQ(cpuInfoOnly.memory().totalKiB, 2030048);

    // Missing files give empty or invalid facts, not an error. It also shows that the root is
    // respected: falling back to the machine's own /proc would yield a valid total.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const RealSystemFacts nothing(empty.path());
    EXPECT_TRUE(nothing.memInfoText().isEmpty());
    EXPECT_FALSE(nothing.memory().valid);
    EXPECT_EQ(nothing.cpuMHz(), 0u);
}

TEST(SystemFacts, RealProviderDescribesThisMachine)
{
    const RealSystemFacts facts;
    // Asked directly from the kernel, so the provider is compared with an independent reading.
    struct utsname name {};
    ASSERT_EQ(::uname(&name), 0);
    EXPECT_EQ(facts.kernelRelease(), QString::fromLocal8Bit(name.release));
    EXPECT_EQ(facts.machine(), QString::fromLocal8Bit(name.machine));
    EXPECT_TRUE(facts.kernelVersion().valid) << qPrintable(facts.kernelRelease());

    // The memory checks are skipped on a system that has no such file.
    if (QFile::exists(QStringLiteral("/proc/meminfo"))) {
        const platform::MemoryFacts memory = facts.memory();
        EXPECT_TRUE(memory.valid);
        EXPECT_GT(memory.totalKiB, 0);
        EXPECT_LE(memory.availableKiB, memory.totalKiB);
    }

    // Only IPv4 addresses are listed, and loopback says so.
    for (const platform::NetworkInterfaceFacts& interface : facts.networkInterfaces()) {
        // A colon occurs in every IPv6 address and in no dotted IPv4 one.
        for (const QString& address : interface.ipv4Addresses)
            EXPECT_FALSE(address.contains(QLatin1Char(':'))) << qPrintable(address);
        // A machine without this address passes, since there is then nothing to check.
        if (interface.ipv4Addresses.contains(QStringLiteral("127.0.0.1"))) {
            EXPECT_TRUE(interface.isLoopback) << qPrintable(interface.name);
        }
    }
}

TEST(SystemFacts, TestsCanStandInForTheMachine)
{
    platform::SystemFacts* real = &platform::systemFacts();
    EXPECT_NE(dynamic_cast<RealSystemFacts*>(real), nullptr);
    FakeSystemFacts fake;
    platform::setSystemFacts(&fake);
    EXPECT_EQ(&platform::systemFacts(), &fake);
    // Null brings back the real provider. This must happen before the fake, a local object, goes
    // out of scope, or the process would keep a dangling pointer.
    platform::setSystemFacts(nullptr);
    EXPECT_EQ(&platform::systemFacts(), real);
}
