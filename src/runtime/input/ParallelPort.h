#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {
class ParallelPortDriver;
}

namespace vortelan {

// Byte access to the registers of the machine's parallel (LPT) ports, through ppdev: signals written
// to the data or control register, responses read from the status or data register. The script's
// settings register the ports they use while the script is built; the driver is opened at the first
// register access and closed after each run. Ports that a script reads are errors when their driver
// or address is missing; ports that are only written are warnings, so that a script that sends
// signals to a missing port still runs. The object is locked: the workbench's port monitor reads it
// on watcher threads while its window writes and reopens it.
class ParallelPort
{
public:
    ParallelPort();
    virtual ~ParallelPort();

    ParallelPort(const ParallelPort&) = delete;
    ParallelPort& operator=(const ParallelPort&) = delete;

    // The one object of the process; made empty (no ports, driver not loaded) on first use.
    static ParallelPort* instance();

    // The number n (1 to 9) of the machine's first parallel port; 0 when it has none.
    virtual int findFirstPort();
    // The base of the port's first (or second, the ECR's) I/O range; 0 when none is known.
    std::uint16_t queryAddress(int number, bool secondRange);
    // From the cache, else looked up and cached (also when it is 0).
    std::uint16_t address(int number);
    std::uint16_t cachedAddress(int number) const;
    // Caches the port's address; forInput marks it as a port that input devices read.
    virtual void registerPort(int number, bool forInput);
    // Replaces the cached address. ppdev chooses the address itself: the first request says so once
    // in the log.
    virtual void setAddress(int number, std::uint16_t address);
    // Opens the driver. A missing driver is an execution error (false) when a port is read, else a
    // warning (true); either way it is not tried again until close.
    bool loadDriver();
    // Lets the driver go and forgets the run's ports, addresses and simulated byte.
    virtual bool close();

    // Register 0 data, 1 status, 2 control.
    bool write(int number, std::uint8_t value, int registerIndex);
    // The register OR mask; in the automatic responder's run modes the simulated byte OR mask,
    // without touching the port, and the simulated byte is taken (read once).
    bool read(int number, std::uint8_t& value, int registerIndex, std::uint8_t mask);
    bool setEcpByteMode(int number);
    // Byte mode, then the data lines turned into inputs (control 0xA0).
    bool enableDataInput(int number);
    // Posts text with its line and source: an execution error for a port read by input, else a
    // script warning.
    void reportError(int line, const QString& sourceName, int number, const QString& text);

    void setSimulatedByte(std::uint8_t value) { m_simulatedByte = value; }
    std::uint8_t simulatedByte() const { return m_simulatedByte; }
    const QString& lastError() const { return m_lastError; }
    bool isRegistered(int number) const;
    bool isInputPort(int number) const;
    bool hasInputPorts() const;
    bool driverLoaded() const;
    // The address /lptaddresses asked for the port; 0 when none was.
    std::uint16_t requestedAddress(int number) const { return m_requested.value(number, 0); }
    // Whether a read of the port can answer at all: in the automatic responder's run modes always,
    // else with a driver and an address.
    bool canRead(int number);
    // Whether the port itself can be read, with a driver and an address, whoever answers the run;
    // when not, why is reported as a read's failure is.
    bool canReadPort(int number);

    // Tests give the process another driver (a recording or simulated one); null: the machine's.
    static void setDriverFactory(std::unique_ptr<platform::ParallelPortDriver> (*factory)());

private:
    bool ensureDriver();
    bool reportDriverFailure(int line);

    mutable std::recursive_mutex m_mutex;
    QString m_lastError;
    QMap<int, std::uint16_t> m_addresses;
    QMap<int, std::uint16_t> m_requested;
    QSet<int> m_inputPorts;
    QSet<int> m_registered;
    bool m_loaded = false;
    std::uint8_t m_simulatedByte = 0;
    std::unique_ptr<platform::ParallelPortDriver> m_driver;
    // The driver failed to open: later accesses fail with its system error instead of trying again.
    bool m_driverFailed = false;
    bool m_addressNoteLogged = false;

    static ParallelPort* s_instance;
};

} // namespace vortelan
