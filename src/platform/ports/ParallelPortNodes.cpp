/*
 * Decides which LPT numbers the process sees, either by probing device nodes or from a simulated
 * set, and keeps a folder per simulated port. One mutex-guarded state holds both. Functions that
 * read it first load the environment's simulation unless something has already settled it;
 * simulateParallelPorts and useRealParallelPorts settle it themselves. Those two also drop all
 * folders, so a folder has to be set after the switch.
 */
#include "platform/ports/ParallelPortNodes.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <optional>

namespace platform {

namespace {

constexpr int firstLpt = 1;
constexpr int lastLpt = 9;
const char* const simulationVariable = "VORTELAN_SIMULATED_PARALLEL_PORTS";

struct PortMachine
{
    std::mutex mutex;
    bool initialized = false;
    // No value means real ports; an empty list is still a simulated machine, one without ports.
    std::optional<QList<int>> simulated;
    // LPT number -> the folder of its log and input files.
    QMap<int, QString> folders;
};

PortMachine& machine()
{
    static PortMachine instance;
    return instance;
}

// Out-of-range numbers and repeats are dropped: 3,1,3,12 becomes 1,3.
QList<int> validNumbers(const QList<int>& numbers)
{
    QList<int> valid;
    for (int number : numbers) {
        if (number >= firstLpt && number <= lastLpt && !valid.contains(number))
            valid.append(number);
    }
    std::sort(valid.begin(), valid.end());
    return valid;
}

// Takes the environment's simulation once, before the first answer.
void initialize(PortMachine& state)
{
    // The caller must hold the state's mutex, as the flag is a plain bool.
    if (state.initialized)
        return;
    state.initialized = true;
    // Set but empty still simulates: the loop gets no parts and the list stays empty.
    if (!qEnvironmentVariableIsSet(simulationVariable))
        return;
    QList<int> numbers;
    const QStringList parts = qEnvironmentVariable(simulationVariable).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // "1:/some/folder": port 1, its files in that folder.
        const int colon = part.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int number = (colon < 0 ? part : part.left(colon)).trimmed().toInt(&ok);
        if (!ok)
            continue;
        numbers.append(number);
        // Only the first colon splits, so a folder may contain colons but not commas; a repeated
        // number keeps the last folder given.
        if (colon >= 0 && !part.mid(colon + 1).trimmed().isEmpty())
            state.folders.insert(number, part.mid(colon + 1).trimmed());
    }
    state.simulated = validNumbers(numbers);
}

} // namespace

QString parallelPortNode(int lptNumber)
{
    if (lptNumber < firstLpt || lptNumber > lastLpt)
        return QString();
    return QStringLiteral("/dev/parport%1").arg(lptNumber - 1);
}

QList<int> parallelPortNumbers()
{
    PortMachine& state = machine();
    {
        // The lock ends with this block, so the nodes are probed without holding it.
        std::lock_guard<std::mutex> lock(state.mutex);
        initialize(state);
        if (state.simulated)
            return *state.simulated;
    }
    QList<int> numbers;
    for (int number = firstLpt; number <= lastLpt; ++number) {
        if (QFileInfo::exists(parallelPortNode(number)))
            numbers.append(number);
    }
    return numbers;
}

void simulateParallelPorts(const QList<int>& lptNumbers)
{
    PortMachine& state = machine();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Keeps a later query from replacing these ports with the variable's.
    state.initialized = true;
    state.simulated = validNumbers(lptNumbers);
    state.folders.clear();
}

void useRealParallelPorts()
{
    PortMachine& state = machine();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.initialized = true;
    state.simulated.reset();
    state.folders.clear();
}

bool parallelPortsSimulated()
{
    PortMachine& state = machine();
    std::lock_guard<std::mutex> lock(state.mutex);
    initialize(state);
    return state.simulated.has_value();
}

} // namespace platform

namespace platform {

QString simulatedParallelPortFolder(int lptNumber)
{
    PortMachine& state = machine();
    std::lock_guard<std::mutex> lock(state.mutex);
    initialize(state);
    return state.folders.value(lptNumber);
}

void setSimulatedParallelPortFolder(int lptNumber, const QString& folder)
{
    PortMachine& state = machine();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Loading first keeps a later query from putting the environment's folder back over this one.
    initialize(state);
    if (folder.isEmpty())
        state.folders.remove(lptNumber);
    else
        state.folders.insert(lptNumber, folder);
}

} // namespace platform
