// A serial line against a bare pseudo-terminal whose master this test holds and reads only when it
// chooses: a peer that stalls, as a busy relay or a slow device does.
#include "platform/ports/SerialLine.h"
#include "platform/system/LastError.h"
#include "platform/system/Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

class StalledPeerLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        ASSERT_TRUE(line.open(QString::fromLocal8Bit(::ptsname(master)), QStringLiteral("vtStalled")));
    }
    void TearDown() override
    {
        line.close();
        if (master >= 0)
            ::close(master);
    }
    // Everything the master can read now.
    QByteArray drain()
    {
        QByteArray got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return got;
            got.append(buffer, int(n));
        }
    }

    int master = -1;
    platform::SerialLine line;
};

TEST_F(StalledPeerLine, AFullLineFailsTheWriteAndAPurgeKeepsWhatWasWritten)
{
    // Fill the line until it takes no more: the pseudo-terminal's buffers then hold bytes the kernel
    // has not yet handed to the master, the ones an output flush would drop.
    const QByteArray chunk(1024, 'S');
    std::int64_t total = 0;
    std::int64_t written = 0;
    bool ok = true;
    for (int i = 0; i < 4096 && ok; ++i) {
        ok = line.write(chunk.constData(), chunk.size(), written);
        total += written;
    }
    ASSERT_FALSE(ok) << "the line never filled";
    EXPECT_EQ(platform::lastError(), ETIMEDOUT);
    EXPECT_GT(total, 0);

    ASSERT_TRUE(line.clear());
    // Every byte the writes said they wrote reaches the peer once it reads again.
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < total && timer.elapsed() < 20000) {
        got += drain();
        QThread::msleep(1);
    }
    EXPECT_EQ(got.size(), total);
    EXPECT_EQ(got.count('S'), got.size());

    // Room again: a write goes straight out.
    ASSERT_TRUE(line.write("B", 1, written));
    EXPECT_EQ(written, 1);
}

TEST_F(StalledPeerLine, APurgeDropsWhatArrivedUnread)
{
    ASSERT_EQ(::write(master, "xyz", 3), 3);
    pollfd ready{line.nativeHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    ASSERT_TRUE(line.clear());
    char buffer[8];
    std::int64_t got = -1;
    ASSERT_TRUE(line.read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0);
}

// A device path that a user adds to the settings file in UTF-8 is the path the port opens, and the file
// keeps it in UTF-8 when the program writes to it. It was read as Latin-1 ("dir Ã©") and written back
// as escapes.
TEST(SerialPortSettings, ANonAsciiDevicePathIsReadAndKeptAsUtf8)
{
    const QString file = platform::openSettings()->fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile store(file);
    const QByteArray before = store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray();
    store.close();
    const QByteArray path = "/tmp/dir \xc3\xa9/tty6";
    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write("[5]\nSerialPorts\\COM6=" + path + "\n");
    store.close();

    QString found;
    for (const platform::SerialPortEntry& entry : platform::enumerateSerialPorts()) {
        if (entry.name == QLatin1String("COM6"))
            found = entry.devicePath;
    }
    EXPECT_EQ(found, QString::fromUtf8(path));
    platform::storeSerialConfig(QStringLiteral("COM6"), platform::SerialLineConfig());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray after = store.readAll();
    store.close();
    EXPECT_TRUE(after.contains(path)) << after.constData();
    EXPECT_FALSE(after.contains("\\x")) << after.constData();

    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write(before);
}

} // namespace
