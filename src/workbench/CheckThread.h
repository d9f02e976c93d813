#pragma once

#include "platform/net/TransferCancel.h"

#include <QString>
#include <QThread>
#include <QUrl>

// The maker's web-service address of a path: the host (and port) that VT5SERVICEHOST names when it
// is set, else the default service host; always https.
QUrl serviceUrl(const QString& path);

// Asks the web service, on a thread of its own, whether a newer version exists. It touches no
// workbench object: the answer reaches the update dialog through the queued signals.
class CheckThread : public QThread
{
    Q_OBJECT

public:
    CheckThread(bool manual, QObject* parent = nullptr);

    // The encoded address of the question: this version (VT5UPDATERFORCEVERSION when set, even
    // empty), this build's revision and the platform.
    static QString requestLocation();

    // True for a check the user asked for.
    const bool manual;
    // Set from any thread to end the check's network work at once.
    const platform::CancelFlag cancelFlag;

signals:
    void responded(const QString& response, bool manual);
    void failed(bool manual);

protected:
    void run() override;
};
