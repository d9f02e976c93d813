#include "runtime/input/ParallelPort.h"

#include "runtime/base/Logger.h"

#include "platform/ports/ParallelPortNodes.h"

namespace vortelan {

ParallelPort* ParallelPort::s_instance = nullptr;

ParallelPort::ParallelPort()
{
    s_instance = this;
}

ParallelPort::~ParallelPort()
{
    if (s_instance == this)
        s_instance = nullptr;
}

ParallelPort* ParallelPort::instance()
{
    if (!s_instance)
        new ParallelPort;
    return s_instance;
}

int ParallelPort::findFirstPort()
{
    const QList<int> numbers = platform::parallelPortNumbers();
    return numbers.isEmpty() ? 0 : numbers.first();
}

void ParallelPort::registerPort(int number, bool forInput)
{
    // No machine has a port 0: a setting that found none has nothing to register.
    if (number < 1)
        return;
    m_ports[number] = m_ports.value(number, false) || forInput;
}

void ParallelPort::setAddress(int number, std::uint16_t address)
{
    m_addresses.insert(number, address);
    if (m_addressNoteLogged)
        return;
    m_addressNoteLogged = true;
    if (Logger* logger = Logger::instance()) {
        logger->log(QStringLiteral("Parallel ports are used through ppdev, which cannot override a port's I/O "
                                   "address; the address 0x%1 asked for LPT%2 is kept but not used.")
                        .arg(address, 0, 16)
                        .arg(number));
    }
}

void ParallelPort::close()
{
    m_ports.clear();
    m_addresses.clear();
    m_driverLoaded = false;
}

} // namespace vortelan
