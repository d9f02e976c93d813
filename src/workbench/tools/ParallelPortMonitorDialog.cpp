/*
 * Shows an LPT port's status, control and data registers as check lists, one row per bit, and lets
 * the user send bytes or watch a register live. Sending and receiving go through initializePort(),
 * which opens the driver for the typed address and keeps the result in m_openNumber and
 * m_openAddress; zero there means nothing is open. Each watcher is a thread in m_receivers,
 * started and stopped through its button's checked state, and its values come back as queued
 * signals that update the lists. The log dialog borrows the same port object, so the watchers must
 * be stopped and the port closed before it runs.
 */
#include "workbench/tools/ParallelPortMonitorDialog.h"

#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/Settings.h"
#include "platform/ui/MessageBox.h"
#include "runtime/input/ParallelPort.h"
#include "workbench/tools/ParallelPortLogDialog.h"
#include "workbench/tools/ParallelReceivingThread.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Outside the program's group "5", as it always was.
const QString numberKey = QStringLiteral("/parallelport/number");

// Row order is bit order: the first text belongs to bit 0, because listByte() and showByte() use
// the row index as the bit number. Reordering the texts would change the bytes sent and shown.
QListWidget* registerList(const QString& name, const QStringList& items, int maximumWidth, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    list->setMinimumHeight(224);
    list->setMaximumWidth(maximumWidth);
    return list;
}

QLineEdit* valueBox(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setMaximumWidth(80);
    return edit;
}

// Row i adds 1 << i, so ticking rows 0 and 3 gives 1 + 8 = 9. Rows beyond the eighth are ignored,
// and a shorter list leaves the high bits 0.
uchar listByte(const QListWidget* list)
{
    uchar value = 0;
    for (int i = 0; i < 8 && i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            value |= uchar(1 << i);
    }
    return value;
}

// The inverse of listByte(): 9 ticks rows 0 and 3 and clears the others. Each row whose state
// changes emits itemChanged, so a single call can run the list's slot up to eight times with
// partly updated bits.
void showByte(QListWidget* list, uchar value)
{
    for (int i = 0; i < 8 && i < list->count(); ++i)
        list->item(i)->setCheckState((value & (1 << i)) ? Qt::Checked : Qt::Unchecked);
}

} // namespace

ParallelPortMonitorDialog::ParallelPortMonitorDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_port(new vortelan::ParallelPort)
{
    setObjectName(QStringLiteral("ParallelPortMonitorDialog"));
    setWindowTitle(tr("Parallel Port Monitor"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* numberLabel = new QLabel(tr("Port &Number:"), this);
    m_portNumberSpinBox = new QSpinBox(this);
    m_portNumberSpinBox->setObjectName(QStringLiteral("portNumberSpinBox"));
    m_portNumberSpinBox->setMinimum(1);
    numberLabel->setBuddy(m_portNumberSpinBox);
    auto* addressLabel = new QLabel(tr("Port &Address:"), this);
    m_portAddressLineEdit = new QLineEdit(this);
    m_portAddressLineEdit->setObjectName(QStringLiteral("portAddressLineEdit"));
    // The mask takes up to four hexadecimal digits, none of them required, so the box may be empty
    // and a typed address fits the 16 bits that setAddress() receives.
    m_portAddressLineEdit->setInputMask(QStringLiteral("hhhh; "));
    m_portAddressLineEdit->setMaximumWidth(50);
    addressLabel->setBuddy(m_portAddressLineEdit);
    m_logPushButton = new QPushButton(tr("Log..."), this);
    m_logPushButton->setObjectName(QStringLiteral("logPushButton"));
    top->addWidget(numberLabel);
    top->addWidget(m_portNumberSpinBox);
    top->addWidget(addressLabel);
    top->addWidget(m_portAddressLineEdit);
    top->addWidget(m_logPushButton);
    top->addStretch();
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    // The label becomes the edit's buddy, so the shortcut in its text moves the focus there. The
    // row has no parent until the caller adds it to a layout, which then owns it.
    const auto portRow = [this](QGroupBox* box, const QString& label, QLineEdit* edit) {
        auto* row = new QHBoxLayout;
        auto* text = new QLabel(label, box);
        text->setBuddy(edit);
        row->addWidget(text);
        row->addWidget(edit);
        return row;
    };

    auto* statusBox = new QGroupBox(tr("Stat&us Register"), this);
    auto* statusLayout = new QVBoxLayout(statusBox);
    // Pins start at row 3, so the log's default status mask 0xF8 covers exactly the five rows that
    // name a pin.
    m_statusRegisterListWidget = registerList(
        QStringLiteral("statusRegisterListWidget"),
        {tr("Internal"), tr("Internal"), tr("Internal"), tr("Pin 15"), tr("Pin 13"), tr("Pin 12"), tr("Pin 10"),
         tr("Pin 11")},
        118, statusBox);
    m_statusPortLineEdit = valueBox(QStringLiteral("statusPortLineEdit"), statusBox);
    m_statusReceiveButton = new QPushButton(tr("&Receive"), statusBox);
    m_statusReceiveButton->setObjectName(QStringLiteral("statusReceiveButton"));
    // The toggled signal of this button starts and stops the watcher. Unchecking it from code is
    // therefore how the rest of the dialog ends a reception.
    m_statusReceiveButton->setCheckable(true);
    statusLayout->addWidget(m_statusRegisterListWidget);
    statusLayout->addLayout(portRow(statusBox, tr("&Port"), m_statusPortLineEdit));
    statusLayout->addWidget(m_statusReceiveButton);

    auto* controlBox = new QGroupBox(tr("&Control Register"), this);
    auto* controlLayout = new QVBoxLayout(controlBox);
    m_controlRegisterListWidget = registerList(
        QStringLiteral("controlRegisterListWidget"),
        {tr("Pin 1"), tr("Pin 14"), tr("Pin 16"), tr("Pin 17"), tr("Internal"), tr("Internal"), tr("Internal"),
         tr("Internal")},
        116, controlBox);
    m_controlPortLineEdit = valueBox(QStringLiteral("controlPortLineEdit"), controlBox);
    m_controlSendButton = new QPushButton(tr("&Send"), controlBox);
    m_controlSendButton->setObjectName(QStringLiteral("controlSendButton"));
    controlLayout->addWidget(m_controlRegisterListWidget);
    controlLayout->addLayout(portRow(controlBox, tr("P&ort"), m_controlPortLineEdit));
    controlLayout->addWidget(m_controlSendButton);

    auto* dataBox = new QGroupBox(tr("&Data Register"), this);
    auto* dataLayout = new QVBoxLayout(dataBox);
    m_dataRegisterListWidget = registerList(
        QStringLiteral("dataRegisterListWidget"),
        {tr("Pin 2"), tr("Pin 3"), tr("Pin 4"), tr("Pin 5"), tr("Pin 6"), tr("Pin 7"), tr("Pin 8"), tr("Pin 9")}, 116,
        dataBox);
    m_dataPortLineEdit = valueBox(QStringLiteral("dataPortLineEdit"), dataBox);
    m_dataSendButton = new QPushButton(tr("S&end"), dataBox);
    m_dataSendButton->setObjectName(QStringLiteral("dataSendButton"));
    m_dataReceiveButton = new QPushButton(tr("Recei&ve"), dataBox);
    m_dataReceiveButton->setObjectName(QStringLiteral("dataReceiveButton"));
    m_dataReceiveButton->setCheckable(true);
    dataLayout->addWidget(m_dataRegisterListWidget);
    dataLayout->addLayout(portRow(dataBox, tr("Por&t"), m_dataPortLineEdit));
    dataLayout->addWidget(m_dataSendButton);
    dataLayout->addWidget(m_dataReceiveButton);

    middle->addWidget(statusBox);
    middle->addStretch();
    middle->addWidget(controlBox);
    middle->addStretch();
    middle->addWidget(dataBox);
    layout->addLayout(middle);

    auto* bottom = new QHBoxLayout;
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    bottom->addStretch();
    bottom->addWidget(m_closeButton);
    bottom->addStretch();
    layout->addLayout(bottom);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(sizeHint());

    // Connected after the lists are filled, so the initial unticking runs no slot, but before the
    // stored number is set, so that number takes the same path as one chosen by the user.
    connect(m_portNumberSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ParallelPortMonitorDialog::onPortNumberChanged);
    connect(m_controlRegisterListWidget, &QListWidget::itemChanged, this,
            &ParallelPortMonitorDialog::onControlItemChanged);
    connect(m_dataRegisterListWidget, &QListWidget::itemChanged, this, &ParallelPortMonitorDialog::onDataItemChanged);
    connect(m_controlSendButton, &QPushButton::clicked, this, &ParallelPortMonitorDialog::onControlSendClicked);
    connect(m_dataSendButton, &QPushButton::clicked, this, &ParallelPortMonitorDialog::onDataSendClicked);
    connect(m_statusReceiveButton, &QPushButton::toggled, this, &ParallelPortMonitorDialog::onStatusReceiveToggled);
    connect(m_dataReceiveButton, &QPushButton::toggled, this, &ParallelPortMonitorDialog::onDataReceiveToggled);
    connect(m_logPushButton, &QPushButton::clicked, this, &ParallelPortMonitorDialog::onLog);

    // -1 means that no number has been stored; the box then keeps its minimum of 1.
    const int stored = platform::openSettings()->value(numberKey, -1).toInt();
    if (stored != -1)
        m_portNumberSpinBox->setValue(stored);
    // setValue() emits nothing when the number stays the same, for example a stored 1, so the
    // address has to be filled in here as well.
    updateAddress();
}

// A QThread must not be destroyed while it runs, and the watchers are children of this dialog, so
// both are ended before the base class deletes its children. After closeEvent() these calls find
// null pointers and return.
ParallelPortMonitorDialog::~ParallelPortMonitorDialog()
{
    stopReceiver(0);
    stopReceiver(1);
}

int ParallelPortMonitorDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), tr("LPT%1").arg(m_portNumberSpinBox->value())))
        return QDialog::Rejected;
    return QDialog::exec();
}

uchar ParallelPortMonitorDialog::dataBits() const
{
    return listByte(m_dataRegisterListWidget);
}

uchar ParallelPortMonitorDialog::controlBits() const
{
    return listByte(m_controlRegisterListWidget);
}

// Reads the box as hexadecimal: "378" gives 888. Empty or unreadable text gives 0, which callers
// treat as no address.
uint ParallelPortMonitorDialog::typedAddress() const
{
    bool ok = false;
    const uint address = m_portAddressLineEdit->text().trimmed().toUInt(&ok, 16);
    return ok ? address : 0;
}

// Returns the first LPT number whose address matches, or 0 when there is none; real numbers must
// therefore never be 0.
int ParallelPortMonitorDialog::portAtAddress(uint address)
{
    for (int number : platform::parallelPortNumbers()) {
        if (platform::parallelPortAddress(number, false) == address)
            return number;
    }
    return 0;
}

// The typed address, not the number box, decides which port is used. With 1 in the box and the
// address of LPT2 typed, LPT1 is registered first, the lookup finds 2, LPT2 is registered too and
// m_openNumber becomes 2. Later reads and writes must use m_openNumber, not the box.
bool ParallelPortMonitorDialog::initializePort()
{
    const uint address = typedAddress();
    if (address == 0)
        return false;
    const int boxNumber = m_portNumberSpinBox->value();
    // Unchanged number and address: the driver stays open (reopening it would cut a running
    // watcher's read).
    if (m_openNumber != 0 && m_openNumber == portAtAddress(address) && m_openAddress == address)
        return true;
    // Cleared before the first step that can fail, so an early return leaves the port marked as
    // not open and the next call starts over instead of taking the shortcut above.
    m_openNumber = 0;
    m_openAddress = 0;
    m_port->close();
    // Registered as read, so that a driver that cannot be loaded is a failure.
    m_port->registerPort(boxNumber, true);
    if (!m_port->loadDriver())
        return false;
    const int number = portAtAddress(address);
    if (number == 0)
        return false;
    if (number != boxNumber)
        m_port->registerPort(number, true);
    m_port->setAddress(number, std::uint16_t(address));
    m_openNumber = number;
    m_openAddress = address;
    return true;
}

void ParallelPortMonitorDialog::showInitializeFailure()
{
    platform::MessageBoxRequest box;
    box.text = tr("Unable to initialize the LPT%1 at address %2")
                   .arg(m_portNumberSpinBox->value())
                   .arg(QString::number(typedAddress(), 16));
    box.icon = QMessageBox::Critical;
    platform::showMessageBox(box);
}

// Safe to call when no watcher exists. The pointer is cleared and the signals are disconnected
// first, so a deliberate stop is not taken for a failed read. wait() then blocks the dialog until
// the thread has ended, which must happen before the delete.
void ParallelPortMonitorDialog::stopReceiver(int kind)
{
    ParallelReceivingThread* thread = m_receivers[kind];
    if (!thread)
        return;
    m_receivers[kind] = nullptr;
    thread->disconnect(this);
    thread->requestStop();
    thread->wait();
    delete thread;
}

// Kind 0 is the data register and 1 the status register, the same numbers the port uses for
// reading. A previous watcher of that kind is ended first, so there is at most one per register.
// Call initializePort() before switching on, since the thread is given m_openNumber.
void ParallelPortMonitorDialog::setReceiving(int kind, bool on)
{
    if (kind < 0 || kind > 1)
        return;
    stopReceiver(kind);
    if (!on)
        return;
    auto* thread = new ParallelReceivingThread(m_openNumber, kind, m_port.toWeakRef(), this);
    // Queued, so that the slots, which change widgets, run in the dialog's thread and the watcher
    // never waits for them.
    connect(thread, &ParallelReceivingThread::dataReceived, this, &ParallelPortMonitorDialog::onDataReceived,
            Qt::QueuedConnection);
    connect(thread, &ParallelReceivingThread::statusReceived, this, &ParallelPortMonitorDialog::onStatusReceived,
            Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &ParallelPortMonitorDialog::onReceiverFinished, Qt::QueuedConnection);
    m_receivers[kind] = thread;
    thread->start();
}

void ParallelPortMonitorDialog::onReceiverFinished()
{
    // A watcher that ended by itself (a failed read) is off: its button says so.
    auto* thread = qobject_cast<ParallelReceivingThread*>(sender());
    // A finished signal may still be in the queue when stopReceiver() has already removed its
    // thread; there is then no sender to look up.
    if (!thread)
        return;
    for (int kind = 0; kind < 2; ++kind) {
        // Unchecking the button runs its toggled slot, which ends in stopReceiver() and deletes
        // the thread. From then on the pointer may only be compared, not used.
        if (m_receivers[kind] == thread)
            (kind == 0 ? m_dataReceiveButton : m_statusReceiveButton)->setChecked(false);
    }
}

// Replaces any typed address with the one the port object gives for the number in the box. Both
// watchers stop, as they were started for the previous port.
void ParallelPortMonitorDialog::updateAddress()
{
    const std::uint16_t address = m_port->address(m_portNumberSpinBox->value());
    m_portAddressLineEdit->setText(QString::number(address, 16).toUpper());
    m_statusReceiveButton->setChecked(false);
    m_dataReceiveButton->setChecked(false);
}

void ParallelPortMonitorDialog::onPortNumberChanged()
{
    updateAddress();
    m_statusReceiveButton->setChecked(false);
    m_dataReceiveButton->setChecked(false);
}

void ParallelPortMonitorDialog::onControlItemChanged(QListWidgetItem*)
{
    m_controlPortLineEdit->setText(QString::number(controlBits()));
}

// While receiving, the box belongs to onDataReceived(). Without this test, a change from 0 to 3
// would briefly show 1, and a row ticked by hand would replace the received value.
void ParallelPortMonitorDialog::onDataItemChanged(QListWidgetItem*)
{
    if (!m_dataReceiveButton->isChecked())
        m_dataPortLineEdit->setText(QString::number(dataBits()));
}

// Ticking rows only changes the displayed number; the port is written here. The last argument
// selects the register: 2 is control, 0 is data.
void ParallelPortMonitorDialog::onControlSendClicked()
{
    if (initializePort())
        m_port->write(m_openNumber, controlBits(), 2);
}

void ParallelPortMonitorDialog::onDataSendClicked()
{
    // Ends the watcher before the lines become outputs; otherwise it would go on reading a
    // register that this method is about to drive.
    m_dataReceiveButton->setChecked(false);
    if (!initializePort())
        return;
    // Control 0 makes the data lines outputs again.
    if (m_port->write(m_openNumber, 0, 2))
        m_port->write(m_openNumber, dataBits(), 0);
}

// On failure the button is unchecked again, which re-enters this slot with false and restores the
// caption. The caption is thus reset in one place for every way of stopping.
void ParallelPortMonitorDialog::onStatusReceiveToggled(bool on)
{
    if (!on) {
        setReceiving(1, false);
        m_statusReceiveButton->setText(tr("Receive"));
        return;
    }
    if (initializePort()) {
        m_statusReceiveButton->setText(tr("Receiving"));
        setReceiving(1, true);
        return;
    }
    showInitializeFailure();
    m_statusReceiveButton->setChecked(false);
}

// Unlike status, data needs its lines turned round before the watcher starts, so a failed control
// write counts as a failed start and gets the same message.
void ParallelPortMonitorDialog::onDataReceiveToggled(bool on)
{
    if (!on) {
        setReceiving(0, false);
        m_dataReceiveButton->setText(tr("Receive"));
        return;
    }
    if (initializePort()) {
        m_port->setEcpByteMode(m_openNumber);
        // Control 0xA0 turns the data lines into inputs.
        if (m_port->write(m_openNumber, 0xA0, 2)) {
            m_dataReceiveButton->setText(tr("Receiving"));
            setReceiving(0, true);
            return;
        }
    }
    showInitializeFailure();
    m_dataReceiveButton->setChecked(false);
}

void ParallelPortMonitorDialog::onStatusReceived(uchar value)
{
    showByte(m_statusRegisterListWidget, value);
    m_statusPortLineEdit->setText(QString::number(value));
}

void ParallelPortMonitorDialog::onDataReceived(uchar value)
{
    // The itemChanged signals raised here are ignored by onDataItemChanged() as long as the
    // receive button is checked; the next line then shows the whole byte.
    showByte(m_dataRegisterListWidget, value);
    m_dataPortLineEdit->setText(QString::number(value));
}

void ParallelPortMonitorDialog::storeNumber()
{
    platform::openSettings()->setValue(numberKey, m_portNumberSpinBox->value());
}

// Checks the address before anything is stopped, so a refused request leaves running watchers
// alone.
void ParallelPortMonitorDialog::onLog()
{
    const uint address = typedAddress();
    if (address == 0) {
        platform::MessageBoxRequest box;
        box.text = tr("No base address for LPT%1!").arg(m_portNumberSpinBox->value());
        box.icon = QMessageBox::Critical;
        platform::showMessageBox(box);
        return;
    }
    const int number = portAtAddress(address);
    if (number == 0) {
        showInitializeFailure();
        return;
    }
    storeNumber();
    // The watchers read through the port object, so they have to end before it is closed below and
    // handed to the log dialog.
    m_statusReceiveButton->setChecked(false);
    m_dataReceiveButton->setChecked(false);

    ParallelPortLogDialog log(this);
    log.setPort(m_port);
    m_port->close();
    // The log dialog uses the port in its own way, so the next send or receive here must open it
    // afresh rather than trust the old number and address.
    m_openNumber = 0;
    m_openAddress = 0;
    log.setPortAddress(number, int(address));
    log.updateLogFileName();
    log.updateUI();
    // An accepted log dialog closes the monitor too; any other result returns to it.
    if (log.exec() == QDialog::Accepted)
        accept();
}

void ParallelPortMonitorDialog::closeEvent(QCloseEvent* event)
{
    stopReceiver(0);
    stopReceiver(1);
    storeNumber();
    QDialog::closeEvent(event);
}
