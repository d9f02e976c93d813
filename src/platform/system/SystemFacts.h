#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {

// One network interface as the system lists it.
struct NetworkInterfaceFacts
{
    QString name;
    // Colon-separated hexadecimal bytes ("52:54:00:12:34:56"); empty when the interface has none.
    QString hardwareAddress;
    bool isLoopback = false;
    // Dotted IPv4 addresses in the system's order; other protocols are left out.
    QStringList ipv4Addresses;
};

// The kernel release ("6.1.0-18-amd64") read as numbers.
struct KernelVersion
{
    bool valid = false;
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// Physical memory in KiB, as the kernel counts it.
struct MemoryFacts
{
    bool valid = false;
    std::int64_t totalKiB = 0;
    std::int64_t availableKiB = 0;
};

// The user's language and country as the computer object reports them.
struct LocaleFacts
{
    QString languageName; // English name, "English"
    QString languageCode; // ISO 639, "en"
    QString countryCode;  // ISO 3166, "US"
    int languageId = 0;   // the Windows language id scripts compare against (1033); 0 when unknown
    bool rightToLeft = false;
};

// Where facts about the machine come from. The virtual operations are the raw sources, each empty
// when it cannot be read; the derived facts are read from them the same way for every provider, so
// a test's fake exercises the real parsing.
class SystemFacts
{
public:
    virtual ~SystemFacts();

    virtual QString kernelRelease() const = 0;           // uname's release
    virtual QString machine() const = 0;                 // uname's machine ("x86_64")
    virtual QByteArray memInfoText() const = 0;          // /proc/meminfo
    virtual QByteArray cpuInfoText() const = 0;          // /proc/cpuinfo
    virtual QByteArray cpuMaxFrequencyText() const = 0;  // cpufreq's cpuinfo_max_freq of cpu0, in kHz
    virtual QLocale locale() const = 0;                  // the user's locale
    virtual QList<NetworkInterfaceFacts> networkInterfaces() const = 0;

    KernelVersion kernelVersion() const;
    MemoryFacts memory() const;
    // cpufreq's maximum, else the first "cpu MHz" of cpuinfo, else 0.
    std::uint32_t cpuMHz() const;
    LocaleFacts localeFacts() const;
};

// The machine itself: uname, /proc, /sys, QLocale::system() and QNetworkInterface. The file sources
// are read below root, so a test can point them at a fixture tree.
class RealSystemFacts : public SystemFacts
{
public:
    explicit RealSystemFacts(const QString& root = QStringLiteral("/"));

    QString kernelRelease() const override;
    QString machine() const override;
    QByteArray memInfoText() const override;
    QByteArray cpuInfoText() const override;
    QByteArray cpuMaxFrequencyText() const override;
    QLocale locale() const override;
    QList<NetworkInterfaceFacts> networkInterfaces() const override;

private:
    QByteArray readSource(const char* relativePath) const;

    QString m_root;
};

// A machine that tests describe field by field.
class FakeSystemFacts : public SystemFacts
{
public:
    QString kernelRelease() const override { return release; }
    QString machine() const override { return machineName; }
    QByteArray memInfoText() const override { return memInfo; }
    QByteArray cpuInfoText() const override { return cpuInfo; }
    QByteArray cpuMaxFrequencyText() const override { return cpuMaxFrequency; }
    QLocale locale() const override { return userLocale; }
    QList<NetworkInterfaceFacts> networkInterfaces() const override { return interfaces; }

    QString release = QStringLiteral("6.1.0-18-amd64");
    QString machineName = QStringLiteral("x86_64");
    QByteArray memInfo;
    QByteArray cpuInfo;
    QByteArray cpuMaxFrequency;
    QLocale userLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    QList<NetworkInterfaceFacts> interfaces;
};

// The provider the runtime reads: the real machine unless a test has set another. Setting null
// restores the real one; the caller keeps ownership of what it sets.
SystemFacts& systemFacts();
void setSystemFacts(SystemFacts* facts);

// Parsers of the raw sources, exposed for the providers' tests.
KernelVersion parseKernelRelease(const QString& release);
MemoryFacts parseMemInfo(const QByteArray& text);
std::uint32_t parseCpuMaxFrequencyMHz(const QByteArray& text);
std::uint32_t parseCpuInfoMHz(const QByteArray& text);
// The six bytes of "52:54:00:12:34:56"; empty for any other form or length.
QByteArray hardwareAddressBytes(const QString& text);
// The Windows language id of a locale ("en_US" 1033), 0 for one the table does not know.
int windowsLanguageId(const QLocale& locale);
LocaleFacts readLocaleFacts(const QLocale& locale);

} // namespace platform
