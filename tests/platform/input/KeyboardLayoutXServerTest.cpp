// The layout of a real X server: a private Xvfb per test.
#include "platform/input/KeyboardLayout.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace platform;

namespace {

class PrivateXServer
{
public:
    ~PrivateXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Xvfb picks a free display number itself and writes it to the given descriptor.
    bool start()
    {
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("320x240x24")});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

TEST(KeyboardLayoutXServer, ReadsTheServersLayout)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server;
    ASSERT_TRUE(server.start());

    // The keymap comes from the server (a US one for Xvfb), not from the xkb defaults of this process.
    const QByteArray saved = qgetenv("XKB_DEFAULT_LAYOUT");
    qputenv("XKB_DEFAULT_LAYOUT", "de");
    const auto layout = KeyboardLayout::fromXServer(server.display());
    if (saved.isNull())
        qunsetenv("XKB_DEFAULT_LAYOUT");
    else
        qputenv("XKB_DEFAULT_LAYOUT", saved);

    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->isStandIn());
    EXPECT_EQ(layout->description(), QStringLiteral("English (US)"));
    EXPECT_EQ(layout->scanCodeForCharacter(U'a'), 30);
    EXPECT_EQ(layout->scanCodeForCharacter(U'y'), 21);
    EXPECT_EQ(layout->scanCodeForCharacter(U'\r'), 28);
    EXPECT_EQ(layout->levelOneText(53), QStringLiteral("/"));
}

TEST(KeyboardLayoutXServer, NoServerNoLayout)
{
    // A display number that no server serves.
    EXPECT_FALSE(KeyboardLayout::fromXServer(QStringLiteral(":65000")));
}
