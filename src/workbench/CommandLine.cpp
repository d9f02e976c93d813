#include "workbench/CommandLine.h"

#include "workbench/VTRuntimeProxy.h"

#include <QDir>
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

namespace {

bool isOptionName(const QString& word)
{
    for (const char* name : {"-s", "-g", "-p", "-m", "-?", "-h"})
        if (word == QLatin1String(name))
            return true;
    return false;
}

// The commands that stand alone in the first place; elsewhere they are no value.
bool isCommandWord(const QString& word)
{
    for (const char* name : {"--setup", "--resetup", "--uninstall", "--version"})
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool CommandLine::parse(const QStringList& arguments)
{
    if (arguments.size() >= 2) {
        const QString& first = arguments.at(1);
        // An empty first word is what an unset shell variable leaves: taking it for "no script" would
        // open the workbench and drop the options after it without a word.
        if (first.isEmpty())
            error = QStringLiteral("The script argument is empty: name the script to run, or give no argument to open "
                                   "the workbench.");
        else if (first == QLatin1String("-?") || first == QLatin1String("-h"))
            helpOption = first;
        else if (isWebLink(first))
            launchUrl = parseWebLink(first);
        else
            scriptPath = first;
    }
    for (int i = 2; i < arguments.size() && error.isEmpty(); i += 2) {
        const QString& name = arguments.at(i);
        if (!isOptionName(name)) {
            error = QStringLiteral("Unknown option '%1'. The options are -s <subjectid>, -g <groupid>, -p <password> "
                                   "and -m monkey|human, each followed by its value.")
                        .arg(name);
            break;
        }
        if (i + 1 >= arguments.size()) {
            // A help option asks for the help wherever it stands; any other needs its value.
            if (name == QLatin1String("-h") || name == QLatin1String("-?"))
                helpOption = name;
            else
                error = QStringLiteral("The option '%1' has no value: it ends the command line.").arg(name);
            break;
        }
        const QString& value = arguments.at(i + 1);
        if (isOptionName(value) || isCommandWord(value)) {
            error = QStringLiteral("The option '%1' has no value: '%2' follows it.").arg(name, value);
            break;
        }
        if (name == QLatin1String("-s"))
            subjectId = value;
        else if (name == QLatin1String("-g"))
            groupId = value;
        else if (name == QLatin1String("-p"))
            password = value;
        else if (name == QLatin1String("-m"))
            runMode = value;
        else
            helpOption = value;
    }
    if (error.isEmpty() && !runMode.isEmpty() && VTRuntimeProxy::runModeIndex(runMode) < 0)
        error = QStringLiteral("Unknown run mode '%1'. The option -m takes monkey or human.").arg(runMode);
    // A relative name is read in the folder the program was started in; once that folder is deleted,
    // the name leads nowhere, and a path made of it would name a file nobody typed.
    if (error.isEmpty() && !scriptPath.isEmpty() && QFileInfo(scriptPath).isRelative() && QDir::currentPath().isEmpty())
        error = QStringLiteral("The working folder is gone (it was deleted after the program was started in it): "
                               "'%1' cannot be found there.")
                    .arg(scriptPath);
    return !helpOption.isEmpty() || !scriptPath.isEmpty();
}

void CommandLine::takePasswordFromEnvironment()
{
    if (password.isEmpty())
        password = qEnvironmentVariable("VORTELAN_SCRIPT_PASSWORD");
}
