#pragma once

#include <QList>
#include <QString>

namespace platform {

// Parallel ports are reached through ppdev only: LPTn is the device node /dev/parport(n-1). Raw port
// I/O is never used, so a port's I/O base address cannot be chosen here.

// The LPT numbers (1 to 9) whose ppdev node exists, ascending. On a simulated machine, the numbers it
// was given.
QList<int> parallelPortNumbers();

// The ppdev node of an LPT number ("/dev/parport0" for LPT1); empty for a number outside 1 to 9.
QString parallelPortNode(int lptNumber);

// A machine whose parallel ports are exactly these LPT numbers (empty: none); no device node is looked
// at until useRealParallelPorts. A process started with VORTELAN_SIMULATED_PARALLEL_PORTS set (LPT
// numbers separated by commas, or nothing) starts simulated with those ports, so that tools run by
// the tests see the same machine on every host. A number may carry a folder after a colon
// ("1:/tmp/ports"): that port's accesses are logged there and its input bytes read from there
// (ParallelPortDriver.h).
void simulateParallelPorts(const QList<int>& lptNumbers);
void useRealParallelPorts();
bool parallelPortsSimulated();
// The folder a simulated port was given; empty for none.
QString simulatedParallelPortFolder(int lptNumber);
void setSimulatedParallelPortFolder(int lptNumber, const QString& folder);

} // namespace platform
