#pragma once

// What the benchmarks of a single element share: a script of their own in a new folder (subject 7,
// group 1), and the percentiles of their figures.
#include "BenchFigures.h"

#include "runtime/model/Script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

struct BenchScript
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<vortelan::Script> script;

    // The script file "s.vtx" of the given text in a new folder below parent named after prefix, and
    // the script with its built-in elements. False, with the reason on stderr, without a folder.
    bool create(const QString& parent, const QString& prefix, const QByteArray& text)
    {
        dir = std::make_unique<QTemporaryDir>(QDir(parent).filePath(prefix + QStringLiteral("-XXXXXX")));
        if (!dir->isValid()) {
            std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
            return false;
        }
        const QString scriptPath = dir->filePath(QStringLiteral("s.vtx"));
        QFile scriptFile(scriptPath);
        if (scriptFile.open(QIODevice::WriteOnly))
            scriptFile.write(text);
        scriptFile.close();

        script = std::make_unique<vortelan::Script>();
        script->createBuiltInElements();
        script->scriptPath = scriptPath;
        script->currentFile.path = scriptPath;
        script->currentFile.folder = dir->path() + QLatin1Char('/');
        script->subjectId = QStringLiteral("7");
        script->groupId = QStringLiteral("1");
        return true;
    }
};
