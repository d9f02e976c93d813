// 1000 one-byte round trips between a SerialConnection and an echo peer on the far end of a socat
// pseudo-terminal pair. Prints the median and the 99th percentile; exits 1 when they exceed 0.2 ms
// and 1 ms.
#include "BenchFigures.h"
#include "support/PtyPair.h"

#include "platform/system/Clock.h"
#include "runtime/input/SerialConnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

// Times one byte going out through the connection and coming back. A second thread opens the far
// end of the pair and polls it without blocking, writing back what it reads, while the main thread
// sends a byte and spins on reads until one returns. The atomic flag running is what stops the
// echo thread. Exit code 2 means the setup failed, as distinct from 1 for a missed target.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    testsupport::PtyPair pair(dir.path(), QStringLiteral("near"), QStringLiteral("far"));
    if (!pair.isUp()) {
        std::fprintf(stderr, "socat did not start\n");
        return 2;
    }
    std::atomic<bool> running{true};
    std::thread echo([&] {
        const int fd = ::open(QFile::encodeName(pair.far).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        while (running.load()) {
            char byte = 0;
            if (::read(fd, &byte, 1) == 1)
                while (::write(fd, &byte, 1) != 1) {
                }
        }
        ::close(fd);
    });

    vortelan::SerialPortInfo info;
    info._name = QStringLiteral("BENCH");
    info._devicePath = pair.near;
    vortelan::SerialConnection connection(info);
    if (!connection.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(connection.lastError()));
        // The echo thread is still joinable here, and destroying a joinable std::thread calls
        // std::terminate, so this path also stops and joins it.
        running = false;
        echo.join();
        return 2;
    }
    std::vector<double> trips;
    for (int i = 0; i < 1000; ++i) {
        const char sent = char(i & 0xFF);
        const std::int64_t start = platform::clockTicks();
        std::int64_t written = 0;
        connection.write(&sent, 1, written);
        char got = 0;
        std::int64_t n = 0;
        // A read that succeeds with n at 0 is repeated at once, so the trip ends on the first byte
        // back.
        while (n == 0 && connection.read(&got, 1, n)) {
        }
        trips.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
    }
    running = false;
    echo.join();
    const double median = percentile(trips, 0.5);
    const double p99 = percentile(trips, 0.99);
    std::printf("serial round trip: median %.4f ms, p99 %.4f ms (1000 trips)\n", median, p99);
    return median <= 0.2 && p99 <= 1.0 ? 0 : 1;
}
