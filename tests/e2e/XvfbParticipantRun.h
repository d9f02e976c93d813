#pragma once

// A run of the binary on a private X server, in human mode, with xdotool as the participant: the run
// starts, the test waits for its run window, then moves, clicks and types as a person would and looks
// at the windows the program shows.
#include "support/BinaryRunTest.h"

#include "platform/graphics/XvfbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace xvfbrun {

class XvfbParticipantRun : public testsupport::BinaryRunTest
{
protected:
    // The screen of the private server, as Xvfb's -screen argument takes it.
    virtual QString screenSize() const { return QStringLiteral("800x600x24"); }
    // Everything the private server is started with.
    virtual QStringList serverArguments() const { return {QStringLiteral("-screen"), QStringLiteral("0"), screenSize()}; }
    // The private server, not yet started.
    virtual std::unique_ptr<XvfbServer> makeServer() const { return std::make_unique<XvfbServer>(serverArguments()); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        server = makeServer();
        if (!server->start())
            GTEST_SKIP() << "no X server: " << server->error().toStdString();
        BinaryRunTest::SetUp();
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // xdotool on the private server; its standard output in out when asked for.
    bool xdotool(const QStringList& arguments, QString* out = nullptr)
    {
        return onDisplay(QStringLiteral("xdotool"), arguments, out);
    }
    // xrandr on the private server.
    bool xrandr(const QStringList& arguments, QString* out = nullptr)
    {
        return onDisplay(QStringLiteral("xrandr"), arguments, out);
    }
    // xrdb on the private server: the desktop's resources (Xft.dpi ...) that programs started from now
    // on read.
    bool xrdb(const QStringList& arguments, QString* out = nullptr)
    {
        return onDisplay(QStringLiteral("xrdb"), arguments, out);
    }

    // What the screen shows, also saved as name in the artifacts folder for a person to look at; a null
    // image when the grab failed.
    QImage screenshot(const QString& name)
    {
        const QString path = testsupport::artifactsFolder() + QLatin1Char('/') + name;
        QFile::remove(path);
        if (!onDisplay(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("grab"), path}))
            return QImage();
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    // Starts the run in the mode (human: the test is the participant; monkey: the responder answers)
    // and answers once its run window shows (the loading window comes first); extra holds further
    // NAME=value settings of its environment.
    bool start(const QString& script, const QString& mode = QStringLiteral("human"), const QStringList& extra = {})
    {
        process.setProcessEnvironment(environment(
            QStringList{QStringLiteral("DISPLAY=") + server->display(), QStringLiteral("QT_QPA_PLATFORM=xcb")} + extra));
        process.setWorkingDirectory(dir.path());
        const QStringList arguments = {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                       QStringLiteral("1"), QStringLiteral("-m"), mode};
        if (launcher.isEmpty())
            process.start(QStringLiteral(VORTELAN_BINARY), arguments);
        else
            process.start(launcher.constFirst(), launcher.mid(1) + QStringList{QStringLiteral(VORTELAN_BINARY)} + arguments);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && process.state() == QProcess::Running) {
            if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Vortelan$")}))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // The standard error so far and the program's log.
    QString logText()
    {
        QString text = QString::fromUtf8(process.readAllStandardError());
        QDirIterator found(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            QFile log(found.next());
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    std::unique_ptr<XvfbServer> server;
    QProcess process;
    // A program, with its arguments, that start() runs the binary through; none when empty.
    QStringList launcher;

private:
    bool onDisplay(const QString& program, const QStringList& arguments, QString* out = nullptr)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        const bool ran = tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (out)
            *out = QString::fromUtf8(tool.readAllStandardOutput());
        return ran;
    }
};

} // namespace xvfbrun
