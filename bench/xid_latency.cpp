// Response-box events on a socat pseudo-terminal pair, the benchmark playing the box: from the last
// byte of an event packet on the line to the event taken by the box's port device, over 200 events,
// with the box time each read gave; and a port read with nothing waiting. Exits 1 when a time read
// differs from the one sent, or the medians exceed 1 ms and 10 us.
#include "BenchFigures.h"
#include "support/PtyPair.h"

#include "platform/system/Clock.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPort.h"
#include "runtime/input/XIDDevice.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // The port's name goes into settings of the benchmark's own, never the user's.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    testsupport::PtyPair pair(dir.path(), QStringLiteral("near"), QStringLiteral("far"));
    if (!pair.isUp()) {
        std::fprintf(stderr, "socat did not start\n");
        return 2;
    }
    vortelan::SerialPortInfo info;
    info._name = QStringLiteral("BENCH");
    info._devicePath = pair.near;
    vortelan::XIDDevice box(std::make_shared<vortelan::SerialConnection>(info));
    if (!box.open()) {
        std::fprintf(stderr, "open failed\n");
        return 2;
    }
    const int peer = ::open(QFile::encodeName(pair.far).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::vector<double> taken;
    int mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t time = 1000u + std::uint32_t(i) * 37u;
        const char packet[6] = {'k', char(0x21), char(time & 0xFF), char((time >> 8) & 0xFF), char((time >> 16) & 0xFF),
                                char((time >> 24) & 0xFF)};
        if (::write(peer, packet, 5) != 5)
            return 2;
        QThread::usleep(200);
        const std::int64_t start = platform::clockTicks();
        if (::write(peer, packet + 5, 1) != 1)
            return 2;
        while (!box.readEvent()) {
        }
        taken.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
        if (box.lastEventTime() != time || box.lastEventKey() != 0x21)
            ++mismatches;
    }
    ::close(peer);

    box.close();

    // A script's port on the same line, named in the benchmark's own settings folder.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    settings.setValue(QStringLiteral("5/SerialPorts/BENCH"), pair.near);
    settings.sync();
    vortelan::SerialPort idle(QStringLiteral("BENCH"));
    if (!idle.open()) {
        std::fprintf(stderr, "port open failed\n");
        return 2;
    }
    std::vector<double> reads;
    for (int i = 0; i < 10000; ++i) {
        std::int32_t value = 0;
        const std::int64_t start = platform::clockTicks();
        idle.read(value);
        reads.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start) * 1000.0);
    }
    const double takenMedian = percentile(taken, 0.5);
    const double readMedian = percentile(reads, 0.5);
    std::printf("xid events: %d of 200 with a box time other than the one sent; last byte to event taken: "
                "median %.4f ms, p99 %.4f ms\n",
                mismatches, takenMedian, percentile(taken, 0.99));
    std::printf("SerialPort::read with nothing waiting: median %.2f us\n", readMedian);
    return mismatches == 0 && takenMedian <= 1.0 && readMedian <= 10.0 ? 0 : 1;
}
