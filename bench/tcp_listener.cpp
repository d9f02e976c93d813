// 200 loopback messages to a TCP/IP listener's server, polled on this thread as a trial's wait polls
// it: from the moment the client closes its sending side to the moment the reply has arrived. Prints
// the median, the 99th percentile and the processor time the spinning wait took; exits 1 when the
// median exceeds 1 ms or the 99th percentile 5 ms.
#include "BenchFigures.h"

#include "platform/system/Clock.h"
#include "runtime/input/TcpIpServer.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Adds the user and system time of the calling thread alone (RUSAGE_THREAD), so the client
// thread's work stays out. Only the difference between two calls on the same thread is useful.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The process id spreads runs over ports 29000 to 31999: pid 12345 gives 12345 % 3000 = 345,
    // so port 29345.
    const int port = 29000 + int(::getpid() % 3000);
    vortelan::TcpIpServer server;
    if (!server.listen(port) || !server.arm()) {
        std::fprintf(stderr, "the server did not start on port %d\n", port);
        return 2;
    }
    constexpr int count = 200;
    std::vector<double> trips;
    std::atomic<bool> done{false};
    // Sends one message at a time and blocks until its reply, so the loop below must be polling
    // meanwhile. Only this thread writes trips; the main thread reads it after join.
    std::thread client([&] {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            const char message[] = "go";
            (void)!::send(fd, message, 2, 0);
            // Taken after the send and just before the shutdown, so connecting and sending are not
            // counted.
            const std::int64_t start = platform::clockTicks();
            ::shutdown(fd, SHUT_WR);
            char reply[16];
            ssize_t got = 0;
            // TCP may deliver the two bytes of "ok" separately, so reading goes on until both are
            // in, the peer closes or an error occurs.
            while (got < 2) {
                const ssize_t n = ::recv(fd, reply + got, sizeof reply - size_t(got), 0);
                if (n <= 0)
                    break;
                got += n;
            }
            trips.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
            ::close(fd);
        }
        done = true;
    });

    const double cpuStart = cpuSeconds();
    const std::int64_t wallStart = platform::clockTicks();
    int served = 0;
    // done is set after the last reply or a failed connect. In the second case served stays below
    // count, and the break at the end of the body stops a loop that would otherwise spin forever.
    while (!done.load() || served < count) {
        QString text;
        if (server.poll(text)) {
            server.send(QStringLiteral("ok"));
            server.closeConnection();
            ++served;
        }
        if (done.load() && served < count)
            break;
    }
    // Both spans end before join, so they cover the polling loop and not the wait for the client;
    // 0.3 s of processor time in 0.4 s prints 75%.
    const double wallSeconds = platform::ticksToMilliseconds(platform::clockTicks() - wallStart) / 1000.0;
    const double cpu = cpuSeconds() - cpuStart;
    client.join();
    if (trips.size() != size_t(count)) {
        std::fprintf(stderr, "only %zu of %d messages answered\n", trips.size(), count);
        return 2;
    }
    const double median = percentile(trips, 0.5);
    const double p99 = percentile(trips, 0.99);
    std::printf("tcp listener round trip over %d messages: median %.3f ms, p99 %.3f ms; the waiting thread used "
                "%.0f%% of a processor\n",
                count, median, p99, 100.0 * cpu / wallSeconds);
    return median <= 1.0 && p99 <= 5.0 ? 0 : 1;
}
