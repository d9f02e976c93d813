/*
 * Turns raw descriptions of the machine (uname, text under /proc and /sys, Qt's locale and
 * interface list) into the plain structs of the header. Each derived fact of the base class
 * fetches its source through a virtual call and hands it to a free function, so a provider
 * supplies only raw material and the interpretation is shared. A source that cannot be read
 * arrives as empty text, which the parsers answer with an invalid or zero result. Callers go
 * through systemFacts(), whose one piece of shared state is an atomic override pointer. No reading
 * is cached, so each query fetches its source again.
 */
#include "platform/system/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>

#include <atomic>
#include <cmath>

#include <sys/utsname.h>

namespace platform {

namespace {

// Null selects the real machine. The object is not owned here, so it must outlive both its time as
// the override and any reference systemFacts() handed out; the atomic covers the pointer, not the
// object's contents.
std::atomic<SystemFacts*> s_override{nullptr};

// The key of a "Key: value" line of the /proc files, and the text after the colon.
bool splitProcLine(const QByteArray& line, QByteArray& key, QByteArray& value)
{
    // The first colon splits the line, so a value may hold further colons.
    const int colon = line.indexOf(':');
    if (colon < 0)
        return false;
    // /proc/cpuinfo pads keys with tabs before the colon; without the trim a comparison with "cpu
    // MHz" would not match.
    key = line.left(colon).trimmed();
    value = line.mid(colon + 1).trimmed();
    return true;
}

} // namespace

SystemFacts::~SystemFacts() = default;

KernelVersion SystemFacts::kernelVersion() const
{
    return parseKernelRelease(kernelRelease());
}

MemoryFacts SystemFacts::memory() const
{
    return parseMemInfo(memInfoText());
}

std::uint32_t SystemFacts::cpuMHz() const
{
    // Zero stands for unknown, so an absent cpufreq file (empty text, failed parse) falls through
    // to cpuinfo.
    if (const std::uint32_t mhz = parseCpuMaxFrequencyMHz(cpuMaxFrequencyText()))
        return mhz;
    return parseCpuInfoMHz(cpuInfoText());
}

LocaleFacts SystemFacts::localeFacts() const
{
    return readLocaleFacts(locale());
}

RealSystemFacts::RealSystemFacts(const QString& root) : m_root(root) {}

QString RealSystemFacts::kernelRelease() const
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return QString();
    return QString::fromLocal8Bit(name.release);
}

QString RealSystemFacts::machine() const
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return QString();
    return QString::fromLocal8Bit(name.machine);
}

QByteArray RealSystemFacts::readSource(const char* relativePath) const
{
    // The /proc and /sys files report a size of 0, so they are read to their end rather than by size.
    QFile file(QDir(m_root).filePath(QLatin1String(relativePath)));
    // A missing file and an unreadable one look the same to callers as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray RealSystemFacts::memInfoText() const
{
    return readSource("proc/meminfo");
}

QByteArray RealSystemFacts::cpuInfoText() const
{
    return readSource("proc/cpuinfo");
}

QByteArray RealSystemFacts::cpuMaxFrequencyText() const
{
    return readSource("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
}

QLocale RealSystemFacts::locale() const
{
    return QLocale::system();
}

QList<NetworkInterfaceFacts> RealSystemFacts::networkInterfaces() const
{
    QList<NetworkInterfaceFacts> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        NetworkInterfaceFacts facts;
        facts.name = interface.name();
        facts.hardwareAddress = interface.hardwareAddress();
        facts.isLoopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            // An interface without IPv4 addresses is still listed, with an empty address list.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                facts.ipv4Addresses.append(entry.ip().toString());
        }
        result.append(facts);
    }
    return result;
}

SystemFacts& systemFacts()
{
    static RealSystemFacts real;
    // Loaded once, so that the null test and the dereference see the same pointer even if another
    // thread changes the override in between.
    SystemFacts* facts = s_override.load();
    return facts ? *facts : real;
}

void setSystemFacts(SystemFacts* facts)
{
    s_override.store(facts);
}

KernelVersion parseKernelRelease(const QString& release)
{
    // Only the leading dotted numbers count: "6.1.0-18-amd64" is 6.1.0, "5.15.0" and "6.1" alike.
    KernelVersion version;
    // Filled in this order; wherever the loop stops, the remaining parts keep their 0.
    int* const parts[] = {&version.major, &version.minor, &version.patch};
    int at = 0;
    for (int* part : parts) {
        const int start = at;
        // isDigit also accepts the digits of other scripts; the bound keeps to ASCII.
        while (at < release.size() && release.at(at).isDigit() && release.at(at).unicode() < 0x80)
            ++at;
        if (at == start)
            break;
        bool ok = false;
        *part = release.mid(start, at - start).toInt(&ok);
        // Too large for an int: the number counts as 0 and reading ends, but parts already read
        // stand.
        if (!ok) {
            *part = 0;
            break;
        }
        // Validity rests on the major number alone, so "6" is valid as 6.0.0, while an empty
        // release or one that starts with a letter is not.
        if (part == parts[0])
            version.valid = true;
        // In "6.1.0-18-amd64" the dots at 1 and 3 lead on to the next number, and the dash at 5
        // ends the reading.
        if (at >= release.size() || release.at(at) != QLatin1Char('.'))
            break;
        ++at;
    }
    return version;
}

MemoryFacts parseMemInfo(const QByteArray& text)
{
    MemoryFacts memory;
    bool haveTotal = false;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        QByteArray key;
        QByteArray value;
        if (!splitProcLine(line, key, value))
            continue;
        if (key != "MemTotal" && key != "MemAvailable")
            continue;
        // "16318048 kB": the kernel's kB are KiB.
        bool ok = false;
        const std::int64_t kib = value.split(' ').value(0).toLongLong(&ok);
        // A malformed line is passed over and leaves any earlier value in place; among several
        // good lines for one key the last wins.
        if (!ok || kib < 0)
            continue;
        if (key == "MemTotal") {
            memory.totalKiB = kib;
            haveTotal = true;
        } else {
            memory.availableKiB = kib;
        }
    }
    // The total is required. Without it the available figure is dropped too; a total alone is
    // valid, with 0 available.
    memory.valid = haveTotal;
    if (!haveTotal)
        memory.availableKiB = 0;
    return memory;
}

std::uint32_t parseCpuMaxFrequencyMHz(const QByteArray& text)
{
    bool ok = false;
    // The trim takes off the newline that ends the sysfs text.
    const qulonglong khz = text.trimmed().toULongLong(&ok);
    if (!ok)
        return 0;
    // Whole MHz, rounded down: 3600000 gives 3600 and 2999999 gives 2999.
    return std::uint32_t(khz / 1000);
}

std::uint32_t parseCpuInfoMHz(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        QByteArray key;
        QByteArray value;
        // There is one such line for each processor; the first decides, and if it is unusable the
        // answer is 0 without trying the next.
        if (!splitProcLine(line, key, value) || key != "cpu MHz")
            continue;
        bool ok = false;
        const double mhz = value.toDouble(&ok);
        // The range is tested before the conversion, since a double outside the target's range has
        // no defined result. Rounds to nearest: 2399.998 gives 2400.
        if (ok && std::isfinite(mhz) && mhz > 0 && mhz < 4294967295.0)
            return std::uint32_t(std::lround(mhz));
        return 0;
    }
    return 0;
}

QByteArray hardwareAddressBytes(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return QByteArray();
    QByteArray bytes;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // Two characters at most keep the value within one byte. One bad part discards the whole
        // address, so the result has either six bytes or none.
        if (part.size() != 2 || !ok)
            return QByteArray();
        bytes.append(char(value));
    }
    return bytes;
}

int windowsLanguageId(const QLocale& locale)
{
    // The ids scripts written on Windows compare against; a locale outside the table is 0.
    static const QHash<QString, int> ids = {
        {QStringLiteral("en_US"), 1033}, {QStringLiteral("en_GB"), 2057}, {QStringLiteral("en_AU"), 3081},
        {QStringLiteral("en_CA"), 4105}, {QStringLiteral("en_NZ"), 5129}, {QStringLiteral("en_IE"), 6153},
        {QStringLiteral("en_ZA"), 7177}, {QStringLiteral("en_IN"), 16393}, {QStringLiteral("de_DE"), 1031},
        {QStringLiteral("de_CH"), 2055}, {QStringLiteral("de_AT"), 3079}, {QStringLiteral("fr_FR"), 1036},
        {QStringLiteral("fr_BE"), 2060}, {QStringLiteral("fr_CA"), 3084}, {QStringLiteral("fr_CH"), 4108},
        {QStringLiteral("es_ES"), 3082}, {QStringLiteral("es_MX"), 2058}, {QStringLiteral("es_AR"), 11274},
        {QStringLiteral("it_IT"), 1040}, {QStringLiteral("it_CH"), 2064}, {QStringLiteral("nl_NL"), 1043},
        {QStringLiteral("nl_BE"), 2067}, {QStringLiteral("pt_BR"), 1046}, {QStringLiteral("pt_PT"), 2070},
        {QStringLiteral("ru_RU"), 1049}, {QStringLiteral("uk_UA"), 1058}, {QStringLiteral("pl_PL"), 1045},
        {QStringLiteral("cs_CZ"), 1029}, {QStringLiteral("sk_SK"), 1051}, {QStringLiteral("hu_HU"), 1038},
        {QStringLiteral("ro_RO"), 1048}, {QStringLiteral("bg_BG"), 1026}, {QStringLiteral("hr_HR"), 1050},
        {QStringLiteral("sl_SI"), 1060}, {QStringLiteral("el_GR"), 1032}, {QStringLiteral("tr_TR"), 1055},
        {QStringLiteral("sv_SE"), 1053}, {QStringLiteral("da_DK"), 1030}, {QStringLiteral("nb_NO"), 1044},
        {QStringLiteral("fi_FI"), 1035}, {QStringLiteral("is_IS"), 1039}, {QStringLiteral("et_EE"), 1061},
        {QStringLiteral("lv_LV"), 1062}, {QStringLiteral("lt_LT"), 1063}, {QStringLiteral("ca_ES"), 1027},
        {QStringLiteral("he_IL"), 1037}, {QStringLiteral("ar_SA"), 1025}, {QStringLiteral("ar_EG"), 3073},
        {QStringLiteral("fa_IR"), 1065}, {QStringLiteral("hi_IN"), 1081}, {QStringLiteral("th_TH"), 1054},
        {QStringLiteral("vi_VN"), 1066}, {QStringLiteral("id_ID"), 1057}, {QStringLiteral("ms_MY"), 1086},
        {QStringLiteral("ja_JP"), 1041}, {QStringLiteral("ko_KR"), 1042}, {QStringLiteral("zh_CN"), 2052},
        {QStringLiteral("zh_TW"), 1028}, {QStringLiteral("zh_HK"), 3076}, {QStringLiteral("zh_SG"), 4100},
    };
    // The match is on the full language and country name: an English locale of an unlisted country
    // gives 0, not the id of en_US.
    return ids.value(locale.name(), 0);
}

LocaleFacts readLocaleFacts(const QLocale& locale)
{
    // The C and POSIX locales name no language; a machine set to them is read as US English.
    const QLocale effective =
        locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    LocaleFacts facts;
    facts.languageName = QLocale::languageToString(effective.language());
    // "en_US" splits at the underscore into "en" and "US".
    const QString name = effective.name();
    facts.languageCode = name.section(QLatin1Char('_'), 0, 0);
    facts.countryCode = name.section(QLatin1Char('_'), 1, 1);
    // Looked up from the substituted locale, so a machine set to C reports 1033 rather than 0.
    facts.languageId = windowsLanguageId(effective);
    facts.rightToLeft = effective.textDirection() == Qt::RightToLeft;
    return facts;
}

} // namespace platform
