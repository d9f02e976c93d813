/*
 * Answers script questions about the machine through one shared object named computer. The
 * Computer constructor reads kernel, CPU, locale and input facts once and keeps them in fields,
 * while memory is read again on each query and the network adapters on each registration.
 * getProperty() and callFunction() turn those fields and the key-name tables into expression
 * values. The object lives across Scripts but its property and function maps follow one Script at
 * a time, so followCurrentScript() has to run before anything is registered, and releaseScript()
 * hands the maps back to the enclosing Script. Creation, release and destruction share one mutex.
 */
#include "runtime/model/Computer.h"

#include "platform/system/Clock.h"
#include "platform/system/SystemFacts.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeyNames.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/base/SystemProbes.h"

#include <QtMath>

#include <limits>
#include <mutex>

namespace vortelan {

// Scripts written for other systems compare os against these words; "linux" is the one this build
// reports.
const char* const osNames[osNameCount] = {
    "win32s", "win95", "win98", "winnt35", "winnt4", "win2000", "winme",  "winxp", "win2003",
    "vista",  "win7",  "osx",   "win8",    "ios",    "win81",   "win10",  "future", "linux",
};

namespace {

// Guards s_instance. The Computer constructor runs while instance() holds this non-recursive
// mutex, so nothing reached from it may call instance() or forgetScript(): the thread would wait
// for itself.
std::mutex s_instanceMutex;
Computer* s_instance = nullptr;

const QString& computerName()
{
    static const QString name = QString::fromLatin1(elementTypeNames[ElementType::computer]);
    return name;
}

// KiB counts beyond the int range (2 TiB and more) would wrap; they stop at the largest int.
int clampToInt(std::int64_t value)
{
    // 2 TiB is 2147483648 KiB, one more than the largest int, and comes back as 2147483647.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < 0)
        return 0;
    return int(value);
}

// "52-54-00-AB-CD-EF"
QString formatMacAddress(const QByteArray& bytes)
{
    QStringList parts;
    // char may be signed, so the byte goes through quint8 first; otherwise 0xAB would widen to
    // ffffffab instead of ab. The width of 2 with '0' as fill turns 5 into 05.
    for (char byte : bytes)
        parts.append(QStringLiteral("%1").arg(uint(quint8(byte)), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char('-')).toUpper();
}

// Addresses that say nothing about the machine: unset, the old placeholder and loopback.
bool isReportedAddress(const QString& address)
{
    return address.size() > 6 && address != QLatin1String("0.0.0.0") && address != QLatin1String("1.1.1.1")
        && address != QLatin1String("127.0.0.1");
}

// Reads entry index of a list that scripts count from 1: index 1 gives list.at(0). Index 0, a
// negative index or one past the end returns false and leaves out untouched.
bool readIndexed(const QStringList& list, int index, ExpressionValue& out)
{
    if (index < 1 || index > list.size())
        return false;
    out.setQuotedString(list.at(index - 1));
    return true;
}

} // namespace

// Registers only the fixed properties and the functions, as the Computer part does not exist yet.
// The address properties follow when the Computer constructor runs initialize().
ComputerBase::ComputerBase()
{
    objectName = computerName();
    // Registers nothing unless a Script is current.
    ComputerBase::registerProperties();
}

ComputerBase::~ComputerBase() = default;

bool ComputerBase::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::os:
        // The code is -1 until initialize() sets it, so the range is checked before it indexes the
        // table.
        if (osVersionCode < 0 || osVersionCode >= osNameCount)
            return false;
        out.setQuotedString(QString::fromLatin1(osNames[osVersionCode]));
        return true;
    case PropertyId::platform:
        out.setQuotedString(QStringLiteral("linux"));
        return true;
    case PropertyId::osmajorversion:
        out.setInt(osMajorVersion);
        return true;
    case PropertyId::osminorversion:
        out.setInt(osMinorVersion);
        return true;
    case PropertyId::timerresolution:
        out.setDouble(timerResolution);
        return true;
    case PropertyId::cpuspeed:
        // cpuMHz is unsigned 32-bit; it widens to 64 bits before the clamp, so a huge value ends
        // at the largest int instead of turning negative.
        out.setInt(clampToInt(cpuMHz));
        return true;
    case PropertyId::memory:
        // Refreshed on each read, because memory use changes during a run. If the reading fails,
        // the figures of the last good one are reported.
        updateMemoryStatus();
        out.setInt(totalMemoryKiB);
        return true;
    case PropertyId::availablememory:
        updateMemoryStatus();
        out.setInt(availableMemoryKiB);
        return true;
    case PropertyId::language:
        out.setQuotedString(languageName);
        return true;
    case PropertyId::languageid:
        out.setInt(languageId);
        return true;
    case PropertyId::languagecode:
        out.setString(languageCode);
        return true;
    case PropertyId::countrycode:
        out.setString(countryCode);
        return true;
    case PropertyId::touch:
        out.setBool(isTouch);
        return true;
    case PropertyId::haskeyboard:
        out.setBool(hasKeyboard);
        return true;
    case PropertyId::ipaddress:
        return readIndexed(ipAddresses, property.index(), out);
    case PropertyId::macaddress:
        return readIndexed(macAddresses, property.index(), out);
    default:
        return false;
    }
}

// Refuses all assignments, which is what makes the properties read-only.
bool ComputerBase::setProperty(const Property&, const ExpressionValue&)
{
    return false;
}

// Handles the two key conversions itself and passes other function ids to PropertyBag. Both take
// exactly one argument, and result is set only when ExpressionOk is returned.
int ComputerBase::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    if (functionId != FunctionId::chartoscancode && functionId != FunctionId::scancodetochar)
        return PropertyBag::callFunction(functionId, arguments, result);
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    if (functionId == FunctionId::chartoscancode) {
        const QString key = arguments.at(0).toString();
        if (key.isEmpty())
            return ExpressionInvalidArgument;
        result.setInt(scanCodeFromKeyName(key));
        return ExpressionOk;
    }
    // Compared unsigned, so that a negative code is refused along with the large ones.
    const auto code = static_cast<std::uint64_t>(arguments.at(0).toInt64());
    // -1 becomes 18446744073709551615 here, so a single comparison covers both ends of the range 0
    // to 255.
    if (code > 255)
        return ExpressionInvalidArgument;
    result.setString(keyNameFromScanCode(unsigned(code)));
    return ExpressionOk;
}

// The four name queries share one string, since the object has no separate label, qualifier or
// type name. The references stay valid as long as the object does.
const QString& ComputerBase::name() const { return objectName; }
const QString& ComputerBase::qualifiedName() const { return objectName; }
const QString& ComputerBase::displayName() const { return objectName; }
const QString& ComputerBase::typeName() const { return objectName; }
int ComputerBase::typeId() const { return ElementType::computer; }
bool ComputerBase::isImplicit() const { return false; }
// The object reports a type id of its own but answers no to the element and stimulus questions, so
// code that goes by them does not treat it as a script element.
bool ComputerBase::isElement() const { return false; }
bool ComputerBase::isNamed() const { return false; }
bool ComputerBase::isStimulus() const { return false; }
bool ComputerBase::isVisualStimulus() const { return false; }

void ComputerBase::registerProperties()
{
    followCurrentScript();
    // ipaddress and macaddress are absent because they take an index; updateNetworkInfo()
    // registers one of each per list entry.
    static const int ids[] = {
        PropertyId::os,       PropertyId::platform,        PropertyId::osmajorversion, PropertyId::osminorversion,
        PropertyId::timerresolution, PropertyId::cpuspeed, PropertyId::memory,         PropertyId::availablememory,
        PropertyId::language, PropertyId::languageid,      PropertyId::languagecode,   PropertyId::countrycode,
        PropertyId::touch,    PropertyId::haskeyboard,
    };
    for (int id : ids)
        registerProperty(id, true, -1, -1);
    registerFunction(new Function(this, FunctionId::chartoscancode));
    registerFunction(new Function(this, FunctionId::scancodetochar));
}

void ComputerBase::followCurrentScript()
{
    // Registering again into the same Script must keep the maps, or the entries made so far would
    // be lost.
    if (m_mapsScript == currentScript)
        return;
    PropertyBag::propertyMap.clear();
    PropertyBag::functionMap.clear();
    m_mapsScript = currentScript;
}

void ComputerBase::releaseScript(Script* script)
{
    // Releasing a Script that the maps do not follow leaves them alone: with B nested in A and the
    // maps on B, releasing A changes nothing here.
    if (!script || script != m_mapsScript)
        return;
    PropertyBag::propertyMap.clear();
    PropertyBag::functionMap.clear();
    m_mapsScript = script->previousScript();
    if (!m_mapsScript)
        return;
    // The outer Script's map holds the entries of many owners, so it is walked in full and only
    // this object's are taken, this time keyed by their local names.
    for (auto it = m_mapsScript->propertyMap.cbegin(); it != m_mapsScript->propertyMap.cend(); ++it) {
        if (it.value() && it.value()->owner() == this)
            PropertyBag::propertyMap.insertIfAbsent(it.value()->localName(), it.value());
    }
    for (auto it = m_mapsScript->functionMap.cbegin(); it != m_mapsScript->functionMap.cend(); ++it) {
        if (it.value() && it.value()->owner() == this)
            PropertyBag::functionMap.insertIfAbsent(it.value()->localName(), it.value());
    }
}

Computer* Computer::instance()
{
    // The update check's thread may ask for the user agent while the run thread starts.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
        s_instance = new Computer;
    return s_instance;
}

void Computer::forgetScript(Script* script)
{
    // The lock keeps the object from being created or withdrawn by another thread while its maps
    // are rebuilt.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance)
        s_instance->releaseScript(script);
}

Computer::Computer()
{
    initialize();
}

Computer::~Computer()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    // Clears the pointer only if it refers to this object; a later instance() call then creates a
    // new one.
    if (s_instance == this)
        s_instance = nullptr;
}

const platform::SystemFacts& Computer::facts() const
{
    return platform::systemFacts();
}

// The fixed entries come first, then the adapters are read afresh, so a Script started later sees
// the addresses of that moment.
void Computer::registerProperties()
{
    ComputerBase::registerProperties();
    updateNetworkInfo();
}

void Computer::initialize()
{
    // A clock of 1000000 ticks per second gives 0.001 ms per tick.
    timerResolution = 1000.0 / double(platform::clockFrequency());

    const platform::SystemFacts& source = facts();
    kernelRelease = source.kernelRelease();
    machine = source.machine();
    const platform::KernelVersion version = platform::parseKernelRelease(kernelRelease);
    // A release string that cannot be parsed leaves both version numbers at 0 and osVersionText
    // empty. With 5, 15 and 0 the text is "5.15.0".
    if (version.valid) {
        osMajorVersion = version.major;
        osMinorVersion = version.minor;
        osVersionText = QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
    }
    osVersionCode = linuxOsVersionCode;

    cpuMHz = source.cpuMHz();

    const platform::LocaleFacts locale = source.localeFacts();
    languageId = locale.languageId;
    languageName = locale.languageName;
    languageCode = locale.languageCode;
    countryCode = locale.countryCode;
    isRightToLeft = locale.rightToLeft;

    isTouch = isTabletDevice();
    hasKeyboard = detectKeyboards();

    updateNetworkInfo();
    isWow64 = false;
}

// Built on the first call and cached, for example "Linux 5.15; x86_64; Touch". It has to be called
// after initialize(), as later changes to the version, machine or isTouch do not reach the cached
// text.
const QString& Computer::osName()
{
    if (osNameText.isEmpty()) {
        osNameText = QStringLiteral("Linux %1.%2").arg(osMajorVersion).arg(osMinorVersion);
        if (!machine.isEmpty())
            osNameText += QStringLiteral("; ") + machine;
        if (isTouch)
            osNameText += QStringLiteral("; Touch");
    }
    return osNameText;
}

void Computer::updateMemoryStatus()
{
    const platform::MemoryFacts memory = facts().memory();
    // The earlier figures stay in place when the reading is not valid.
    if (!memory.valid)
        return;
    totalMemoryKiB = clampToInt(memory.totalKiB);
    availableMemoryKiB = clampToInt(memory.availableKiB);
    if (memory.totalKiB > 0) {
        // The bounds keep the load within 0 to 100 even if more memory is reported available than
        // exists. A total of 16000000 KiB with 4000000 available gives 12000000 used, so 75. The
        // unclamped 64-bit counts are used, so the ratio stays right beyond 2 TiB.
        const std::int64_t used = qBound<std::int64_t>(0, memory.totalKiB - memory.availableKiB, memory.totalKiB);
        memoryLoad = int(qRound(100.0 * double(used) / double(memory.totalKiB)));
    } else {
        memoryLoad = 0;
    }
}

void Computer::updateNetworkInfo()
{
    // Every adapter counts: machines with containers and bridges easily have dozens, and a cap would
    // leave them reporting no address at all.
    const QList<platform::NetworkInterfaceFacts> interfaces = facts().networkInterfaces();

    // Has to come before the unregistering below, so that the maps belong to the Script now being
    // registered into.
    followCurrentScript();
    // Indexes 1 to size are the ones registered last time. The old lists supply that size, so they
    // may be cleared only afterwards.
    for (int index = 1; index <= ipAddresses.size(); ++index)
        unregisterProperty(PropertyId::ipaddress, index, -1);
    for (int index = 1; index <= macAddresses.size(); ++index)
        unregisterProperty(PropertyId::macaddress, index, -1);
    ipAddresses.clear();
    macAddresses.clear();

    for (const platform::NetworkInterfaceFacts& interface : interfaces) {
        if (interface.isLoopback)
            continue;
        const QByteArray hardware = platform::hardwareAddressBytes(interface.hardwareAddress);
        // An adapter without a 6-byte hardware address is skipped whole, its IP addresses
        // included.
        if (hardware.size() != 6)
            continue;
        macAddresses.append(formatMacAddress(hardware));
        registerProperty(PropertyId::macaddress, true, macAddresses.size(), -1);
        // One adapter can add several IP addresses or none, so equal indexes in the two lists need
        // not mean the same adapter: if the first has two addresses, the second adapter's
        // macaddress is 2 but its first ipaddress is 3.
        for (const QString& address : interface.ipv4Addresses) {
            if (!isReportedAddress(address))
                continue;
            ipAddresses.append(address);
            // Registered after the append, so the new size is the entry's index counted from 1.
            registerProperty(PropertyId::ipaddress, true, ipAddresses.size(), -1);
        }
    }
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    ipAddress = ipAddresses.value(0);
    macAddress = macAddresses.value(0);
}

} // namespace vortelan
