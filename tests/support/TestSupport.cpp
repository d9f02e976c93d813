#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace testsupport {

QString processRoot()
{
    return QString::fromLocal8Bit(qgetenv("VORTELAN_TEST_ROOT"));
}

ProcessResult runVortelan(const QStringList& arguments, const QStringList& extraEnvironment, int timeoutMs,
                          const QStringList& unsetEnvironment)
{
    ProcessResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
    for (const QString& name : unsetEnvironment)
        env.remove(name);
    for (const QString& entry : extraEnvironment) {
        const int eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VORTELAN_BINARY), arguments);
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace testsupport
