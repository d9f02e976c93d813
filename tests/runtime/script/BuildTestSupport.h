#pragma once

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/Script.h"
#include "runtime/base/VTCrypt_win.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// A folder of script files for one test, and builds of them by a Script of the test's own.
class ScriptFolder
{
public:
    ScriptFolder() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString full = path(name);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        file.write(bytes);
        return full;
    }

    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// "type<TAB>element<TAB>attribute<TAB>text", as the developer tool prints a message.
inline QString messageLine(const vortelan::DiagnosticMessage& message)
{
    const QString element = message.elementType() >= 0 ? message.elementDisplayName() : QString();
    return QStringList{message.typeName(), element, message.attributeName(), message.text()}.join(QLatin1Char('\t'));
}

// One build of a script file: the Script stays for inspection until the object goes.
struct Build
{
    std::unique_ptr<vortelan::Script> script;
    bool result = false;
    QStringList lines;

    explicit Build(const QString& scriptPath)
    {
        testsupport::MessageRecorder recorder;
        script = std::make_unique<vortelan::Script>();
        QString text;
        EXPECT_TRUE(vortelan::readScriptFile(text, scriptPath, QString(), QString(), QString()));
        script->createBuiltInElements();
        result = script->build(scriptPath, scriptPath, text);
        for (const vortelan::DiagnosticMessage& message : recorder.messages())
            lines << messageLine(message);
    }

    // Lines whose text starts with the prefix.
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines) {
            if (line.section(QLatin1Char('\t'), 3).startsWith(prefix))
                found << line.section(QLatin1Char('\t'), 3);
        }
        return found;
    }
};
