// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script, and left through its File menu; a script opened, typed into and saved.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "platform/graphics/XvfbServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace workbenchxvfb {

class WorkbenchXvfbEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        // The screen is also kept as an image file in frames, for the screenshots.
        server = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                          QStringLiteral("1024x768x24"), QStringLiteral("-fbdir"),
                                                          frames.path()});
        if (!server->start())
            GTEST_SKIP() << "no Xvfb: " << server->error().toStdString();
        BinaryRunTest::SetUp();
        ASSERT_TRUE(temp.isValid());
    }

    // xdotool's output, or a null string when it failed.
    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return QString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + QLatin1Char(' ');
    }

    // The crash reports the program left in its temporary folder.
    QStringList crashReports() const
    {
        QStringList found;
        QDirIterator it(temp.path(), {QStringLiteral("*.dmp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // What the screen shows now, from the server's image file (XWD: a big-endian header, the colour
    // table, then the rows); a null image when it cannot be read.
    QImage screenshot() const
    {
        QFile file(frames.filePath(QStringLiteral("Xvfb_screen0")));
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        const QByteArray data = file.readAll();
        if (data.size() < 100)
            return QImage();
        const auto field = [&data](int index) { return qFromBigEndian<quint32>(data.constData() + 4 * index); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
        if (bitsPerPixel != 32 || byteOrder != 0 || offset + qint64(bytesPerLine) * height > data.size())
            return QImage();
        return QImage(reinterpret_cast<const uchar*>(data.constData() + offset), int(width), int(height),
                      int(bytesPerLine), QImage::Format_RGB32)
            .copy();
    }

    // The first visible window whose title matches the pattern, waiting up to two minutes for it.
    QString waitForWindow(const QString& titlePattern, const QProcess& program) const
    {
        QString window;
        QElapsedTimer waited;
        waited.start();
        while (window.isEmpty() && waited.elapsed() < 120000 && program.state() == QProcess::Running) {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              titlePattern})
                         .section(QLatin1Char('\n'), 0, 0)
                         .trimmed();
            if (window.isEmpty())
                QThread::msleep(100);
        }
        return window;
    }

    QTemporaryDir frames;
    std::unique_ptr<XvfbServer> server;
    QTemporaryDir temp;
};

} // namespace workbenchxvfb

using workbenchxvfb::WorkbenchXvfbEndToEnd;

// Its children going at the end used to reach the window's own actions after they were gone.
TEST_F(WorkbenchXvfbEndToEnd, FileExitEndsTheWorkbenchCleanlyEveryTime)
{
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        testsupport::ProgramProcess program;
        program.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                                   QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("TMPDIR=") + temp.path()},
                                                  {QStringLiteral("VORTELAN_NONINTERACTIVE")}));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000));

        const QString window = waitForWindow(QStringLiteral("Vortelan 5$"), program);
        ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
        // No window manager gives the focus: the pointer over the window and the focus set by hand.
        ASSERT_FALSE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
                              QStringLiteral("200")})
                         .isNull());
        ASSERT_FALSE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull());
        // File opens on Alt+F, and its Exit is E&xit. On a busy machine the menu may not be open yet
        // when the x comes: then the keys go again.
        for (int tries = 0; tries < 10 && program.state() == QProcess::Running; ++tries) {
            ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("alt+f")}).isNull());
            QThread::msleep(500);
            ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("x")}).isNull());
            program.waitForFinished(5000);
        }
        const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Crash report"))) << err.toStdString();
        EXPECT_EQ(crashReports(), QStringList());
    }
}

// Pairs typed one key at a time into a script: the closer the editor put after the caret is stepped
// over when the user types it, so the saved file holds every pair once.
TEST_F(WorkbenchXvfbEndToEnd, TypedPairsAreSavedOnce)
{
    write(QStringLiteral("typing.vtx"), "<text words>\n/items = \n</text>\n<data>\n/audit = \n</data>\n"
                                        "<trial t>\n/ontrialbegin = [if (true) ]\n</trial>\n");
    testsupport::ProgramProcess program;
    program.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                               QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("TMPDIR=") + temp.path()},
                                              {QStringLiteral("VORTELAN_NONINTERACTIVE")}));
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(VORTELAN_BINARY), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString window = waitForWindow(QStringLiteral("Vortelan 5$"), program);
    ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
    // No window manager gives the focus: the pointer over the window and the focus set by hand.
    ASSERT_FALSE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
                          QStringLiteral("200")})
                     .isNull());
    ASSERT_FALSE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull());

    // File, Open: the file name typed into the dialog.
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")}).isNull());
    const QString dialog = waitForWindow(QStringLiteral("Select a file to open"), program);
    ASSERT_FALSE(dialog.isEmpty()) << "the open dialog never showed";
    ASSERT_FALSE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}).isNull());
    QThread::msleep(500);
    ASSERT_FALSE(xdotool({QStringLiteral("type"), dir.filePath(QStringLiteral("typing.vtx"))}).isNull());
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
    const QString editing = waitForWindow(QStringLiteral("typing.vtx"), program);
    ASSERT_FALSE(editing.isEmpty()) << "the script never opened";
    ASSERT_FALSE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editing}).isNull());
    QThread::msleep(1000);

    // To the end of a line, the pair typed, and Escape for a list the typing may have opened (it
    // would take the next keys).
    const auto typeAt = [this](const QStringList& moves, const QString& keys) {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                              QStringLiteral("ctrl+Home")};
        ASSERT_FALSE(xdotool(arguments + moves).isNull());
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), keys}).isNull());
        QThread::msleep(300);
        ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        QThread::msleep(300);
    };
    const QString down = QStringLiteral("Down");
    const QString end = QStringLiteral("End");
    typeAt({down, end}, QStringLiteral("(\"x\")"));
    typeAt({down, down, down, down, end}, QStringLiteral("[a]"));
    typeAt({down, down, down, down, down, down, down, end, QStringLiteral("Left")}, QStringLiteral("{b}"));

    const QImage shot = screenshot();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/script-typed-pairs.png")));

    const QString path = dir.filePath(QStringLiteral("typing.vtx"));
    const QByteArray expected = "<text words>\n/items = (\"x\")\n</text>\n<data>\n/audit = [a]\n</data>\n"
                                "<trial t>\n/ontrialbegin = [if (true) {\n\tb\n}]\n</trial>\n";
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}).isNull());
    QByteArray saved;
    QElapsedTimer waited;
    waited.start();
    while (saved != expected && waited.elapsed() < 30000) {
        QThread::msleep(200);
        saved = testsupport::readFile(path);
    }
    EXPECT_EQ(saved.toStdString(), expected.toStdString());

    program.kill();
    program.waitForFinished(10000);
}
