#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Expected values from an independent implementation: Python's math, statistics and % formatting,
// run as a separate process. Each expression's value is printed on a line of its own (floats by
// repr, which reads back exactly); a test fails when python3 cannot run.
inline QStringList pythonValues(const QStringList& expressions)
{
    QString program = QStringLiteral("import math\nfrom statistics import NormalDist\n");
    for (const QString& expression : expressions)
        program += QStringLiteral("print(repr(%1) if isinstance(%1, float) else %1)\n").arg(expression);
    QProcess python;
    python.start(testsupport::pythonProgram(), {QStringLiteral("-c"), program});
    const bool finished = python.waitForFinished(30000);
    EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    EXPECT_EQ(lines.size(), expressions.size());
    while (lines.size() < expressions.size())
        lines.append(QString());
    return lines;
}
