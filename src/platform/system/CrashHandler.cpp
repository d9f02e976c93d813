#include "platform/system/CrashHandler.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kVersionSize = 64;
constexpr int kMaxFrames = 128;
// backtrace_symbols_fd resolves symbols on this stack; a stack overflow leaves nothing else to run on.
constexpr std::size_t kAltStackSize = 256 * 1024;

std::mutex s_installMutex;
bool s_installCalled = false;
bool s_installResult = false;
QString s_temporaryFolder;

// Read by the handler: written once at install, before the handler exists.
// The report folder's path up to its six varying characters: "<temporary folder>/Vortelan-crash-".
char s_folderPrefix[kPathSize];
char s_version[kVersionSize];
// Varies the report folder's name from one process to the next, so that a name taken in a shared
// temporary folder costs a retry, not the report.
std::uint64_t s_nameSeed = 0;
std::int64_t s_utcOffsetSeconds = 0;
std::atomic<bool> s_crashing{false};

// Async-signal-safe text assembly: fixed buffer, no allocation, no locale.
class SignalSafeText
{
public:
    SignalSafeText(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size)
    {
        if (m_size > 0)
            m_buffer[0] = '\0';
    }

    void append(const char* text)
    {
        for (; *text; ++text)
            appendChar(*text);
    }

    // Decimal, zero-padded to width; negative numbers get a leading '-'.
    void appendNumber(long long value, int width = 1)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && count < int(sizeof digits));
        if (negative)
            appendChar('-');
        for (int pad = count; pad < width; ++pad)
            appendChar('0');
        while (count > 0)
            appendChar(digits[--count]);
    }

    void appendHex(std::uintptr_t value)
    {
        static const char hex[] = "0123456789abcdef";
        append("0x");
        for (int shift = int(sizeof value * 8) - 4; shift >= 0; shift -= 4)
            appendChar(hex[(value >> shift) & 0xF]);
    }

    bool overflowed() const { return m_overflow; }
    std::size_t length() const { return m_length; }
    const char* text() const { return m_buffer; }

private:
    void appendChar(char c)
    {
        if (m_length + 1 >= m_size) {
            m_overflow = true;
            return;
        }
        m_buffer[m_length++] = c;
        m_buffer[m_length] = '\0';
    }

    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
    bool m_overflow = false;
};

struct CivilTime
{
    long long year;
    int month, day, hour, minute, second;
};

long long floorDivide(long long value, long long divisor)
{
    const long long quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Proleptic Gregorian calendar from days since 1970-01-01; pure arithmetic, so safe in the handler.
CivilTime civilTime(std::int64_t seconds)
{
    const long long days = floorDivide(seconds, 86400);
    const long long secondOfDay = seconds - days * 86400;
    const long long z = days + 719468;
    const long long era = floorDivide(z, 146097);
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    time.month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = int(secondOfDay / 3600);
    time.minute = int(secondOfDay % 3600 / 60);
    time.second = int(secondOfDay % 60);
    return time;
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= std::size_t(written);
    }
}

constexpr int kFolderNameTries = 64;

// Makes the private report folder, "Vortelan-crash-" and six letters or digits below the temporary
// folder, and writes its path into out. mkdir never follows a link and fails on any name that is
// already there, so the folder is always a new one of this process's own.
bool makeReportFolder(char* out, std::size_t size, std::uint64_t mix)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < kFolderNameTries; ++attempt) {
        std::uint64_t value = (s_nameSeed ^ mix) + std::uint64_t(attempt) * 0x9E3779B97F4A7C15ull;
        value ^= value >> 31;
        value *= 0xBF58476D1CE4E5B9ull;
        value ^= value >> 29;
        SignalSafeText path(out, size);
        path.append(s_folderPrefix);
        char suffix[7];
        for (int i = 0; i < 6; ++i) {
            suffix[i] = letters[value % (sizeof letters - 1)];
            value /= (sizeof letters - 1);
        }
        suffix[6] = '\0';
        path.append(suffix);
        if (path.overflowed())
            return false;
        if (::mkdir(out, 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void writeReport(int signalNumber, const siginfo_t* info)
{
    if (s_folderPrefix[0] == '\0')
        return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long processId = long(::getpid());
    const long threadId = long(::syscall(SYS_gettid));

    char name[256];
    if (CrashHandler::formatReportName(name, sizeof name, s_version, std::int64_t(now.tv_sec) + s_utcOffsetSeconds,
                                       processId, threadId)
        == 0)
        return;
    char folder[kPathSize];
    if (!makeReportFolder(folder, sizeof folder,
                          std::uint64_t(processId) * 0x100000001B3ull ^ std::uint64_t(now.tv_nsec) ^ std::uint64_t(now.tv_sec)))
        return;
    char path[kPathSize];
    SignalSafeText pathText(path, sizeof path);
    pathText.append(folder);
    pathText.append("/");
    pathText.append(name);
    if (pathText.overflowed())
        return;

    // A new file only, never through a link: the name could have been planted in a shared folder.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    char header[1024];
    SignalSafeText text(header, sizeof header);
    text.append("Vortelan ");
    text.append(s_version);
    text.append(" crash report\nSignal: ");
    text.appendNumber(signalNumber);
    text.append(" (");
    text.append(signalName(signalNumber));
    text.append(")\n");
    if (info && signalNumber != SIGABRT) {
        text.append("Fault address: ");
        text.appendHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        text.append("\n");
    }
    text.append("Process: ");
    text.appendNumber(processId);
    text.append("\nThread: ");
    text.appendNumber(threadId);
    const CivilTime local = civilTime(std::int64_t(now.tv_sec) + s_utcOffsetSeconds);
    text.append("\nLocal time: ");
    text.appendNumber(local.year, 4);
    text.append("-");
    text.appendNumber(local.month, 2);
    text.append("-");
    text.appendNumber(local.day, 2);
    text.append(" ");
    text.appendNumber(local.hour, 2);
    text.append(":");
    text.appendNumber(local.minute, 2);
    text.append(":");
    text.appendNumber(local.second, 2);
    text.append("\nBacktrace:\n");
    writeAll(fd, text.text(), text.length());

    void* frames[kMaxFrames];
    const int frameCount = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, frameCount, fd);
    ::close(fd);

    char message[kPathSize + 64];
    SignalSafeText line(message, sizeof message);
    line.append("Crash report written to ");
    line.append(path);
    line.append("\n");
    writeAll(STDERR_FILENO, line.text(), line.length());
}

void restoreDefault(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void onCrash(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (s_crashing.exchange(true)) {
        // Another thread is writing its report; the process ends when it has.
        for (;;)
            ::pause();
    }
    writeReport(signalNumber, info);
    // The signal ends the process as it would have without the handler: raised again under the
    // default action, it is delivered as soon as the handler returns.
    restoreDefault(signalNumber);
    errno = savedErrno;
    ::raise(signalNumber);
}

} // namespace

bool CrashHandler::install(const QString& tempFolder, const QByteArray& versionText)
{
    std::lock_guard<std::mutex> lock(s_installMutex);
    if (s_installCalled)
        return s_installResult;
    s_installCalled = true;

    QByteArray parent = QFile::encodeName(tempFolder);
    while (parent.size() > 1 && parent.endsWith('/'))
        parent.chop(1);
    // Checked now, since a crash cannot say why it wrote nothing.
    struct stat folderInfo {};
    if (parent.isEmpty() || ::stat(parent.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)
        || ::access(parent.constData(), W_OK | X_OK) != 0)
        return false;
    const QByteArray prefix = parent + (parent.endsWith('/') ? "" : "/") + "Vortelan-crash-";
    // Room for the folder's six characters and the report's name behind it.
    if (std::size_t(prefix.size()) + 256 >= kPathSize)
        return false;
    std::memcpy(s_folderPrefix, prefix.constData(), std::size_t(prefix.size()) + 1);
    s_temporaryFolder = QFile::decodeName(parent);
    std::random_device entropy;
    s_nameSeed = (std::uint64_t(entropy()) << 32) ^ std::uint64_t(entropy()) ^ std::uint64_t(::getpid());

    const QByteArray version = versionText.left(int(kVersionSize) - 1);
    std::memcpy(s_version, version.constData(), std::size_t(version.size()));
    s_version[version.size()] = '\0';

    // localtime is not safe in a handler; the offset of now stands for the crash time.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local))
        s_utcOffsetSeconds = local.tm_gmtoff;

    // The first backtrace loads the unwinder, which allocates; that must not happen in the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    stack_t stack {};
    stack.ss_sp = new char[kAltStackSize];
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    s_installResult = true;
    return true;
}

QString CrashHandler::temporaryFolder()
{
    std::lock_guard<std::mutex> lock(s_installMutex);
    return s_temporaryFolder;
}

std::size_t CrashHandler::formatReportName(char* out, std::size_t size, const char* versionText,
                                           std::int64_t localSeconds, long processId, long threadId)
{
    SignalSafeText text(out, size);
    const CivilTime time = civilTime(localSeconds);
    text.append(versionText);
    text.append("-");
    text.appendNumber(time.year, 4);
    text.appendNumber(time.month, 2);
    text.appendNumber(time.day, 2);
    text.append("-");
    text.appendNumber(time.hour, 2);
    text.appendNumber(time.minute, 2);
    text.appendNumber(time.second, 2);
    text.append("-");
    text.appendNumber(processId);
    text.append("-");
    text.appendNumber(threadId);
    text.append(".dmp");
    if (text.overflowed()) {
        if (size > 0)
            out[0] = '\0';
        return 0;
    }
    return text.length();
}

} // namespace platform
