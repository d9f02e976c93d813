#pragma once

#include "runtime/data/DataManager.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/base/Timing.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// An element that answers the properties a record reads of a trial, block or stimulus with the values
// a test gives it; the event engine's classes register the same names.
class ValueElement : public vortelan::Element
{
public:
    ValueElement(const QString& name, int type, std::initializer_list<int> propertyIds)
        : Element(name, QString(), type)
    {
        for (int id : propertyIds)
            registerProperty(id, false, -1, -1);
    }

    bool getProperty(const vortelan::Property& property, vortelan::ExpressionValue& out) override
    {
        if (!values.contains(property.id()))
            return Element::getProperty(property, out);
        out = values.value(property.id());
        return true;
    }
    bool setProperty(const vortelan::Property& property, const vortelan::ExpressionValue& value) override
    {
        values.insert(property.id(), value);
        return true;
    }

    void set(int id, const vortelan::ExpressionValue& value) { values.insert(id, value); }
    void setText(int id, const QString& text) { values.insert(id, vortelan::ExpressionValue().setQuotedString(text)); }

    QHash<int, vortelan::ExpressionValue> values;
};

// A data element whose trial-side answers the test decides (the event engine gives them later).
class TestDataManager : public vortelan::DataManager
{
public:
    QList<vortelan::Element*> dataStimuli;
    QStringList trialData;
    int frameStimuli = 0;
    // The event each test trial or block runs in, and the numbers its run was given.
    QHash<vortelan::Element*, vortelan::Element*> runningParents;
    std::int32_t blockNumber = 0;
    std::int32_t trialNumber = 0;

    void runNumbers(vortelan::Element*, std::int32_t& block, std::int32_t& trial) override
    {
        block = blockNumber;
        trial = trialNumber;
    }

protected:
    void collectTrialStimuli(vortelan::Element*, int, QList<vortelan::Element*>& stimuli) override
    {
        stimuli = dataStimuli;
    }
    QStringList trialDataNames(vortelan::Element*) override { return trialData; }
    int maxFrameStimulusCount() override { return frameStimuli; }
    vortelan::Element* runningParent(vortelan::Element* event) override { return runningParents.value(event); }
};

// A Script of a script file s.vtx in a folder of its own, subject 7 and group 1, started at a fixed
// moment so that time-stamped file names are known. Its data element is a TestDataManager.
class DataScript
{
public:
    explicit DataScript(const QString& subject = QStringLiteral("7"), const QString& scriptName = QStringLiteral("s.vtx"))
    {
        EXPECT_TRUE(m_dir.isValid());
        if (!vortelan::Logger::instance())
            new vortelan::Logger;
        script = std::make_unique<vortelan::Script>();
        data = new TestDataManager;
        script->placeholderObjects.insert(vortelan::ElementType::data, data);
        script->createBuiltInElements();
        setScriptPath(m_dir.filePath(scriptName));
        script->subjectId = subject;
        script->groupId = QStringLiteral("1");
        script->startDateTime = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        script->startDate = QStringLiteral("030524");
        script->startTime = QStringLiteral("14:07:09");
    }

    void setScriptPath(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("<trial t>\n</trial>\n");
        script->scriptPath = path;
        script->scriptLocation = path;
        script->currentFile.path = path;
        script->currentFile.folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    }

    QString folder() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QString timeStamp() { return QStringLiteral("2024-03-05-14-07-09-042"); }

    std::unique_ptr<vortelan::Script> script;
    TestDataManager* data = nullptr;

private:
    QTemporaryDir m_dir;
};

inline QString logText()
{
    QString path;
    vortelan::logFilePath(path);
    return QString::fromUtf8(testsupport::readFile(path));
}

// Messages travel as one line: each line break of a text becomes a blank.
inline QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

inline bool containsMessage(const testsupport::MessageRecorder& recorder, int type, const QString& text)
{
    for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
        if (message.type() == type && message.text() == oneLine(text))
            return true;
    }
    return false;
}

inline int countMessages(const testsupport::MessageRecorder& recorder, const QString& text)
{
    int count = 0;
    for (const vortelan::DiagnosticMessage& message : recorder.messages())
        count += message.text() == oneLine(text) ? 1 : 0;
    return count;
}

// Runs a Python program with the arguments; returns its standard output, failing the test when it
// does not exit with 0.
inline QString runPython(const QString& program, const QStringList& arguments)
{
    QProcess python;
    python.start(testsupport::pythonProgram(), QStringList{QStringLiteral("-c"), program} + arguments);
    const bool finished = python.waitForFinished(30000);
    EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Reads a data file with Python's csv module: one line per row, the row's fields joined by "|", and a
// last line telling whether the file ends with CR LF.
inline QStringList pythonCsvRows(const QString& path, const QString& delimiter = QStringLiteral("\t"))
{
    const QString program = QStringLiteral(
        "import csv, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "text = data.decode('utf-8')\n"
        "rows = list(csv.reader(text.splitlines(), delimiter=sys.argv[2]))\n"
        "for row in rows: print('|'.join(row))\n"
        "print('CRLF' if data.endswith(b'\\r\\n') else 'NO-CRLF')\n");
    QStringList lines = runPython(program, {path, delimiter}).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// An RC4 of its own, keyed by MD5(password)[0:5] + 11 zero bytes, as Python's hashlib gives it: the
// deciphered bytes of the file, in hexadecimal.
inline QByteArray pythonDecipher(const QString& path, const QString& password)
{
    const QString program = QStringLiteral(
        "import hashlib, sys\n"
        "key = hashlib.md5(sys.argv[2].encode('latin-1')).digest()[:5] + bytes(11)\n"
        "S = list(range(256)); j = 0\n"
        "for i in range(256):\n"
        "    j = (j + S[i] + key[i % 16]) % 256; S[i], S[j] = S[j], S[i]\n"
        "data = open(sys.argv[1], 'rb').read(); out = bytearray(); i = j = 0\n"
        "for b in data:\n"
        "    i = (i + 1) % 256; j = (j + S[i]) % 256; S[i], S[j] = S[j], S[i]\n"
        "    out.append(b ^ S[(S[i] + S[j]) % 256])\n"
        "print(out.hex())\n");
    return QByteArray::fromHex(runPython(program, {path, password}).trimmed().toLatin1());
}

// Makes every retry pause of a save pass at once: each reading of the counter is a second later.
class FastRetryClock
{
public:
    FastRetryClock() { vortelan::setCounterReader(&reading); }
    ~FastRetryClock() { vortelan::setCounterReader(nullptr); }
    FastRetryClock(const FastRetryClock&) = delete;
    FastRetryClock& operator=(const FastRetryClock&) = delete;

private:
    static std::int64_t reading()
    {
        static std::int64_t now = 0;
        now += 10'000'000;
        return now;
    }
};
