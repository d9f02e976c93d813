#pragma once

#include <QString>

namespace platform {

// Opens /dev/null in the place of any of the standard descriptors 0 to 2 that the program was started
// without (some launchers and services close them). Without it the first descriptor the program makes
// (the signal pipe, a data file, a socket) takes that number, and whatever is later written to standard
// output or error lands there. Call before anything opens a descriptor.
void openClosedStandardStreams();

// A write past the file-size limit (ulimit -f) or into a pipe that nobody reads any more then fails
// (EFBIG, as a full disk does; EPIPE) instead of ending the process by SIGXFSZ or SIGPIPE without a
// word: the writer keeps its last whole record and says so.
void makeRefusedWritesFail();

// The limits of the process that a run depends on, after the soft ones were raised to the hard ones
// where the system allows. -1 stands for no limit.
struct ProcessLimits
{
    long long openFiles = -1;
    long long processes = -1;
    // In kB, as ulimit -v gives it.
    long long addressSpaceKb = -1;
    // In kB, as ulimit -s gives it; the size the program's main thread, which runs the script, and
    // the threads the libraries start get. Left as it is.
    long long stackKb = -1;
};

// Raises the soft limits of open files, of processes and of address space to their hard limits
// (those stay) and reads what they are then. Under a limit of address space, memory is allocated so as to leave room for
// threads.
ProcessLimits raiseProcessLimits();

// Hands the heap's free pages back to the system. The allocator keeps what a large structure freed
// (a built script of many elements) for the process's later use, which a workbench that built it once
// may never make.
void returnFreedMemory();

// The limits read by the last raiseProcessLimits (none before it).
ProcessLimits processLimits();

// The fewest descriptors with which a run's window and its display connection work, and the fewest
// processes (threads count as processes) with which the threads the libraries start for them can start.
constexpr long long kRunOpenFiles = 32;
constexpr long long kRunProcesses = 16;
// The fewest descriptors and processes with which the web engine starts the renderer of a page.
constexpr long long kPageOpenFiles = 64;
constexpr long long kPageProcesses = 64;
// The least address space (kB) in which a run starts and ends in order: the display connection, the
// OpenGL context and its driver, the threads' stacks and the windows' pictures. Below it the libraries
// find no room somewhere inside, which they take for a fault. Runs completed here from about 700 MB on
// and crashed or hung at 600 MB; drivers of real graphics cards map more.
constexpr long long kRunAddressSpaceKb = 1024 * 1024;
// The least stack (kB) in which a run evaluates its expressions: below it the room an expression's
// own nesting needs leaves too little for the run beneath it. Runs crashed in 64 kB.
constexpr long long kRunStackKb = 256;
// The least address space (kB) in which the web engine's renderer starts: its script engine reserves
// 8 GiB at once for every renderer, and a renderer refused that dies at its start, again for every
// page. Pages came here from about 8.75 GiB on, and never at 8.5 GiB.
constexpr long long kPageAddressSpaceKb = 9LL * 1024 * 1024;

// What is too low for a run: empty when the limits suffice. With pages, the web engine's needs count
// instead.
QString tooLowLimits(const ProcessLimits& limits, bool withPages);

} // namespace platform
