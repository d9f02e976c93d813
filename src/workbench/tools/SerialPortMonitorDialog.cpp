/*
 * Sends single bytes to a chosen serial port or shows the bytes it receives. Sending, receiving
 * and configuring all get their port from openSelectedPort(), which keeps one port object while
 * the selection stays the same. To receive, the port's line is handed to a SerialReceivingThread,
 * whose queued signals fill the field. The checked state of the receive button drives this: code
 * that wants reception to end unchecks it, and onReceiveToggled() does the rest. Stopping waits
 * for the thread, so that the line is back here before the port is used again or released.
 */
#include "workbench/tools/SerialPortMonitorDialog.h"

#include "platform/ui/MessageBox.h"
#include "runtime/input/SerialConnection.h"
#include "runtime/input/SerialPort.h"
#include "runtime/input/SerialPortInfo.h"
#include "workbench/tools/SerialReceivingThread.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SerialPortMonitorDialog::SerialPortMonitorDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SerialPortMonitorDialog"));
    setWindowTitle(tr("Serial Port Monitor"));
    resize(398, 261);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(29, 19, 29, 19);

    auto* top = new QHBoxLayout;
    auto* portLabel = new QLabel(tr("&Port:"), this);
    m_portNameComboBox = new QComboBox(this);
    m_portNameComboBox->setObjectName(QStringLiteral("portNameComboBox"));
    portLabel->setBuddy(m_portNameComboBox);
    m_configureButton = new QPushButton(tr("&Configure..."), this);
    m_configureButton->setObjectName(QStringLiteral("configureButton"));
    top->addWidget(portLabel);
    top->addStretch();
    top->addWidget(m_portNameComboBox);
    top->addWidget(m_configureButton);
    layout->addLayout(top);

    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    m_sendByteRadio = new QRadioButton(tr("S&end Byte"), group);
    m_sendByteRadio->setObjectName(QStringLiteral("sendByteRadio"));
    m_sendLineEdit = new QLineEdit(group);
    m_sendLineEdit->setObjectName(QStringLiteral("sendLineEdit"));
    m_sendButton = new QPushButton(tr("&Send"), group);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_receiveByteRadio = new QRadioButton(tr("Recei&ve Byte"), group);
    m_receiveByteRadio->setObjectName(QStringLiteral("receiveByteRadio"));
    m_receiveLineEdit = new QLineEdit(group);
    m_receiveLineEdit->setObjectName(QStringLiteral("receiveLineEdit"));
    m_receiveLineEdit->setReadOnly(true);
    m_receiveButton = new QPushButton(tr("&Receive"), group);
    m_receiveButton->setObjectName(QStringLiteral("receiveButton"));
    m_receiveButton->setCheckable(true);
    grid->addWidget(m_sendByteRadio, 0, 0);
    grid->addWidget(m_sendLineEdit, 0, 1);
    grid->addWidget(m_sendButton, 0, 2);
    grid->addWidget(m_receiveByteRadio, 1, 0);
    grid->addWidget(m_receiveLineEdit, 1, 1);
    grid->addWidget(m_receiveButton, 1, 2);
    m_droppedLabel = new QLabel(group);
    m_droppedLabel->setObjectName(QStringLiteral("receiveDroppedLabel"));
    m_droppedLabel->setWordWrap(true);
    m_droppedLabel->hide();
    grid->addWidget(m_droppedLabel, 2, 1, 1, 2);
    layout->addWidget(group);

    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_closeButton);
    bottom->addStretch();
    layout->addLayout(bottom);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Otherwise Enter in the send field would press one of these buttons.
    for (QPushButton* button : {m_configureButton, m_sendButton, m_receiveButton, m_closeButton})
        button->setAutoDefault(false);
    setMinimumSize(sizeHint());

    const QList<vortelan::SerialPortInfo> ports = vortelan::SerialPortInfo::availablePorts(true);
    m_portNameComboBox->clear();
    for (const vortelan::SerialPortInfo& info : ports) {
        const QString text = portEntryText(info._name, info._description, info._manufacturer);
        qDebug() << m_portNameComboBox->count() << text;
        // The entry's data carries the bare port name, which openSelectedPort() needs; the visible
        // text also holds the description.
        m_portNameComboBox->addItem(text, info._name);
    }

    // Connected after the list is filled, so that adding the first entry does not call the slot.
    connect(m_portNameComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SerialPortMonitorDialog::onCurrentIndexChanged);
    connect(m_sendByteRadio, &QRadioButton::toggled, this, &SerialPortMonitorDialog::onSendReceiveToggled);
    connect(m_receiveByteRadio, &QRadioButton::toggled, this, &SerialPortMonitorDialog::onSendReceiveToggled);
    connect(m_sendButton, &QPushButton::clicked, this, &SerialPortMonitorDialog::onSendClicked);
    connect(m_receiveButton, &QPushButton::toggled, this, &SerialPortMonitorDialog::onReceiveToggled);
    connect(m_configureButton, &QPushButton::clicked, this, &SerialPortMonitorDialog::onConfigureClicked);

    m_sendLineEdit->setValidator(new QIntValidator(0, 255, this));
    m_sendByteRadio->setChecked(true);
    onSendReceiveToggled();
}

SerialPortMonitorDialog::~SerialPortMonitorDialog()
{
    // Covers a dialog destroyed without done(). The thread has no parent, so nothing else would
    // end and delete it.
    stopReceiving();
}

QString SerialPortMonitorDialog::portEntryText(const QString& name, const QString& description,
                                              const QString& manufacturer)
{
    // Both texts go in with one arg() call, so a "%2" inside a port's name is not taken for a
    // placeholder.
    return QStringLiteral("%1: %2").arg(name, description.isEmpty() ? manufacturer : description);
}

int SerialPortMonitorDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), m_portNameComboBox->currentText()))
        return QDialog::Rejected;
    return QDialog::exec();
}

// A change of choice toggles both radio buttons, so this runs twice; the second run reaches the
// same state as the first.
void SerialPortMonitorDialog::onSendReceiveToggled()
{
    const bool sending = m_sendByteRadio->isChecked();
    m_sendButton->setEnabled(sending);
    m_sendLineEdit->setEnabled(sending);
    // If reception was on, this runs onReceiveToggled(false), which ends the thread before the
    // button is disabled.
    m_receiveButton->setChecked(false);
    m_receiveButton->setEnabled(!sending);
    m_receiveLineEdit->setEnabled(!sending);
    clearReceived();
}

void SerialPortMonitorDialog::onCurrentIndexChanged()
{
    // A running receiver still reads the port selected before, so it is ended rather than carried
    // over to the new entry.
    m_receiveButton->setChecked(false);
}

bool SerialPortMonitorDialog::openSelectedPort()
{
    const int index = m_portNameComboBox->currentIndex();
    // The index is -1 when the machine has no ports to list.
    if (index < 0)
        return false;
    const QString name = m_portNameComboBox->itemData(index).toString();
    // The port object is replaced only for another name. Receivers must be stopped by then,
    // because this may release the last strong reference to the old port.
    if (!m_port || m_port->portName() != name) {
        m_port.reset(new vortelan::SerialPort(name));
        qDebug() << "_serialPort=" << static_cast<const void*>(m_port.data()) << " portName=" << name;
    }
    return m_port->open();
}

void SerialPortMonitorDialog::onSendClicked()
{
    if (!openSelectedPort())
        return;
    bool ok = false;
    const uint value = m_sendLineEdit->text().toUInt(&ok, 10);
    // The validator still lets the field be empty; text that does not convert is sent as byte 0.
    m_port->write(std::uint8_t(ok ? value & 0xFF : 0));
}

void SerialPortMonitorDialog::onReceiveToggled(bool on)
{
    if (!on) {
        m_receiveButton->setText(tr("Receive"));
        // The receiver is ended before the field is cleared, so it cannot send further bytes
        // afterwards.
        stopReceiving();
        clearReceived();
        return;
    }
    if (!openSelectedPort()) {
        // Unchecking calls this slot again with false, which restores the button's text and clears
        // the field.
        m_receiveButton->setChecked(false);
        return;
    }
    m_receiveButton->setText(tr("Receiving"));
    // The current thread is passed as the home to which the line returns when the receiver ends.
    // The weak reference leaves the dialog in charge of the port's lifetime.
    auto* thread = new SerialReceivingThread(m_port.toWeakRef(), QThread::currentThread());
    connect(thread, &SerialReceivingThread::dataReceived, this, &SerialPortMonitorDialog::onDataReceived,
            Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &SerialPortMonitorDialog::onReceiverFinished, Qt::QueuedConnection);
    m_receiver = thread;
    // The line reads on the receiving thread until it hands the line back.
    if (const auto& line = m_port->connection())
        line->moveToThread(thread);
    // Started only after the line is handed over: Qt lets an object be moved only by the thread it
    // lives on, and run() reads the line straight away.
    thread->start();
}

void SerialPortMonitorDialog::stopReceiving()
{
    SerialReceivingThread* thread = m_receiver;
    if (!thread)
        return;
    // Cleared first, so that a further call, such as the destructor's after done(), finds nothing
    // to stop.
    m_receiver = nullptr;
    thread->disconnect(this);
    thread->requestStop();
    // Needed before the delete, since a QThread must not be destroyed while it runs. By the time
    // this returns, run() has also given back a line the port still holds.
    thread->wait();
    delete thread;
}

void SerialPortMonitorDialog::onReceiverFinished()
{
    // A receiver that ended by itself (its line failed) is off: its button says so.
    if (sender() && sender() == m_receiver)
        m_receiveButton->setChecked(false);
}

void SerialPortMonitorDialog::onConfigureClicked()
{
    // Reception ends first, so that the line is back on this thread when the port's settings are
    // opened.
    m_receiveButton->setChecked(false);
    if (openSelectedPort())
        m_port->configure();
}

void SerialPortMonitorDialog::clearReceived()
{
    // The kept bytes, their blank marks and the dropped count describe the same text and are reset
    // together.
    m_shownBytes.clear();
    m_blankBefore.clear();
    m_droppedBytes = 0;
    m_receiveLineEdit->clear();
    m_droppedLabel->hide();
}

void SerialPortMonitorDialog::onDataReceived(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // Blanks separate the bytes of one read but not two reads: "AB" followed by "C" shows "A BC",
    // with blank marks 0, 1, 0.
    QString text = m_receiveLineEdit->text();
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        // The cast to uchar comes first because char may be signed: byte 0xE9 would otherwise
        // become character 0xFFE9.
        text += QChar(ushort(uchar(bytes.at(i))));
        m_shownBytes += QChar(ushort(uchar(bytes.at(i))));
        m_blankBefore += char(i > 0);
    }
    if (m_shownBytes.size() <= shownBytesLimit) {
        m_receiveLineEdit->setText(text);
        return;
    }
    // A quarter of the room is made at once, so that the text is rebuilt seldom.
    const int drop = m_shownBytes.size() - shownBytesLimit * 3 / 4;
    // With 16001 bytes held, drop is 16001 - 12000 = 4001 and 12000 stay, so at least 4001 more
    // must arrive before the next rebuild. Both arrays lose the same number, which keeps each mark
    // at the index of its byte.
    m_shownBytes.remove(0, drop);
    m_blankBefore.remove(0, drop);
    m_droppedBytes += drop;
    rebuildReceivedText();
}

void SerialPortMonitorDialog::rebuildReceivedText()
{
    QString text;
    // At most one blank goes before each byte, so twice the count is enough.
    text.reserve(m_shownBytes.size() * 2);
    for (int i = 0; i < m_shownBytes.size(); ++i) {
        // After a drop the first byte left may carry a blank mark from the middle of its read; i >
        // 0 keeps the text from starting with a blank.
        if (i > 0 && m_blankBefore.at(i))
            text += QLatin1Char(' ');
        text += m_shownBytes.at(i);
    }
    m_receiveLineEdit->setText(text);
    m_droppedLabel->setText(tr("The oldest %1 bytes received are no longer shown.").arg(m_droppedBytes));
    m_droppedLabel->show();
}

void SerialPortMonitorDialog::done(int result)
{
    // The open line keeps the raw mode and speed it was given here until it is closed: closing it
    // when the window closes puts back the settings it had before, not only when the workbench ends.
    m_receiveButton->setChecked(false);
    stopReceiving();
    // Released only once no receiver uses the line. Should the dialog be shown again,
    // openSelectedPort() creates a new port object.
    m_port.reset();
    QDialog::done(result);
}
