#pragma once

#include <QDialog>
#include <QSharedPointer>

class ParallelReceivingThread;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace vortelan {
class ParallelPort;
}

// Checks the wiring of an LPT port: shows its base address, sets bits of the control and data
// registers and writes them, and watches the data and status registers live. Its own port object,
// never the run's.
class ParallelPortMonitorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ParallelPortMonitorDialog(QWidget* parent = nullptr);
    ~ParallelPortMonitorDialog() override;

    int exec() override;

    // The byte of the checked items of a list.
    uchar dataBits() const;
    uchar controlBits() const;
    const QSharedPointer<vortelan::ParallelPort>& port() const { return m_port; }

public slots:
    void onPortNumberChanged();
    void onControlItemChanged(QListWidgetItem* item);
    void onDataItemChanged(QListWidgetItem* item);
    void onControlSendClicked();
    void onDataSendClicked();
    void onStatusReceiveToggled(bool on);
    void onDataReceiveToggled(bool on);
    void onStatusReceived(uchar value);
    void onDataReceived(uchar value);
    void updateAddress();
    void onLog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool initializePort();
    // The typed address as a number; 0 when empty or unreadable.
    uint typedAddress() const;
    // The LPT number whose base the address is, among the machine's ports; 0 for none. ppdev reaches
    // ports by number, so an address is only a way to pick one of them.
    static int portAtAddress(uint address);
    void setReceiving(int kind, bool on);
    void stopReceiver(int kind);
    void onReceiverFinished();
    void showInitializeFailure();
    void storeNumber();

    QSharedPointer<vortelan::ParallelPort> m_port;
    ParallelReceivingThread* m_receivers[2] = {nullptr, nullptr};
    // The port initializePort opened last, kept open while neither changes.
    int m_openNumber = 0;
    uint m_openAddress = 0;

    QSpinBox* m_portNumberSpinBox = nullptr;
    QLineEdit* m_portAddressLineEdit = nullptr;
    QPushButton* m_logPushButton = nullptr;
    QListWidget* m_statusRegisterListWidget = nullptr;
    QListWidget* m_controlRegisterListWidget = nullptr;
    QListWidget* m_dataRegisterListWidget = nullptr;
    QLineEdit* m_statusPortLineEdit = nullptr;
    QLineEdit* m_controlPortLineEdit = nullptr;
    QLineEdit* m_dataPortLineEdit = nullptr;
    QPushButton* m_statusReceiveButton = nullptr;
    QPushButton* m_controlSendButton = nullptr;
    QPushButton* m_dataSendButton = nullptr;
    QPushButton* m_dataReceiveButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
