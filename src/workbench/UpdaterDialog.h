#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class CheckThread;
class QDialogButtonBox;
class QGridLayout;
class QPushButton;
class QTextBrowser;
class QTimer;

// The update check: once per start in the background (a second after start-up when the last answered
// check is a day old or more, else when the day is up) and whenever the user asks. The answer shows
// in this small modeless window when the user asked, or when a critical update is out; a background
// check that finds nothing else says nothing.
class UpdaterDialog : public QDialog
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // clock gives the local time the schedule and the stored time of the last check use; tests
    // give their own.
    explicit UpdaterDialog(QWidget* parent = nullptr, Clock clock = {});
    // Ends a running check's network work and waits for it a little; a check still running then is
    // left to finish on its own.
    ~UpdaterDialog() override;

    // The settings key of the last answered check, at the top level of the store (a local time).
    static const char* const lastCheckKey;

    QGridLayout* gridLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QTimer* timer = nullptr;
    QPointer<CheckThread> checkThread;
    QPushButton* downloadButton = nullptr;
    QUrl downloadUrl;
    bool updateAvailable = false;
    bool criticalUpdate = false;
    QString latestVersion;

public slots:
    void checkForUpdates();
    void checkForUpdatesInBackground();
    void launchDownload();
    void handleResponse(const QString& response, bool manual);
    void handleFailure(bool manual);
    void handleFinished();

private:
    void startCheck(bool manual);
    void showFailure(const QString& text);
    // Opens only https links, in the desktop's browser: the page comes from the network.
    static void openLink(const QUrl& url);

    Clock m_clock;
    // Set when the user asks while a background check runs: its answer is then the user's.
    bool m_manualPending = false;
    // The running check has answered (or failed) already.
    bool m_answered = false;
};
