#pragma once

// A whole run of the vortelan program, measured from outside as the system sees it: wall time,
// processor time (user and system, all threads) and peak resident memory, from wait4's usage record.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

struct ProcessFigures
{
    int exitCode = -1;
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0;

    double cpuPercent() const { return wallMs > 0 ? 100.0 * cpuMs / wallMs : 0; }
};

// A folder of its own for the run: the script and its data files, the program's settings and log.
struct BenchFolder
{
    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& text) const
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return file.fileName();
    }
};

// Runs program with the arguments in folder, with environment entries ("NAME=value") added to this
// process's; the program's settings and data lie in the folder, and no dialog waits for an answer.
inline ProcessFigures runMeasured(const QString& program, const QStringList& arguments, const QString& folder,
                                  const QStringList& environment = {})
{
    ProcessFigures figures;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return figures;
    if (child == 0) {
        if (chdir(folder.toLocal8Bit().constData()) != 0)
            _exit(127);
        const QByteArray config = (folder + QStringLiteral("/config")).toLocal8Bit();
        const QByteArray data = (folder + QStringLiteral("/data")).toLocal8Bit();
        setenv("XDG_CONFIG_HOME", config.constData(), 1);
        setenv("XDG_DATA_HOME", data.constData(), 1);
        setenv("VORTELAN_NONINTERACTIVE", "1", 1);
        for (const QString& entry : environment) {
            const QByteArray bytes = entry.toLocal8Bit();
            const int equals = bytes.indexOf('=');
            setenv(bytes.left(equals).constData(), bytes.mid(equals + 1).constData(), 1);
        }
        std::vector<QByteArray> words{program.toLocal8Bit()};
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return figures;
    figures.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    figures.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    figures.peakMb = double(usage.ru_maxrss) / 1024.0;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return figures;
}

// The median of the values (the upper one of an even count); 0 for none.
inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
