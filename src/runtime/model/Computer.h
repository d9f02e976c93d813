#pragma once

#include "runtime/model/PropertyBag.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {
class SystemFacts;
}

namespace vortelan {

class Script;

// Names of the operating systems the os property reports, indexed by Computer::osVersionCode.
// Scripts compare against these words, so no entry may move.
constexpr int osNameCount = 18;
extern const char* const osNames[osNameCount];
constexpr int linuxOsVersionCode = 17;

// The built-in object named computer: facts about the machine for scripts, and the one source of
// those facts for the rest of the program (log header, user agent, memory-load column, text
// direction). Every property is read-only.
class ComputerBase : public PropertyBag
{
public:
    ComputerBase();
    ~ComputerBase() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    const QString& name() const override;
    const QString& qualifiedName() const override;
    const QString& displayName() const override;
    const QString& typeName() const override;
    int typeId() const override;
    bool isImplicit() const override;
    bool isElement() const override;
    bool isNamed() const override;
    void registerProperties() override;
    bool isStimulus() const override;
    bool isVisualStimulus() const override;

    virtual const QString& osName() = 0;
    virtual void updateMemoryStatus() = 0;

    double timerResolution = 0.0; // ms per clock tick
    int osVersionCode = -1;
    int osMajorVersion = 0;
    int osMinorVersion = 0;
    std::uint32_t cpuMHz = 0;
    int availableMemoryKiB = 0;
    int totalMemoryKiB = 0;
    int memoryLoad = 0; // percent of physical memory in use
    int languageId = 0;
    QString languageName;
    QString languageCode;
    QString countryCode;
    QStringList ipAddresses;
    QStringList macAddresses;
    QString osVersionText;
    QString ipAddress;  // the first of ipAddresses, or empty
    QString macAddress; // the first of macAddresses, or empty
    QString osNameText;
    QString objectName;
    bool isTouch = false;
    bool hasKeyboard = true;
    bool isRightToLeft = false;

    // The Script is releasing its properties: this object's own maps stop referring to them and take
    // up those of the Script it nested in, if any.
    void releaseScript(Script* script);

protected:
    // The object outlives every Script, while its own maps refer to the Property and Function objects
    // that one Script owns; they are emptied whenever another Script becomes the one registered into.
    void followCurrentScript();

private:
    Script* m_mapsScript = nullptr;
};

// The one computer object of the process, created and initialised on first use.
class Computer : public ComputerBase
{
public:
    static Computer* instance();

    ~Computer() override;

    void registerProperties() override;
    const QString& osName() override;
    void updateMemoryStatus() override;
    void initialize();
    // Re-reads the machine's adapters and registers one ipaddress and macaddress property per entry.
    void updateNetworkInfo();

    // Called by every Script as it releases its properties; does nothing while no computer exists.
    static void forgetScript(Script* script);

    QString kernelRelease;
    QString machine;
    bool isWow64 = false; // no such mode on Linux; kept for the readers of the field

private:
    Computer();

    const platform::SystemFacts& facts() const;
};

} // namespace vortelan
