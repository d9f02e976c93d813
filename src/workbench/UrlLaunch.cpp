/*
 * Decides whether a web link may run a local script, and gathers what it asks for. localScriptPath
 * settles which file is meant; launch fills the request from the link and the command line, then
 * goes through the setting, the control character test and the question to the user. Both only
 * give an answer, and running the script is left to the caller. The message boxes share one path:
 * a LinkBox is filled, dismissed() ends the matter where nobody can answer, and otherwise
 * makeBox() builds the box. Values from the link are escaped before they enter its rich text.
 */
#include "workbench/UrlLaunch.h"

#include "platform/ui/MessageBox.h"
#include "runtime/base/Path.h"
#include "workbench/MainWindow.h"
#include "workbench/PreferencesDialog.h"
#include "workbench/VTConfig.h"
#include "workbench/VTFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>

#include <memory>

namespace {

QString tr(const char* text)
{
    // These free functions have no class context for translation, so they share the fixed context
    // "VortelanApp".
    return QCoreApplication::translate("VortelanApp", text);
}

QString urlLaunchTitle()
{
    return tr("Vortelan Desk URL Launch");
}

// The link boxes show their values as rich text, escaped; a box nobody can answer counts as Escape
// (OK for the notices, Cancel for the question).
struct LinkBox
{
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString title;
    QString text;
    QString informativeText;
};

QMessageBox* makeBox(const LinkBox& request)
{
    // The box has no parent, so the caller must delete it; the callers here hold it in a
    // unique_ptr. The text format is set outright instead of being guessed from the content, so
    // that escaped characters show as themselves.
    auto* box = new QMessageBox(request.icon, request.title, request.text, QMessageBox::NoButton, nullptr);
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(request.informativeText);
    return box;
}

bool dismissed(const LinkBox& request)
{
    // True means nobody can answer. Each caller then returns before a box is built, and userAgrees
    // returns false.
    return platform::dismissDialogIfNonInteractive(request.title, request.text + QLatin1Char('\n') + request.informativeText);
}


void refuse(const QString& path)
{
    LinkBox request;
    request.title = urlLaunchTitle();
    request.text = tr("Web links can only run a script file on this computer: '%1'.").arg(vortelan::shownLocation(path).toHtmlEscaped());
    if (dismissed(request))
        return;
    std::unique_ptr<QMessageBox> box(makeBox(request));
    box->setStandardButtons(QMessageBox::Ok);
    box->exec();
}

// A zero byte or another control character in a link's value would reach the data files and their
// names as it is; no id, mode, key or page holds one.
bool holdsControlCharacter(const QString& value)
{
    // Tabs and line breaks count as control characters too; a space (0x20) is the first character
    // that passes.
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

void refuseValue(const QString& item)
{
    LinkBox request;
    request.title = urlLaunchTitle();
    // Only the item's name is shown, not its value, which may be the encryption key.
    request.text = tr("The web link's %1 holds a control character: nothing is run.").arg(item);
    if (dismissed(request))
        return;
    std::unique_ptr<QMessageBox> box(makeBox(request));
    box->setStandardButtons(QMessageBox::Ok);
    box->exec();
}

// Links are off: says how to turn them on.
void explainDisabled(MainWindow* mainWindow)
{
    LinkBox request;
    request.title = urlLaunchTitle();
    request.text = tr("Vortelan Desk has been launched by a web link.");
    request.informativeText =
        tr("<p>If you wish to enable running scripts with Vortelan Desk by clicking a link on a web page, you must first "
           "click the Preferences button and enable 'Launch Local Experiment by URL'.</p>");
    if (dismissed(request))
        return;
    std::unique_ptr<QMessageBox> box(makeBox(request));
    box->addButton(QMessageBox::Ok);
    QPushButton* preferences = box->addButton(tr("Preferences..."), QMessageBox::ActionRole);
    box->exec();
    if (box->clickedButton() != preferences)
        return;
    // Whatever the user changes in the preferences, launch still returns false for this link, so
    // the link has to be opened again.
    if (mainWindow) {
        mainWindow->onPreferences();
        return;
    }
    PreferencesDialog dialog;
    dialog.exec();
}

QString detailRow(const char* heading, const QString& value)
{
    // An empty value gives no row, so the question lists only what is set.
    if (value.isEmpty())
        return QString();
    // arg() with two values fills both places in one pass, so a "%2" inside the link's value stays
    // plain text.
    return QStringLiteral("<tr><th style='white-space: nowrap' align='right'>%1</th><td>%2</td></tr>")
        .arg(tr(heading), value.toHtmlEscaped());
}

bool userAgrees(const QString& scriptPath, const QString& finishPage, const QString& runMode, const QString& groupId,
                const QString& subjectId)
{
    // The encryption key is not passed in and does not appear in the question.
    const QString details = detailRow("Finish Page:", vortelan::shownLocation(finishPage)) + detailRow("Monkey Mode:", runMode)
                            + detailRow("Group ID:", groupId) + detailRow("Subject ID:", subjectId);
    LinkBox request;
    request.icon = QMessageBox::Question;
    request.title = tr("Launch Script");
    request.text = tr("Allow Launch of Local Script?");
    request.informativeText = tr("<table><tr><th style='white-space: nowrap' align='right'>Script:</th><td>%1</td></tr>%2"
                                 "</table><p>Click OK to run, or Cancel to abort!</p>")
                                  .arg(scriptPath.toHtmlEscaped(), details);
    if (dismissed(request))
        return false;
    std::unique_ptr<QMessageBox> box(makeBox(request));
    QPushButton* run = box->addButton(tr("Run"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    // Enter, Escape and closing the box all mean Cancel; the user has to choose Run on purpose.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    // The clicked button is compared, because exec() returns no standard button value for a button
    // added with its own text.
    return box->clickedButton() == run;
}

} // namespace

QString UrlLaunch::queryItemValue(const QList<QPair<QString, QString>>& items, const QString& name,
                                  const QString& defaultValue)
{
    // The first match wins: "SubjectId=3&subjectid=4" gives 3. An item that is present but empty
    // counts as found, so "SubjectId=" gives an empty text and not the default.
    for (const auto& item : items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    return defaultValue;
}

QString UrlLaunch::loggableUrl(const QUrl& url)
{
    QUrl copy(url);
    copy.setUserInfo(QString());
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
        // The items stay encoded so that they go back into the link unaltered. Names are decoded
        // for the comparison only, so "Encryption%4Bey" is masked as well, and so is each repeated
        // item.
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        for (auto& item : items)
            if (QUrl::fromPercentEncoding(item.first.toUtf8()).compare(QLatin1String("EncryptionKey"), Qt::CaseInsensitive) == 0)
                item.second = QStringLiteral("***");
        query.setQueryItems(items);
        copy.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return copy.toString();
}

bool UrlLaunch::localScriptPath(const QUrl& url, QString& path)
{
    const QString own = url.path();
    // An existing file in the link's own path takes precedence over ScriptPath.
    if (!own.isEmpty() && QFileInfo(own).isFile())
        path = own;
    else
        path = queryItemValue(QUrlQuery(url).queryItems(QUrl::FullyDecoded), QStringLiteral("ScriptPath"), QString());
    // A refusal names what the link named: its own path (a folder, a pipe, a device) when it gave no
    // other.
    if (path.isEmpty())
        path = own;

    bool full = false;
    const bool local = vortelan::locationType(path, &full) == vortelan::LocationType::LocalPath;
    // Being local is not enough: the path must also name an existing regular file that VTFile
    // takes for a script. After a refusal, path still holds what the link named, so callers must
    // go by the return value.
    if (local && QFileInfo(path).isFile() && VTFile::kindOf(path) == ScriptDocument) {
        // An absolute path no longer depends on the working directory.
        path = QFileInfo(path).absoluteFilePath();
        return true;
    }
    refuse(path);
    return false;
}

bool UrlLaunch::launch(const QUrl& url, const QString& scriptPath, const Defaults& defaults, Request& request,
                       MainWindow* mainWindow)
{
    // Decoded values are needed for the control character test: "%0A" has to arrive there as a
    // real line break.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Starting afresh keeps values of an earlier link out. The request is filled before the
    // checks, so it holds values even when false is returned.
    request = Request();
    request.runMode = queryItemValue(items, QStringLiteral("MonkeyMode"), defaults.runMode);
    request.groupId = queryItemValue(items, QStringLiteral("GroupId"), defaults.groupId);
    request.subjectId = queryItemValue(items, QStringLiteral("SubjectId"), defaults.subjectId);
    request.encryptionKey = queryItemValue(items, QStringLiteral("EncryptionKey"), defaults.password);
    // The command line defaults have no finish page, so without this item it stays empty.
    request.finishPage = queryItemValue(items, QStringLiteral("FinishPage"), QString());

    if (!VTConfig::instance()->value(VTConfig::LocalURLLaunchEnable).toBool()) {
        explainDisabled(mainWindow);
        return false;
    }
    // Each value is paired with its item name so that a refusal can say which one was at fault.
    // Defaults from the command line are tested in the same way.
    const QPair<const char*, const QString*> values[] = {{"MonkeyMode", &request.runMode},
                                                         {"GroupId", &request.groupId},
                                                         {"SubjectId", &request.subjectId},
                                                         {"EncryptionKey", &request.encryptionKey},
                                                         {"FinishPage", &request.finishPage}};
    for (const auto& value : values) {
        if (holdsControlCharacter(*value.second)) {
            refuseValue(QLatin1String(value.first));
            return false;
        }
    }
    // With the question turned off, userAgrees is not called and no box appears. With it on, a run
    // without anyone to answer is refused.
    return !VTConfig::instance()->localURLLaunchPrompt()
           || userAgrees(scriptPath, request.finishPage, request.runMode, request.groupId, request.subjectId);
}
