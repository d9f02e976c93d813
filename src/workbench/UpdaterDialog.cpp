/*
 * Schedules update checks, runs each on a CheckThread and turns the reply into a small page. Both
 * entry points go through startCheck, which lets one thread run at a time; handleResponse or
 * handleFailure takes what the thread reports, and handleFinished releases it and may start
 * another check. m_manualPending and m_answered carry a request made in the middle of a check to
 * whichever handler can still serve it. A usable reply stores its time, from which the constructor
 * works out the delay at the next start.
 */
#include "workbench/UpdaterDialog.h"

#include "platform/system/Settings.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Path_win.h"
#include "workbench/CheckThread.h"
#include "workbench/WorkbenchFonts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr int kFirstDelayMs = 1000;
// How long closing the workbench waits for a cancelled check.
constexpr unsigned long kCancelWaitMs = 5000;

// Only an https page is offered for download; anything else (a local file, a script, plain http)
// counts as no page at all.
QUrl httpsUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    return url;
}

QByteArray escaped(const QString& text)
{
    // Text from the reply is escaped before it goes into the page, so it cannot bring HTML of its
    // own.
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

const char* const UpdaterDialog::lastCheckKey = "/updater/lastUpdateCheck";

UpdaterDialog::UpdaterDialog(QWidget* parent, Clock clock)
    : QDialog(parent), m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
{
    setObjectName(QStringLiteral("UpdaterDialog"));
    resize(500, 180);
    setWindowTitle(tr("Vortelan Update"));
    gridLayout = new QGridLayout(this);
    gridLayout->setContentsMargins(12, 12, 12, 0);
    gridLayout->setVerticalSpacing(6);
    textBrowser = new QTextBrowser(this);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    textBrowser->setStyleSheet(QStringLiteral("background: transparent"));
    // The page comes from the network: the browser follows nothing itself.
    textBrowser->setOpenLinks(false);
    textBrowser->setOpenExternalLinks(false);
    textBrowser->setFont(QFont(QString::fromLatin1(kInterfaceFontFamily), 13));
    gridLayout->addWidget(textBrowser, 0, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(false);
    gridLayout->addWidget(buttonBox, 1, 0);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(textBrowser, &QTextBrowser::anchorClicked, this, &UpdaterDialog::openLink);

    timer = new QTimer(this);
    // The timer fires once and is started only here, so the schedule gives one background check
    // for each dialog.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &UpdaterDialog::checkForUpdatesInBackground);
    qint64 delay = kFirstDelayMs;
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    // With a check stored 20 hours ago, elapsed is 72000000 and the delay is the remaining
    // 14400000 ms, or 4 hours. Without a stored time the first delay stays at one second. A stored
    // value that is no date makes msecsTo() return 0, so a full day is waited.
    if (settings->contains(QLatin1String(lastCheckKey))) {
        const qint64 elapsed = settings->value(QLatin1String(lastCheckKey)).toDateTime().msecsTo(m_clock());
        delay = elapsed >= kDayMs ? kFirstDelayMs : kDayMs - elapsed;
        qDebug().noquote() << QStringLiteral("checkupdate elapsed=%1 checkDelayMSec=%2").arg(elapsed).arg(delay);
    }
    timer->start(int(delay));
}

UpdaterDialog::~UpdaterDialog()
{
    CheckThread* thread = checkThread;
    if (!thread)
        return;
    // The flag has to be set before the wait below, or the thread would have no reason to stop
    // early. Cutting the connections keeps its last signals from reaching handlers of an object
    // that is going away. A thread that ends in time is deleted as a child of this dialog.
    thread->cancelFlag->store(true);
    disconnect(thread, nullptr, this, nullptr);
    if (!thread->wait(kCancelWaitMs)) {
        // A running thread is never destroyed: it goes once it has finished.
        thread->setParent(nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // The thread may have finished between the wait and the connect, and that finished()
        // signal would be missed. Calling deleteLater() twice does no harm.
        if (thread->isFinished())
            thread->deleteLater();
    }
}

void UpdaterDialog::checkForUpdates()
{
    startCheck(true);
}

void UpdaterDialog::checkForUpdatesInBackground()
{
    startCheck(false);
}

void UpdaterDialog::startCheck(bool manual)
{
    // A check the user starts before the timer fires takes the place of the scheduled one.
    timer->stop();
    if (checkThread) {
        // The user asked while a background check runs: that check's answer is the user's.
        m_manualPending = m_manualPending || manual;
        return;
    }
    // Both flags describe the check about to start, so they are cleared before its thread can
    // report anything.
    m_manualPending = false;
    m_answered = false;
    auto* thread = new CheckThread(manual, this);
    checkThread = thread;
    // Connected before start(), so that even an immediate answer finds its handler.
    connect(thread, &CheckThread::responded, this, &UpdaterDialog::handleResponse);
    connect(thread, &CheckThread::failed, this, &UpdaterDialog::handleFailure);
    connect(thread, &QThread::finished, this, &UpdaterDialog::handleFinished);
    thread->start();
}

void UpdaterDialog::launchDownload()
{
    // downloadUrl is empty, and so not valid, when the reply named no acceptable page; the button
    // then does nothing.
    if (updateAvailable && downloadUrl.isValid())
        openLink(downloadUrl);
}

void UpdaterDialog::openLink(const QUrl& url)
{
    // Links clicked in the page come here without passing httpsUrl(), so the scheme is tested
    // again. Any other link is dropped silently.
    if (url.scheme() == QLatin1String("https"))
        vortelan::openInBrowser(url.toString(QUrl::FullyEncoded));
}

void UpdaterDialog::handleResponse(const QString& response, bool manual)
{
    qDebug().noquote() << this << QStringLiteral("::handleResponse(,") << (manual ? "true" : "false")
                       << QStringLiteral(") checkThread=") << checkThread.data();
    // Set even for a reply that turns out unusable: handleFinished needs to know that this check
    // can no longer serve a later request.
    m_answered = true;
    // A user who asked while this check ran gets its answer.
    if (std::exchange(m_manualPending, false))
        manual = true;
    // The first line holds comma-separated fields: available, version, one that is not read, ISO
    // date, and optionally the page and the critical flag. The lines after it are the notes.
    // "true,2.1,x,y" is enough: an update to 2.1 with unknown date, no page and not critical.
    // Splitting an empty reply still gives one empty line, so first() has something to return.
    QStringList lines = response.split(QLatin1Char('\n'));
    const QStringList fields = lines.first().split(QLatin1Char(','));
    if (response.isEmpty() || fields.size() < 4) {
        if (manual)
            showFailure(tr("Failed processing update information."));
        // Leaving here skips the stored time, so an unusable reply does not put off the next
        // scheduled check.
        return;
    }
    lines.removeFirst();
    const QString notes = lines.join(QLatin1Char('\n'));
    updateAvailable = fields.at(0).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    latestVersion = fields.at(1);
    const QDateTime released = QDateTime::fromString(fields.at(3), Qt::ISODate);
    downloadUrl = fields.size() > 4 ? httpsUrl(fields.at(4)) : QUrl();
    criticalUpdate = fields.size() > 5 && fields.at(5).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;

    if (manual || (updateAvailable && criticalUpdate)) {
        const QString name = updateAvailable ? QStringLiteral(":/html/updater_available.html")
                                             : QStringLiteral(":/html/updater_uptodate.html");
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << QStringLiteral("Failed to open '%1': %2").arg(name, file.errorString());
            return;
        }
        QByteArray page = file.readAll();
        page.replace("%%APPLICATIONNAME%%", escaped(QCoreApplication::applicationName()));
        page.replace("%%VERSION%%", escaped(latestVersion));
        // The C locale gives English month names whatever the user's own locale is.
        page.replace("%%RELEASEDATE%%", escaped(released.isValid()
                                                    ? QLocale::c().toString(released, QStringLiteral("MMM d, yyyy"))
                                                    : tr("(date unknown)")));
        page.replace("%%UPDATEURL%%", escaped(downloadUrl.toString(QUrl::FullyEncoded)));
        page.replace("%%UPDATETYPE%%", escaped(criticalUpdate ? tr("CRITICAL UPDATE") : tr("new update")));
        // The notes are filled in last, so a placeholder that appears in their text stays as it
        // is.
        page.replace("%%UPDATENOTES%%", notes.isEmpty() ? QByteArray() : escaped(tr("Release Notes: ") + notes));
        // The page ends at its first zero byte, whether that came from the file or from a value
        // filled in.
        const int nul = page.indexOf('\0');
        if (nul >= 0)
            page.truncate(nul);
        textBrowser->setHtml(QString::fromUtf8(page));

        if (updateAvailable) {
            // setStandardButtons() replaces only the standard buttons. A download button from an
            // earlier reply stays, which is why one is created only when there is none.
            buttonBox->setStandardButtons(QDialogButtonBox::Close);
            if (!downloadButton) {
                downloadButton = buttonBox->addButton(tr("Download..."), QDialogButtonBox::YesRole);
                downloadButton->setDefault(true);
                connect(downloadButton, &QPushButton::clicked, this, &UpdaterDialog::launchDownload);
            }
        } else {
            buttonBox->setStandardButtons(QDialogButtonBox::Ok);
            if (downloadButton) {
                // removeButton() takes the button out without deleting it. The pointer is cleared
                // so that a later reply with an update creates a new one.
                buttonBox->removeButton(downloadButton);
                downloadButton->deleteLater();
                downloadButton = nullptr;
            }
        }
        show();
        raise();
    }
    // Stored for background replies that showed nothing too, so the next day is counted from here.
    // Failed checks do not get this far.
    platform::openSettings()->setValue(QLatin1String(lastCheckKey), m_clock());
}

void UpdaterDialog::handleFailure(bool manual)
{
    qDebug().noquote() << this << QStringLiteral("::handleFailure(") << (manual ? "true" : "false")
                       << QStringLiteral(") checkThread=") << checkThread.data();
    m_answered = true;
    if (std::exchange(m_manualPending, false))
        manual = true;
    // A background failure stays silent, and the stored time is left alone.
    if (manual)
        showFailure(tr("Unable to retrieve update information."));
}

void UpdaterDialog::handleFinished()
{
    qDebug().noquote() << this << QStringLiteral("::handleFinished() checkThread=") << checkThread.data();
    const bool userWaiting = std::exchange(m_manualPending, false);
    // The next check may start at once, while this thread object waits for the event loop to go.
    if (CheckThread* thread = checkThread) {
        // Cleared before startCheck() below, which would otherwise take the finished thread for a
        // running one and return.
        checkThread = nullptr;
        thread->deleteLater();
    }
    if (!userWaiting)
        return;
    // The user asked after this check had answered: that answer was not theirs, so ask again.
    if (m_answered)
        startCheck(true);
    // A background check whose probe found nobody ends without a word; the user who asked meanwhile
    // still gets one.
    else
        showFailure(tr("Unable to retrieve update information."));
}

void UpdaterDialog::showFailure(const QString& text)
{
    platform::MessageBoxRequest request;
    request.title = tr("Update Check Failed");
    request.text = text;
    request.icon = QMessageBox::Warning;
    // The box belongs to the parent window, because this dialog may well be hidden when a check
    // fails.
    request.parent = parentWidget();
    platform::showMessageBox(request);
}
