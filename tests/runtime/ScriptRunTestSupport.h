#pragma once

// Runs of whole script files in this process, through Script::execute as the runner calls it, and what
// they leave behind: the result, the posted messages and the lines the run added to Vortelan.log.

#include "BuildTestSupport.h"

#include "runtime/Logger.h"
#include "runtime/Manager.h"
#include "runtime/RuntimeHost.h"
#include "runtime/Script.h"
#include "runtime/win/VTCrypt_win.h"

#include "support/MessageRecorder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <functional>
#include <memory>

namespace scriptrun {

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
