#include "runtime/base/WinUtil.h"

#include "CapturedMessages.h"
#include "support/TestSupport.h"
#include "platform/system/Console.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

using namespace vortelan;

namespace {

TEST(WinUtil, EnvironmentVariableTellsEmptyFromUnset)
{
    qputenv("VORTELAN_TEST_EMPTY", "");
    qputenv("VORTELAN_TEST_SET", "value");
    qunsetenv("VORTELAN_TEST_UNSET");

    QString value = QStringLiteral("before");
    EXPECT_TRUE(environmentVariable(QStringLiteral("VORTELAN_TEST_EMPTY"), value));
    EXPECT_EQ(value, QStringLiteral("before"));
    EXPECT_FALSE(environmentVariable(QStringLiteral("VORTELAN_TEST_UNSET"), value));
    EXPECT_EQ(value, QStringLiteral("before"));
    EXPECT_TRUE(environmentVariable(QStringLiteral("VORTELAN_TEST_SET"), value));
    EXPECT_EQ(value, QStringLiteral("value"));
}

// Runs `write` with standard error pointing at `fd`, then reads what arrived at `readFd`.
template <typename Write>
QByteArray standardErrorOf(int fd, int readFd, Write write)
{
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    write();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
    QByteArray output;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, int(n));
    }
    ::close(readFd);
    return output;
}

void writeEveryType()
{
    for (int type = 0; type < DiagnosticMessage::typeCount; ++type)
        writeToParentConsole(type, QStringLiteral("t%1").arg(type));
    writeToParentConsole(DiagnosticMessage::ExecutionError, QString());
}

TEST(WinUtil, ConsoleColoursOnlyOnATerminal)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(standardErrorOf(fds[1], fds[0], writeEveryType), QByteArray("t2\nt3\nt5\nt6\nt8\n"));

    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const QByteArray terminal = standardErrorOf(slave, master, writeEveryType);
    // The terminal turns each line feed into CR LF.
    EXPECT_EQ(terminal, QByteArray("\x1b[91mt2\x1b[0m\r\n"
                                   "\x1b[93mt3\x1b[0m\r\n"
                                   "\x1b[91mt5\x1b[0m\r\n"
                                   "\x1b[93mt6\x1b[0m\r\n"
                                   "\x1b[33mt8\x1b[0m\r\n"));
}

std::vector<QString>& consoleLines()
{
    static std::vector<QString> lines;
    return lines;
}

void reenteringWriter(const QString& text, platform::ConsoleColour)
{
    consoleLines().push_back(text);
    writeToParentConsole(DiagnosticMessage::ExecutionError, QStringLiteral("inner"));
}

TEST(WinUtil, ConsoleDropsAReenteredWrite)
{
    consoleLines().clear();
    const platform::ConsoleWriter previous = platform::setConsoleWriter(&reenteringWriter);
    writeToParentConsole(DiagnosticMessage::ScriptError, QStringLiteral("outer"));
    writeToParentConsole(DiagnosticMessage::ScriptError, QStringLiteral("next"));
    platform::setConsoleWriter(previous);
    EXPECT_EQ(consoleLines(), (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("next")}));
}

TEST(WinUtil, MessageBoxFlags)
{
    std::vector<platform::MessageBoxRequest> requests;
    QMessageBox::StandardButton answer = QMessageBox::No;
    platform::setMessageBoxRecorder([&](const platform::MessageBoxRequest& request) {
        requests.push_back(request);
        return answer;
    });

    EXPECT_EQ(showMessageBox(QStringLiteral("text"), QStringLiteral("caption"), 3 | 3 << 8), 5);
    answer = QMessageBox::Ok;
    EXPECT_EQ(showMessageBox(QStringLiteral("plain"), QStringLiteral("c"), 1 << 12), 1);
    answer = QMessageBox::Retry;
    EXPECT_EQ(showMessageBox(QStringLiteral("r"), QStringLiteral("c"), 2 | 2 << 8 | 1 << 12), 3);
    answer = QMessageBox::Yes;
    EXPECT_EQ(showMessageBox(QStringLiteral("y"), QStringLiteral("c"), 4 | 1 << 8), 4);
    answer = QMessageBox::Cancel;
    EXPECT_EQ(showMessageBox(QStringLiteral("c"), QStringLiteral("c"), 1 | 9 << 8), 2);
    answer = QMessageBox::Close;
    EXPECT_EQ(showMessageBox(QStringLiteral("x"), QStringLiteral("c"), 77), 0);
    platform::setMessageBoxRecorder({});

    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].title, QStringLiteral("caption"));
    EXPECT_EQ(requests[0].text, QStringLiteral("text"));
    EXPECT_EQ(requests[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(requests[0].systemModal);

    EXPECT_EQ(requests[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(requests[1].icon, QMessageBox::NoIcon);
    EXPECT_FALSE(requests[1].systemModal);

    EXPECT_EQ(requests[2].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(requests[2].icon, QMessageBox::Warning);
    EXPECT_EQ(requests[3].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(requests[3].icon, QMessageBox::Information);
    EXPECT_EQ(requests[4].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(requests[4].icon, QMessageBox::NoIcon);
    EXPECT_EQ(requests[5].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// A widget that paints a known picture: green, with marked corners.
class MarkedWidget : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 200, 0));
        painter.fillRect(0, 0, 1, 1, QColor(10, 20, 30));
        painter.fillRect(0, height() - 1, 1, 1, QColor(40, 50, 60));
        painter.fillRect(width() - 1, 0, 1, 1, QColor(70, 80, 90));
    }
};

QString currentLogText()
{
    QString path;
    if (!logFilePath(path))
        return QString();
    return QString::fromUtf8(testsupport::readFile(path));
}

TEST(WinUtil, ScreenCaptureWritesABottomUpBitmap)
{
    Logger logger;
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("shots/capture.bmp"));

    MarkedWidget window;
    window.resize(1024, 768);
    setScreenCaptureWindow(&window);
    CapturedMessages captured;
    EXPECT_TRUE(writeScreenCapture(fileName));
    setScreenCaptureWindow(nullptr);
    EXPECT_TRUE(captured.texts().isEmpty());

    const QByteArray bytes = testsupport::readFile(fileName);
    ASSERT_EQ(bytes.size(), 54 + 3145728);
    const uchar* at = reinterpret_cast<const uchar*>(bytes.constData());
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(qFromLittleEndian<quint32>(at + 2), 54u + 3145728u);
    EXPECT_EQ(qFromLittleEndian<quint32>(at + 6), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(at + 10), 54u);
    EXPECT_EQ(qFromLittleEndian<quint32>(at + 14), 40u);
    EXPECT_EQ(qFromLittleEndian<qint32>(at + 18), 1024);
    EXPECT_EQ(qFromLittleEndian<qint32>(at + 22), 768);
    EXPECT_EQ(qFromLittleEndian<quint16>(at + 26), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(at + 28), 32);
    for (int offset = 30; offset < 54; offset += 4)
        EXPECT_EQ(qFromLittleEndian<quint32>(at + offset), 0u) << offset;

    // Pixels are B, G, R, 0; the top row of the window is the last row of the file.
    const auto pixel = [&](int row, int column) { return bytes.mid(54 + row * 4096 + column * 4, 4); };
    EXPECT_EQ(pixel(767, 0), QByteArray("\x1e\x14\x0a\x00", 4));
    EXPECT_EQ(pixel(767, 1023), QByteArray("\x5a\x50\x46\x00", 4));
    EXPECT_EQ(pixel(0, 0), QByteArray("\x3c\x32\x28\x00", 4));
    EXPECT_EQ(pixel(300, 500), QByteArray("\x00\xc8\x00\x00", 4));

    EXPECT_TRUE(currentLogText().contains(QStringLiteral("\tWrote ScreenFile='%1'.\r\n").arg(fileName)));
}

TEST(WinUtil, ScreenCaptureFailuresAreReportedAndLogged)
{
    Logger logger;
    QTemporaryDir folder;
    {
        CapturedMessages captured;
        const QString fileName = folder.filePath(QStringLiteral("nowindow.bmp"));
        EXPECT_FALSE(writeScreenCapture(fileName));
        ASSERT_EQ(captured.texts().size(), 1);
        EXPECT_TRUE(captured.texts().first().startsWith(QStringLiteral("Vortelan Error: primaryRunWindow failed")));
        EXPECT_TRUE(currentLogText().contains(QStringLiteral("Failed to write ScreenFile='%1'! hr=0x80004005.").arg(fileName)));
        EXPECT_FALSE(QFileInfo::exists(fileName));
    }

    // The folder would have to be made inside a plain file.
    const QString plainFile = folder.filePath(QStringLiteral("plain"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget window;
    window.resize(8, 8);
    setScreenCaptureWindow(&window);
    CapturedMessages captured;
    const QString fileName = plainFile + QStringLiteral("/sub/capture.bmp");
    EXPECT_FALSE(writeScreenCapture(fileName));
    setScreenCaptureWindow(nullptr);
    ASSERT_EQ(captured.texts().size(), 1);
    EXPECT_TRUE(captured.texts().first().startsWith(QStringLiteral("System error 20: Not a directory Line ")))
        << captured.texts().first().toStdString();
    EXPECT_TRUE(captured.texts().first().endsWith(QStringLiteral(", File win/WinUtil")));
    EXPECT_TRUE(currentLogText().contains(QStringLiteral("Failed to write ScreenFile='%1'! hr=0x80070014.").arg(fileName)));
}

TEST(WinUtil, FailureCodeTexts)
{
    EXPECT_EQ(hresultText(0), QString());
    EXPECT_EQ(hresultText(1), QString());
    EXPECT_EQ(hresultText(HRESULT(0x80004005)), QStringLiteral("Unspecified error"));
    EXPECT_EQ(hresultText(HRESULT(0x80040205)), QStringLiteral("IDispatch error #5"));
}

TEST(WinUtil, ModuleHandleIsKept)
{
    const ModuleHandle handle = applicationModuleHandle();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(applicationModuleHandle(), handle);
}

} // namespace
