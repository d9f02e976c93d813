#pragma once

#include <QDialog>
#include <QSharedPointer>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SerialReceivingThread;

namespace vortelan {
class SerialPort;
}

// Checks a serial port an experiment will use: lists the machine's ports, opens a port's line
// dialog, sends single bytes and shows what arrives, through the same port objects as a run (so
// received bytes read exactly as an experiment sees them).
class SerialPortMonitorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SerialPortMonitorDialog(QWidget* parent = nullptr);
    ~SerialPortMonitorDialog() override;

    int exec() override;

    // The port list's text of a port: "name: description", or the manufacturer without one.
    static QString portEntryText(const QString& name, const QString& description, const QString& manufacturer);

public slots:
    void onCurrentIndexChanged();
    void onSendReceiveToggled();
    void onSendClicked();
    void onReceiveToggled(bool on);
    void onConfigureClicked();
    void onDataReceived(const QByteArray& bytes);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool openSelectedPort();
    void stopReceiving();
    void onReceiverFinished();

    QSharedPointer<vortelan::SerialPort> m_port;
    SerialReceivingThread* m_receiver = nullptr;

    QComboBox* m_portNameComboBox = nullptr;
    QPushButton* m_configureButton = nullptr;
    QRadioButton* m_sendByteRadio = nullptr;
    QLineEdit* m_sendLineEdit = nullptr;
    QPushButton* m_sendButton = nullptr;
    QRadioButton* m_receiveByteRadio = nullptr;
    QLineEdit* m_receiveLineEdit = nullptr;
    QPushButton* m_receiveButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
