#pragma once

#include <QDialog>
#include <QSharedPointer>

class QComboBox;
class QLabel;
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

    // The received bytes the field shows at most: its text stays within a line edit's length limit
    // (a blank between bytes of one read). Beyond it the oldest go, and the dialog says how many.
    static constexpr int shownBytesLimit = 16000;

public slots:
    void onCurrentIndexChanged();
    void onSendReceiveToggled();
    void onSendClicked();
    void onReceiveToggled(bool on);
    void onConfigureClicked();
    void onDataReceived(const QByteArray& bytes);

    // Closed by its button, Escape or the window's frame: the line goes back to its own settings.
    void done(int result) override;

private:
    bool openSelectedPort();
    void stopReceiving();
    void onReceiverFinished();
    void clearReceived();
    // The field's text from the bytes kept, after the oldest were dropped.
    void rebuildReceivedText();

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
    QLabel* m_droppedLabel = nullptr;

    // The bytes the field shows, as characters, and for each whether a blank goes before it.
    QString m_shownBytes;
    QByteArray m_blankBefore;
    qint64 m_droppedBytes = 0;
};
