#pragma once

#include "runtime/base/Logger.h"

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

// The texts of the log's lines (after time stamp, program, version and build), in file order.
inline QStringList logTexts()
{
    QString path;
    if (!vortelan::logFilePath(path))
        return {};
    QStringList texts;
    const QString content = QString::fromUtf8(testsupport::readFile(path));
    for (const QString& line : content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        texts << line.section(QLatin1Char('\t'), 4);
    return texts;
}

// Empty when `expected` appears in `texts` in this order (other lines between them allowed),
// otherwise what is missing.
inline QString missingInOrder(const QStringList& texts, const QStringList& expected)
{
    int from = 0;
    for (const QString& line : expected) {
        const int at = texts.indexOf(line, from);
        if (at < 0)
            return QStringLiteral("missing after line %1: %2\nlog:\n%3").arg(from).arg(line, texts.join(QLatin1Char('\n')));
        from = at + 1;
    }
    return QString();
}
