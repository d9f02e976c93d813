#pragma once

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testsupport {

// A test that runs the binary as a participant would, in a folder of its own: the scripts and the data
// files they write in dir, the program's data and settings (its log among them) below xdg.
class BinaryRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdg.isValid());
    }

    void write(const QString& name, const QByteArray& text) const { writeFile(dir.filePath(name), text); }

    QProcessEnvironment environment(const QStringList& extra = {}, const QStringList& unset = {}) const
    {
        return runEnvironment(xdg.path(), extra, unset);
    }

    RunOutcome runHere(const QStringList& arguments, const QStringList& extra = {}, const QStringList& unset = {},
                       int timeoutMs = kRunTimeoutMs) const
    {
        return runIn(dir.path(), arguments, environment(extra, unset), timeoutMs);
    }

    // The records of a data file in dir, each as its cells by column name.
    QList<QHash<QString, QString>> records(const QString& name) const { return readDataFile(dir.filePath(name)).records; }

    QString log() const
    {
        return QString::fromUtf8(readFile(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log")));
    }

    QTemporaryDir dir;
    QTemporaryDir xdg;
};

} // namespace testsupport
