#include "workbench/CommandLine.h"

#include <QFileInfo>

bool isWebLink(const QString& argument)
{
    return argument.startsWith(QLatin1String("vortelan:"), Qt::CaseInsensitive) && !QFileInfo::exists(argument);
}

QUrl parseWebLink(const QString& argument)
{
    QByteArray bytes = argument.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Read as UTF-8, so that a folder or subject id with letters outside ASCII arrives as written.
    QUrl url(QString::fromUtf8(bytes));
    if (!url.isValid())
        url = QUrl::fromEncoded(bytes, QUrl::TolerantMode);
    if (!url.isValid())
        url = QUrl(QUrl::fromPercentEncoding(bytes));
    return url;
}

bool CommandLine::parse(const QStringList& arguments)
{
    if (arguments.size() >= 2) {
        const QString& first = arguments.at(1);
        if (first == QLatin1String("-?") || first == QLatin1String("-h"))
            helpOption = first;
        else if (isWebLink(first))
            launchUrl = parseWebLink(first);
        else
            scriptPath = first;
    }
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (name == QLatin1String("-s"))
            subjectId = value;
        else if (name == QLatin1String("-g"))
            groupId = value;
        else if (name == QLatin1String("-p"))
            password = value;
        else if (name == QLatin1String("-m"))
            runMode = value;
        else if (name == QLatin1String("-?") || name == QLatin1String("-h"))
            helpOption = value;
    }
    return !helpOption.isEmpty() || !scriptPath.isEmpty();
}

void CommandLine::takePasswordFromEnvironment()
{
    if (password.isEmpty())
        password = qEnvironmentVariable("VORTELAN_SCRIPT_PASSWORD");
}
