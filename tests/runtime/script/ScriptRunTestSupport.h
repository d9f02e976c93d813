#pragma once

// Runs of whole script files in this process, through Script::execute as the runner calls it, and what
// they leave behind: the result, the posted messages and the lines the run added to Vortelan.log.

#include "BuildTestSupport.h"

#include "runtime/base/Logger.h"
#include "runtime/input/Manager.h"
#include "runtime/input/RunDevices.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/base/VTCrypt_win.h"

#include "support/MessageRecorder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <functional>
#include <memory>

namespace scriptrun {

// The first outcome line of every run.
inline const QString starting = QStringLiteral("Script starting...");

inline QByteArray logBytes()
{
    QString path;
    if (!vortelan::logFilePath(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The log's text fields (the last field of each line), of the lines after offset.
inline QStringList logTexts(qint64 offset)
{
    const QByteArray all = logBytes();
    QStringList texts;
    for (const QByteArray& line : all.mid(int(offset)).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            texts << text.section(QLatin1Char('\t'), -1);
    }
    return texts;
}

// The outcome lines of the run log, in order.
inline QStringList outcomeLines(const QStringList& log)
{
    QStringList lines;
    for (const QString& text : log) {
        if (text.startsWith(QLatin1String("Script ")))
            lines << text;
    }
    return lines;
}

// The loading window needs a picture, as the host gives it one at start-up.
inline void ensureSplashPicture()
{
    if (!vortelan::RuntimeHost::splashImage.isEmpty())
        return;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer(&vortelan::RuntimeHost::splashImage);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
}

// One run of a script file: the Script is shut down and gone when the object is made.
// Run devices that hand every call to the real ones; a test overrides only the calls it watches or
// changes.
class ForwardingRunDevices : public vortelan::RunDevices
{
public:
    explicit ForwardingRunDevices(std::unique_ptr<vortelan::RunDevices> real) : m_real(std::move(real)) {}

    vortelan::RunWindow* runWindow() const override { return m_real->runWindow(); }
    bool createRunWindow() override { return m_real->createRunWindow(); }
    void deleteRunWindow() override { m_real->deleteRunWindow(); }
    void showInterstitialWindow() override { m_real->showInterstitialWindow(); }
    bool initializeEyeTracker(vortelan::IEyeTrackerEngine* t) override { return m_real->initializeEyeTracker(t); }
    bool calibrateEyeTracker(vortelan::IEyeTrackerEngine* t) override { return m_real->calibrateEyeTracker(t); }
    bool initializeSoundPlayer() override { return m_real->initializeSoundPlayer(); }
    void deleteSoundPlayer() override { m_real->deleteSoundPlayer(); }
    bool initializeDeviceInput() override { return m_real->initializeDeviceInput(); }
    void deleteDeviceInput() override { m_real->deleteDeviceInput(); }
    bool hasInput() const override { return m_real->hasInput(); }
    void makeInput() override { m_real->makeInput(); }
    void resetInput() override { m_real->resetInput(); }
    void deleteInput() override { m_real->deleteInput(); }
    bool createRecognitionEngines() override { return m_real->createRecognitionEngines(); }
    bool hasParallelPort() const override { return m_real->hasParallelPort(); }
    void makeParallelPort() override { m_real->makeParallelPort(); }
    bool parallelPortNeedsDriver() const override { return m_real->parallelPortNeedsDriver(); }
    bool loadParallelPortDriver() override { return m_real->loadParallelPortDriver(); }
    void closeParallelPort() override { m_real->closeParallelPort(); }
    void deleteParallelPort() override { m_real->deleteParallelPort(); }
    vortelan::SerialPort* makeSerialPort(const QString& name) override { return m_real->makeSerialPort(name); }
    vortelan::SerialPort* makeXidPort(const QString& name) override { return m_real->makeXidPort(name); }
    bool openPort(vortelan::SerialPort* port) override { return m_real->openPort(port); }
    void deletePort(vortelan::SerialPort* port) override { m_real->deletePort(port); }

protected:
    std::unique_ptr<vortelan::RunDevices> m_real;
};

struct InProcessRun
{
    bool result = false;
    QStringList messages;
    QStringList log;

    // inspect sees the Script after its run, before it is shut down.
    using Inspector = std::function<void(vortelan::Script&)>;

    explicit InProcessRun(const QString& path, const QString& groupId = QStringLiteral("1"),
                          const QString& subjectId = QStringLiteral("1"), const Inspector& inspect = {},
                          const QString& mode = QStringLiteral("monkey"))
    {
        ensureSplashPicture();
        std::unique_ptr<vortelan::Logger> ownLogger;
        if (!vortelan::Logger::instance())
            ownLogger = std::make_unique<vortelan::Logger>();
        const qint64 offset = logBytes().size();
        testsupport::MessageRecorder recorder;
        QString text;
        EXPECT_TRUE(vortelan::readScriptFile(text, path, QString(), QString(), QString())) << path.toStdString();
        {
            vortelan::Script script;
            result = script.execute(path, text, QString(), groupId, subjectId, mode, QString(), QString());
            if (inspect)
                inspect(script);
            script.shutdown();
        }
        delete vortelan::Manager::instance();
        messages = recorder.texts();
        log = logTexts(offset);
    }

    QStringList outcome() const { return outcomeLines(log); }
    bool posted(const QString& text) const
    {
        for (const QString& message : messages) {
            if (message.trimmed() == text.trimmed())
                return true;
        }
        return false;
    }
};

} // namespace scriptrun
