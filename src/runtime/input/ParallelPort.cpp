/*
 * Reads and writes parallel port registers through a driver that is opened on the first access and
 * kept until close. An access first makes sure the driver was tried, then needs a nonzero cached
 * address, and only then touches the register, so a port has to be registered or given an address
 * beforehand. Whether a port was registered for input decides if a failure is posted as an
 * execution error or as a script warning. In the automatic responder's run modes reads bypass all
 * of this and take the simulated byte.
 */
#include "runtime/input/ParallelPort.h"

#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/LastError.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"

#include <cerrno>

namespace vortelan {

ParallelPort* ParallelPort::s_instance = nullptr;

namespace {

const QString sourceName = QStringLiteral("win\\ParallelPort");

using DriverFactory = std::unique_ptr<platform::ParallelPortDriver> (*)();
DriverFactory driverFactory = nullptr;

// Without a current script the mode counts as RunModeNone, so reads go to the real port.
bool inAutomaticResponderMode()
{
    const int mode = currentScript ? currentScript->monkeyMode : Script::RunModeNone;
    return mode == Script::RunModeMonkey || mode == Script::RunModeFast || mode == Script::RunModeScreenCapture;
}

} // namespace

// Only instance() makes the process's object: other objects (the workbench's port monitor has its
// own) never take its place.
ParallelPort::ParallelPort() = default;

ParallelPort::~ParallelPort()
{
    // Objects made outside instance() are destroyed without disturbing the shared pointer; only
    // the shared object clears it, so that a later instance() call makes a new one.
    if (s_instance == this)
        s_instance = nullptr;
}

ParallelPort* ParallelPort::instance()
{
    if (!s_instance)
        s_instance = new ParallelPort;
    return s_instance;
}

std::uint16_t ParallelPort::cachedAddress(int number) const
{
    // The mutex has to be recursive: write, read and reportError call this and the other locked
    // queries while they already hold it, and a plain mutex would deadlock there.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_addresses.value(number, 0);
}

bool ParallelPort::isRegistered(int number) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_registered.contains(number);
}

bool ParallelPort::isInputPort(int number) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_inputPorts.contains(number);
}

bool ParallelPort::hasInputPorts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_inputPorts.isEmpty();
}

bool ParallelPort::driverLoaded() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_loaded;
}

void ParallelPort::setDriverFactory(DriverFactory factory)
{
    driverFactory = factory;
}

int ParallelPort::findFirstPort()
{
    const QList<int> numbers = platform::parallelPortNumbers();
    return numbers.isEmpty() ? 0 : numbers.first();
}

std::uint16_t ParallelPort::queryAddress(int number, bool secondRange)
{
    return platform::parallelPortAddress(number, secondRange);
}

std::uint16_t ParallelPort::address(int number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The test is for presence, not for a nonzero value, so a port found to have no address is
    // stored as 0 and not looked up again until close or setAddress changes the entry.
    const auto found = m_addresses.constFind(number);
    if (found != m_addresses.cend())
        return found.value();
    const std::uint16_t base = queryAddress(number, false);
    m_addresses.insert(number, base);
    return base;
}

void ParallelPort::registerPort(int number, bool forInput)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // No machine has a port 0: a setting that found none has nothing to register.
    if (number < 1)
        return;
    m_registered.insert(number);
    // An address stored earlier by setAddress is kept; a lookup here would replace it.
    if (!m_addresses.contains(number))
        address(number);
    // The input mark is only ever added: registering the same port again for output leaves it in
    // place until close.
    if (forInput)
        m_inputPorts.insert(number);
}

void ParallelPort::setAddress(int number, std::uint16_t address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_addresses.insert(number, address);
    m_requested.insert(number, address);
    if (m_addressNoteLogged)
        return;
    // close does not clear this flag, so the note appears once for the object's lifetime, not once
    // a run.
    m_addressNoteLogged = true;
    if (Logger* logger = Logger::instance()) {
        logger->log(QStringLiteral("Parallel ports are used through ppdev, which cannot override a port's I/O "
                                   "address; the address 0x%1 asked for LPT%2 is kept but not used.")
                        .arg(address, 0, 16)
                        .arg(number));
    }
}

bool ParallelPort::loadDriver()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // After a failed attempt this also returns true: the failure was already posted, and callers
    // go on to their own test of m_driver, where the access fails without a second message.
    if (m_driver || m_driverFailed)
        return true;
    std::unique_ptr<platform::ParallelPortDriver> driver =
        driverFactory ? driverFactory() : platform::makeParallelPortDriver();
    if (driver && driver->load()) {
        m_driver = std::move(driver);
        return true;
    }
    // With no driver object there was no load call to leave a system error, so one is set here for
    // the message text below.
    if (!driver)
        platform::setLastError(ENODEV);
    m_driverFailed = true;
    QString text = platform::lastErrorText(platform::lastError());
    const QString message = QStringLiteral("Failed to load parallel port driver: %1").arg(text);
    // Any input port counts, not just the one being accessed: if LPT2 is registered for input, a
    // write to LPT1 that finds no driver still ends in an execution error.
    if (hasInputPorts()) {
        postExecutionError(message);
        return false;
    }
    postScriptWarning(message);
    return true;
}

bool ParallelPort::ensureDriver()
{
    // True means that loading is settled, not that a driver exists: a failure that was only a
    // warning gives true as well. Callers therefore test m_driver again before using it.
    if (!m_loaded)
        m_loaded = loadDriver();
    return m_loaded;
}

bool ParallelPort::reportDriverFailure(int line)
{
    // The driver was missing: its failure was told once, each access now fails with the system's text.
    if (!m_driver)
        platform::setLastError(ENODEV);
    // When a driver exists, this is the system error left by its failed register call, so nothing
    // may run in between that could overwrite it. The result is false in every case, which lets
    // callers return it directly.
    m_lastError = platform::lastErrorText(platform::lastError());
    reportModuleError(QString(), line, "win\\ParallelPort");
    return false;
}

bool ParallelPort::write(int number, std::uint8_t value, int registerIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!ensureDriver())
        return false;
    // The driver is called with the port number; the address serves here only as proof that the
    // port is known. A number never registered reads as 0 and fails the same way.
    if (cachedAddress(number) == 0) {
        const QString text = QStringLiteral("Unable to obtain the address for parallel port %1.").arg(number);
        // A signal to a port no trial reads is reported by its port element, with this text as the
        // reason, once a run.
        if (isInputPort(number))
            reportError(__LINE__, sourceName, number, text);
        else
            m_lastError = text;
        return false;
    }
    if (!m_driver || !m_driver->writeRegister(number, registerIndex, value))
        return reportDriverFailure(__LINE__);
    return true;
}

bool ParallelPort::read(int number, std::uint8_t& value, int registerIndex, std::uint8_t mask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (inAutomaticResponderMode()) {
        // A simulated answer is one press: the trial that reads it takes it, and the next trial waits
        // for the responder's next draw instead of finding the byte still set.
        value = m_simulatedByte | mask;
        m_simulatedByte = 0;
        return true;
    }
    if (!ensureDriver())
        return false;
    if (cachedAddress(number) == 0) {
        reportError(__LINE__, sourceName, number, QStringLiteral("Unable to obtain the address for parallel port %1.").arg(number));
        return false;
    }
    std::uint8_t byte = 0;
    if (!m_driver || !m_driver->readRegister(number, registerIndex, byte))
        return reportDriverFailure(__LINE__);
    value = byte | mask;
    return true;
}

bool ParallelPort::canRead(int number)
{
    // The mode is tested first, so in the responder's modes no driver is opened and no missing
    // address is reported.
    return inAutomaticResponderMode() || canReadPort(number);
}

bool ParallelPort::canReadPort(int number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!ensureDriver() || !m_driver)
        return false;
    if (cachedAddress(number) != 0)
        return true;
    reportError(__LINE__, sourceName, number, QStringLiteral("Unable to obtain the address for parallel port %1.").arg(number));
    return false;
}

bool ParallelPort::setEcpByteMode(int number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The second address range is asked for directly and not cached; it is separate from the base
    // address that the other accesses check.
    if (queryAddress(number, true) == 0) {
        reportError(__LINE__, sourceName, number, QStringLiteral("Unable to obtain the address for parallel port %1.").arg(number));
        return false;
    }
    if (!ensureDriver())
        return false;
    if (!m_driver || !m_driver->setByteMode(number))
        return reportDriverFailure(__LINE__);
    return true;
}

bool ParallelPort::enableDataInput(int number)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    setEcpByteMode(number);
    // 0xA0 has bit 5 set, which turns the data lines into inputs; Port::prepare writes 0 to the
    // same register to turn them back into outputs. The result is that of this write alone,
    // whether or not byte mode could be set.
    return write(number, 0xA0, 2);
}

void ParallelPort::reportError(int line, const QString& source, int number, const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lastError = text;
    const QString message = QStringLiteral("%1\nLine %2, File %3").arg(text, QString::number(line), source);
    if (isInputPort(number))
        postExecutionError(message);
    else
        postScriptWarning(message);
}

bool ParallelPort::close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Ports are closed while the driver object still exists; resetting it and clearing the failure
    // flag lets the next access try to load a driver again.
    if (m_driver)
        m_driver->closeAll();
    m_driver.reset();
    m_driverFailed = false;
    // The next run registers its ports again.
    m_addresses.clear();
    m_requested.clear();
    m_inputPorts.clear();
    m_registered.clear();
    m_loaded = false;
    m_simulatedByte = 0;
    return true;
}

} // namespace vortelan
