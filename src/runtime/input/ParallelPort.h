#pragma once

#include <QMap>

#include <cstdint>

namespace vortelan {

// The process's parallel ports, as the script's settings name them: the LPT numbers registered for
// input and signals, and the I/O base addresses that /lptaddresses asks for.
//
// Seam: "Serial ports, XID response boxes, the parallel port and output signals"
// The port driver, its registers and the input ports' polling come with the port devices. Until
// then this is the interim object: findFirstPort answers from the machine's ppdev nodes (or the
// simulated machine of the tests), and registerPort and setAddress only record what they are given.
// Nothing is opened.
class ParallelPort
{
public:
    ParallelPort();
    virtual ~ParallelPort();

    ParallelPort(const ParallelPort&) = delete;
    ParallelPort& operator=(const ParallelPort&) = delete;

    // The one object of the process; made empty (no ports, driver not loaded) on first use. The
    // script's settings reach it while the script is built.
    static ParallelPort* instance();

    // The number n (1 to 9) of the machine's first parallel port; 0 when it has none.
    virtual int findFirstPort();
    // Remembers the port; forInput marks it as a port that input devices read.
    virtual void registerPort(int number, bool forInput);
    // Keeps the address asked for. Ports are reached through ppdev, which chooses the address itself:
    // the first request says so once in the log.
    virtual void setAddress(int number, std::uint16_t address);
    // Forgets the registered ports and the addresses.
    virtual void close();

    bool isRegistered(int number) const { return m_ports.contains(number); }
    bool isInputPort(int number) const { return m_ports.value(number, false); }
    // The address asked for the port; 0 when none was.
    std::uint16_t requestedAddress(int number) const { return m_addresses.value(number, 0); }
    bool driverLoaded() const { return m_driverLoaded; }

private:
    // LPT number -> used for input.
    QMap<int, bool> m_ports;
    QMap<int, std::uint16_t> m_addresses;
    bool m_driverLoaded = false;
    bool m_addressNoteLogged = false;

    static ParallelPort* s_instance;
};

} // namespace vortelan
