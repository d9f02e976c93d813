/*
 * Records the pins of a parallel port to a tab-separated log and derives a second log of pulses
 * from the same samples. Record checks the names, prepares the port, opens both files and starts a
 * capture thread; the samples stay in that thread until captureComplete writes them out.
 * Completion can arrive as a queued signal or as a direct call from stopCapture, and the thread's
 * completionHandled flag lets only the first one act. The two masks choose the columns of both
 * logs, so header and rows must be written from the same values. The thread is joined before the
 * port is reset.
 */
#include "workbench/tools/ParallelPortLogDialog.h"

#include "workbench/DragUrlLabel.h"
#include "workbench/FileFilters.h"
#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/ParallelPort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>

namespace {

// Holds the replacement clock in a function-local static, so it is shared by every dialog of the
// process and exists from its first use on.
std::function<QDateTime()>& dateSource()
{
    static std::function<QDateTime()> source;
    return source;
}

// An empty source means the system's local time, so setting an empty function restores normal
// behaviour.
QDateTime now()
{
    return dateSource() ? dateSource()() : QDateTime::currentDateTime();
}

// Indexed by bit number. The texts serve both as column names in the logs and as entries of the
// trigger list, so changing one changes the file format too.
const char* const dataBitNames[8] = {"d0 (p2)", "d1 (p3)", "d2 (p4)", "d3 (p5)",
                                     "d4 (p6)", "d5 (p7)", "d6 (p8)", "d7 (p9)"};
// Bits 0 to 2 carry no pin in their names; the table gives them no label and the trigger list
// leaves them out.
const char* const statusBitNames[8] = {"s0", "s1", "s2", "s3 (p15)", "s4 (p13)", "s5 (p12)", "s6 (p10)", "s7 (~p11)"};

// The settings of the dialog; outside the program's group "5", as they always were.
const QString maskDataKey = QStringLiteral("/parallelportlog/mask/data");
const QString maskStatusKey = QStringLiteral("/parallelportlog/mask/status");
const QString timeoutKey = QStringLiteral("/parallelportlog/timeout");
// Holds the position in the trigger list, not a bit value, so reordering the list would change
// what a stored setting means.
const QString triggerKey = QStringLiteral("/parallelportlog/trigger");

// Goes only down to the minute, so two captures within one minute get the same stamp;
// updateLogFileName adds a counter for that case.
const QString dateFormat = QStringLiteral("yyyyMMddThhmm");

// Milliseconds, fixed with four decimals, whatever the user's locale.
QByteArray millisecondsText(double value)
{
    // QByteArray::number always uses a point as the decimal separator: 12.5 becomes 12.5000.
    return QByteArray::number(value, 'f', 4);
}

// The captured bits in column order: data bits, then status bits. Each entry is the bit's mask
// value, marked as a status bit by 0x100. Status bits 0 to 2 (only an edited setting selects them)
// get events like the others, so that every column of the header has its fields in the rows.
QVector<int> capturedBits(uchar dataMask, uchar statusMask)
{
    // For example, data mask 0x05 with status mask 0x08 gives 0x01, 0x04 and 0x108. A position in
    // this list is the k that writeEventLog uses for its columns, so the order must match the
    // event header.
    QVector<int> bits;
    for (int i = 0; i < 8; ++i) {
        if (dataMask & (1 << i))
            bits.append(1 << i);
    }
    for (int i = 0; i < 8; ++i) {
        if (statusMask & (1 << i))
            bits.append(0x100 | (1 << i));
    }
    return bits;
}

} // namespace

// Builds the widgets, connects them and only then restores the settings, because restoring the
// trigger relies on triggerChanged being connected already.
ParallelPortLogDialog::ParallelPortLogDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ParallelPortLogDialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(649, 308);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto* fileLabel = new QLabel(tr("Log &File:"), this);
    m_logFileLineEdit = new QLineEdit(this);
    m_logFileLineEdit->setObjectName(QStringLiteral("logFileLineEdit"));
    fileLabel->setBuddy(m_logFileLineEdit);
    m_browsePushButton = new QPushButton(tr("Browse..."), this);
    m_browsePushButton->setObjectName(QStringLiteral("browsePushButton"));
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(m_logFileLineEdit, 0, 1, 1, 4);
    grid->addWidget(m_browsePushButton, 0, 5);

    auto* timeLabel = new QLabel(tr("Time:"), this);
    m_timeoutSpinBox = new QSpinBox(this);
    m_timeoutSpinBox->setObjectName(QStringLiteral("timeoutSpinBox"));
    // The range comes before the value: a spin box clamps to its current range, whose default
    // maximum of 99 would cut 15000 down. A stored timeout is clamped to these limits in the same
    // way.
    m_timeoutSpinBox->setRange(10, 60000);
    m_timeoutSpinBox->setSingleStep(1000);
    m_timeoutSpinBox->setValue(15000);
    m_timeoutSpinBox->setSuffix(QStringLiteral(" ms"));
    auto* triggerLabel = new QLabel(tr("T&rigger:"), this);
    m_triggerComboBox = new QComboBox(this);
    m_triggerComboBox->setObjectName(QStringLiteral("triggerComboBox"));
    triggerLabel->setBuddy(m_triggerComboBox);
    grid->addWidget(timeLabel, 1, 0);
    grid->addWidget(m_timeoutSpinBox, 1, 1);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding), 1, 2);
    grid->addWidget(triggerLabel, 1, 3);
    grid->addWidget(m_triggerComboBox, 1, 4);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding), 1, 5);

    // The column is the bit number; row 0 holds the data bits and row 1 the status bits. readMasks
    // and showMasks depend on this layout and on every cell having an item.
    m_tableWidget = new QTableWidget(2, 8, this);
    m_tableWidget->setObjectName(QStringLiteral("tableWidget"));
    QStringList columns;
    for (int i = 0; i < 8; ++i)
        columns << QString::number(i);
    m_tableWidget->setHorizontalHeaderLabels(columns);
    m_tableWidget->setVerticalHeaderLabels({tr("Data"), tr("Status")});
    static const char* const statusPins[5] = {"p15", "p13", "p12", "p10", "p11"};
    for (int i = 0; i < 8; ++i) {
        // Data bit 0 is on pin 2, so bit i is on pin i + 2, up to p9 for bit 7.
        auto* data = new QTableWidgetItem(QStringLiteral("p%1").arg(i + 2));
        data->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        m_tableWidget->setItem(0, i, data);
        auto* status = new QTableWidgetItem(i < 3 ? QString() : QString::fromLatin1(statusPins[i - 3]));
        // The user cannot tick status columns 0 to 2, but they still carry a check state. A stored
        // mask with one of those bits therefore shows there and is read back by readMasks.
        status->setFlags(i < 3 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        m_tableWidget->setItem(1, i, status);
    }
    m_tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableWidget->horizontalHeader()->setDefaultSectionSize(46);
    m_tableWidget->verticalHeader()->setDefaultSectionSize(26);
    m_tableWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableWidget->setMaximumHeight(89);
    grid->addWidget(m_tableWidget, 2, 0, 1, 6);

    auto* buttons = new QHBoxLayout;
    m_recordPushButton = new QPushButton(tr("&Record"), this);
    m_recordPushButton->setObjectName(QStringLiteral("recordPushButton"));
    m_stopPushButton = new QPushButton(tr("&Stop"), this);
    m_stopPushButton->setObjectName(QStringLiteral("stopPushButton"));
    m_stopPushButton->setEnabled(false);
    m_openLogPushButton = new QPushButton(tr("&Open"), this);
    m_openLogPushButton->setObjectName(QStringLiteral("openLogPushButton"));
    m_openLogPushButton->setEnabled(false);
    m_closePushButton = new QPushButton(tr("&Close"), this);
    m_closePushButton->setObjectName(QStringLiteral("closePushButton"));
    buttons->addStretch();
    for (QPushButton* button : {m_recordPushButton, m_stopPushButton, m_openLogPushButton, m_closePushButton})
        buttons->addWidget(button);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 0, 1, 6);

    m_resultsGroupBox = new QGroupBox(tr("Results:"), this);
    m_resultsGroupBox->setObjectName(QStringLiteral("resultsGroupBox"));
    auto* results = new QGridLayout(m_resultsGroupBox);
    m_logFileLabel = new DragUrlLabel(m_resultsGroupBox);
    m_logFileLabel->setObjectName(QStringLiteral("logFileLabel"));
    m_logFileLabel->setText(tr("Log Filename"));
    m_eventLogFileLabelLabel = new QLabel(tr("Event Log:"), m_resultsGroupBox);
    m_eventLogFileLabelLabel->setObjectName(QStringLiteral("eventLogFileLabelLabel"));
    m_eventLogFileLabel = new DragUrlLabel(m_resultsGroupBox);
    m_eventLogFileLabel->setObjectName(QStringLiteral("eventLogFileLabel"));
    m_eventLogFileLabel->setText(tr("Events Filename"));
    for (DragUrlLabel* label : {m_logFileLabel, m_eventLogFileLabel}) {
        // With external links off, the label emits linkActivated instead of opening the link
        // itself, which leaves the opening to this dialog's slot.
        label->setOpenExternalLinks(false);
        label->setTextFormat(Qt::RichText);
    }
    results->addWidget(new QLabel(tr("Raw Log:"), m_resultsGroupBox), 0, 0);
    results->addWidget(m_logFileLabel, 0, 1);
    results->addWidget(m_eventLogFileLabelLabel, 1, 0);
    results->addWidget(m_eventLogFileLabel, 1, 1);
    grid->addWidget(m_resultsGroupBox, 4, 0, 1, 6);

    // Index 0 is no trigger, 1 to 8 are data bits 0 to 7, and 9 to 13 are status bits 3 to 7. The
    // item data alone is ambiguous, as d3 and s3 both store 8; triggerChanged tells them apart by
    // the index.
    m_triggerComboBox->addItem(tr("None"), 0);
    for (int i = 0; i < 8; ++i)
        m_triggerComboBox->addItem(dataBitName(i), 1 << i);
    for (int i = 3; i < 8; ++i)
        m_triggerComboBox->addItem(statusBitName(i), 1 << i);

    connect(m_browsePushButton, &QPushButton::clicked, this, &ParallelPortLogDialog::browse);
    connect(m_recordPushButton, &QPushButton::clicked, this, &ParallelPortLogDialog::startRecording);
    connect(m_stopPushButton, &QPushButton::clicked, this, &ParallelPortLogDialog::stopRecording);
    connect(m_openLogPushButton, &QPushButton::clicked, this, &ParallelPortLogDialog::openLog);
    connect(m_closePushButton, &QPushButton::clicked, this, &ParallelPortLogDialog::close);
    connect(m_triggerComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ParallelPortLogDialog::triggerChanged);
    connect(m_tableWidget->verticalHeader(), &QHeaderView::sectionClicked, this, &ParallelPortLogDialog::resetMaskRow);
    connect(m_logFileLabel, &QLabel::linkActivated, this, &ParallelPortLogDialog::linkActivated);
    connect(m_eventLogFileLabel, &QLabel::linkActivated, this, &ParallelPortLogDialog::linkActivated);
    // Each edit of the name checks its folder again, since Record is enabled only for a folder
    // that exists and can be written.
    connect(m_logFileLineEdit, &QLineEdit::textChanged, this, &ParallelPortLogDialog::updateUI);

    const std::unique_ptr<QSettings> settings = platform::openSettings();
    // The masks are stored as integers and cut to their low eight bits here. They have to be
    // loaded before the trigger, which adds its own bit to them.
    m_dataMask = uchar(settings->value(maskDataKey, int(m_dataMask)).toInt());
    m_statusMask = uchar(settings->value(maskStatusKey, int(m_statusMask)).toInt());
    m_timeoutSpinBox->setValue(settings->value(timeoutKey, m_timeoutSpinBox->value()).toInt());
    // A change of index runs triggerChanged, which sets the trigger bits and puts the trigger's
    // bit into the masks just loaded.
    m_triggerComboBox->setCurrentIndex(settings->value(triggerKey, m_triggerComboBox->currentIndex()).toInt());

    m_resultsGroupBox->hide();
    m_eventLogFileLabelLabel->hide();
    m_eventLogFileLabel->hide();
    // Needed even after the trigger was restored: when the index does not change, no signal fires
    // and the table would not show the loaded masks.
    showMasks();
    adjustSize();
}

// stopCapture may run captureComplete, which writes to labels and buttons. That works here because
// the child widgets are destroyed later, by the base class.
ParallelPortLogDialog::~ParallelPortLogDialog()
{
    // A capture still running when the dialog goes is stopped and written, never left behind.
    if (m_thread)
        stopCapture();
}

// Masking with 7 keeps the index inside the table, so bit 8 would give the name of bit 0.
QString ParallelPortLogDialog::dataBitName(int bit)
{
    return QString::fromLatin1(dataBitNames[bit & 7]);
}

QString ParallelPortLogDialog::statusBitName(int bit)
{
    return QString::fromLatin1(statusBitNames[bit & 7]);
}

// Replaces the clock for the whole process, not for one dialog; it affects the stamps in the
// default log names.
void ParallelPortLogDialog::setDateSource(std::function<QDateTime()> source)
{
    dateSource() = std::move(source);
}

// Only stores the values; prepareCapture hands them to the port. resetPort uses the number as
// well, so it must not change between the start of a capture and its end.
void ParallelPortLogDialog::setPortAddress(int lptNumber, int address)
{
    m_lptNumber = lptNumber;
    m_address = address;
}

// Where no one can answer the dialog, it returns as rejected without being shown.
int ParallelPortLogDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), tr("Parallel port capture of LPT%1").arg(m_lptNumber)))
        return QDialog::Rejected;
    return QDialog::exec();
}

// Both accept and reject end up here. Close and Open stop the capture beforehand, so its
// completion is already handled by then and this block is skipped.
void ParallelPortLogDialog::done(int result)
{
    // Dismissed another way than by Close or Open (Escape, the window's frame), a capture still
    // running is cancelled: nothing of it is written. One that has ended by itself is written.
    if (ParallelPortLogThread* thread = m_thread.data(); thread && !thread->completionHandled()) {
        // A thread that is no longer running but still unhandled has its completion waiting in the
        // event queue. stopCapture writes the logs now, before the dialog is gone.
        if (thread->isRunning())
            cancelCapture();
        else
            stopCapture();
    }
    QDialog::done(result);
}

void ParallelPortLogDialog::closeEvent(QCloseEvent* event)
{
    // The base class rejects the dialog, which cancels a running capture (done).
    QDialog::closeEvent(event);
    // After the base class has gone through done, the capture is already handled and this does
    // nothing. It acts only if the event was accepted without a rejection.
    if (m_thread && !m_thread->completionHandled())
        cancelCapture();
}

// Rebuilds both masks from the check boxes, starting at zero so that an unticked box clears its
// bit. With p2 and p4 ticked, the data mask becomes 0x05.
void ParallelPortLogDialog::readMasks()
{
    m_dataMask = 0;
    m_statusMask = 0;
    for (int i = 0; i < 8; ++i) {
        if (m_tableWidget->item(0, i)->checkState() == Qt::Checked)
            m_dataMask |= uchar(1 << i);
        if (m_tableWidget->item(1, i)->checkState() == Qt::Checked)
            m_statusMask |= uchar(1 << i);
    }
}

// The reverse of readMasks: whatever the boxes showed before is replaced by the masks.
void ParallelPortLogDialog::showMasks()
{
    for (int i = 0; i < 8; ++i) {
        m_tableWidget->item(0, i)->setCheckState((m_dataMask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
        m_tableWidget->item(1, i)->setCheckState((m_statusMask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
    }
}

// Keeps at most one trigger bit set across the two ports. The triggering bit is also added to its
// capture mask, so the log contains the signal that started it. Choosing no trigger leaves the
// masks as they are.
void ParallelPortLogDialog::triggerChanged(int index)
{
    if (index <= 0) {
        m_dataTrigger = 0;
        m_statusTrigger = 0;
        return;
    }
    const uchar bit = uchar(m_triggerComboBox->itemData(index).toInt());
    // Index 3 is data bit 2 with the value 4; index 9 is the first status entry, bit 3 with the
    // value 8.
    if (index > 8) {
        m_statusTrigger = bit;
        m_dataTrigger = 0;
        m_statusMask |= bit;
    } else {
        m_dataTrigger = bit;
        m_statusTrigger = 0;
        m_dataMask |= bit;
    }
    showMasks();
}

// A click on a row's header toggles the whole row: a full mask is cleared and any other is filled,
// so 0x05 becomes 0xFF. The full status mask is 0xF8, bits 3 to 7, the ones the user can tick.
void ParallelPortLogDialog::resetMaskRow(int row)
{
    if (row == 0)
        m_dataMask = m_dataMask == 0xFF ? 0 : 0xFF;
    else if (row == 1)
        m_statusMask = m_statusMask == 0xF8 ? 0 : 0xF8;
    showMasks();
}

void ParallelPortLogDialog::browse()
{
    const QString name = platform::getSaveFileName(this, tr("Log File Name"), m_logFileLineEdit->text(),
                                                   tr("Vortelan 5 Data File (*.%1)").arg(QStringLiteral("vtdat")));
    // A cancelled file dialog returns an empty name, and the field keeps its text.
    if (!name.isEmpty())
        m_logFileLineEdit->setText(name);
}

// Gives the next capture a fresh name, so that Record does not offer to overwrite the log just
// written. An empty field, or the first call, gets a complete default name in the last document
// directory.
void ParallelPortLogDialog::updateLogFileName()
{
    if (m_logFileLineEdit->text().isEmpty() || !m_lastDate.isValid()) {
        m_lastDate = now();
        m_logFileLineEdit->setText(lastDocumentDirectory().filePath(
            QStringLiteral("Parallel_%1_%2.vtdat").arg(m_lptNumber).arg(m_lastDate.toString(dateFormat))));
        return;
    }
    const QString oldText = m_lastDate.toString(dateFormat);
    QString name = m_logFileLineEdit->text();
    qDebug() << "lastLogFileName=" << name << " lastLogDate=" << oldText;
    // A name without the last stamp was chosen by the user and stays. Recording to it again leads
    // to the overwrite question.
    if (!name.contains(oldText))
        return;
    m_lastDate = now();
    QString newText = m_lastDate.toString(dateFormat);
    // Within the same minute the stamp alone would give the old name again, so the counter is
    // appended to it.
    if (newText == oldText)
        newText += QStringLiteral("_%1").arg(m_sameMinute++);
    qDebug() << "\tupdating newLogDate=" << newText;
    name.replace(oldText, newText);
    m_logFileLineEdit->setText(name);
}

// Only asks; the old content is lost later, when openForWriting truncates the file. A path that
// does not exist needs no question.
bool ParallelPortLogDialog::confirmOverwrite(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    platform::MessageBoxRequest box;
    box.title = tr("Confirm overwrite");
    box.text = tr("Are you sure you wish to overwrite '%1'?").arg(QFileInfo(path).fileName());
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::Yes;
    box.icon = QMessageBox::Question;
    box.parent = this;
    return platform::showMessageBox(box) == QMessageBox::Yes;
}

// Reports in two places: the script's warnings, and a message box for the user.
void ParallelPortLogDialog::failStart(const QString& text)
{
    vortelan::postScriptWarning(text);
    platform::MessageBoxRequest box;
    box.title = tr("Failed to start logging");
    box.text = text;
    box.icon = QMessageBox::Warning;
    box.parent = this;
    platform::showMessageBox(box);
}

// Truncates an existing file, so confirmOverwrite has to come first. The file object keeps the
// path even if opening fails.
bool ParallelPortLogDialog::openForWriting(QFile& file, const QString& path)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    vortelan::postScriptWarning(
        QStringLiteral("Failed to open log file '%1' for write. Error: %2").arg(file.fileName(), file.errorString()));
    platform::MessageBoxRequest box;
    box.title = tr("Failed to start logging");
    box.text = tr("Failed to open log file '%1' for write. Error:\n%2").arg(file.fileName(), file.errorString());
    box.icon = QMessageBox::Warning;
    box.parent = this;
    platform::showMessageBox(box);
    return false;
}

// The order limits the damage of a failure: questions first, then the port, and the files last.
// Answering No leaves port and files alone, and a port failure truncates nothing. After a failure
// the caller resets the port and closes what was opened.
bool ParallelPortLogDialog::prepareCapture()
{
    const QString rawPath = QFileInfo(m_logFileLineEdit->text()).absoluteFilePath();
    if (!confirmOverwrite(rawPath))
        return false;
    if (m_eventLog) {
        const QFileInfo raw(rawPath);
        // The event log sits next to the raw log. Only the last suffix is split off, so
        // run.a.vtdat gives run.a_events.vtdat.
        const QString eventPath =
            raw.absoluteDir().filePath(raw.completeBaseName() + QStringLiteral("_events.") + raw.suffix());
        if (!confirmOverwrite(eventPath))
            return false;
        // Only the name is set here; the file is opened further down, once the port is ready.
        m_eventFile.setFileName(eventPath);
    }
    if (!m_port) {
        failStart(tr("Failed to initialize parallel port %1.").arg(m_lptNumber));
        return false;
    }
    // The port is read: a driver that cannot be loaded is a failure, not a warning.
    m_port->registerPort(m_lptNumber, true);
    m_port->setAddress(m_lptNumber, std::uint16_t(m_address));
    if (!m_port->driverLoaded() && !m_port->loadDriver()) {
        failStart(tr("Failed to initialize parallel port %1.").arg(m_lptNumber));
        return false;
    }
    m_port->setEcpByteMode(m_lptNumber);
    // Switches the port to data input before the capture reads it. resetPort later writes 0 with
    // the same last argument to undo this.
    if (!m_port->write(m_lptNumber, 0xA0, 2)) {
        failStart(tr("Failed to activate data input on parallel port %1.").arg(m_lptNumber));
        return false;
    }
    if (!openForWriting(m_logFile, rawPath))
        return false;
    if (m_eventLog && !openForWriting(m_eventFile, m_eventFile.fileName()))
        return false;
    return true;
}

// Runs the whole start: prepare, read the masks, write the header, start the thread. Any step that
// fails falls through to one common cleanup at the end.
void ParallelPortLogDialog::startRecording()
{
    m_resultsGroupBox->hide();
    m_eventLogFileLabelLabel->hide();
    m_eventLogFileLabel->hide();
    adjustSize();
    m_eventLog = 1;

    bool started = false;
    if (prepareCapture()) {
        // The masks must be read before the header is built. The rows are written from the same
        // members after the capture, so they match the header only while the masks keep these
        // values.
        readMasks();
        // Data mask 0x01 and status mask 0x08 give the columns time, d0 (p2) and s3 (p15).
        QByteArray header = "time";
        for (int i = 0; i < 8; ++i) {
            if (m_dataMask & (1 << i))
                header += '\t' + dataBitName(i).toLatin1();
        }
        for (int i = 0; i < 8; ++i) {
            if (m_statusMask & (1 << i))
                header += '\t' + statusBitName(i).toLatin1();
        }
        header += "\r\n";
        // A short write counts as failure too, so no capture starts on a log with an incomplete
        // header.
        if (m_logFile.write(header) == header.size()) {
            ParallelPortLogThread::Settings settings;
            settings.timeoutMs = m_timeoutSpinBox->value();
            settings.lptNumber = m_lptNumber;
            settings.dataMask = m_dataMask;
            settings.statusMask = m_statusMask;
            settings.dataTrigger = m_dataTrigger;
            settings.statusTrigger = m_statusTrigger;
            // The thread is handed a weak reference, while the dialog keeps its own strong one.
            auto* thread = new ParallelPortLogThread(m_port.toWeakRef(), settings);
            m_thread = thread;
            // Queued, so the slot runs from the dialog's event loop and not inside the capture
            // thread. It reads the samples out of the thread object, so it has to run before that
            // object is deleted.
            connect(thread, &ParallelPortLogThread::captureComplete, this, &ParallelPortLogDialog::captureComplete,
                    Qt::QueuedConnection);
            connect(thread, &QThread::started, this, &ParallelPortLogDialog::updateUI);
            connect(thread, &QThread::finished, this, &ParallelPortLogDialog::updateUI);
            // Record becomes available only when m_thread is null, not merely when the thread has
            // finished, so the buttons are refreshed once more on its destruction.
            connect(thread, &QObject::destroyed, this, &ParallelPortLogDialog::updateUI);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread->start(QThread::TimeCriticalPriority);
            started = true;
        }
    }
    updateUI();
    if (!started) {
        vortelan::postScriptWarning(QStringLiteral("Failed to start recording from parallel port. Stopping!"));
        // Without a thread this comes down to resetPort, which undoes what prepareCapture did to
        // the port.
        stopCapture();
        // Nothing is left open that a later Record would need to name again.
        closeFiles();
        updateUI();
    }
}

// May be called repeatedly: stopCapture calls it again after captureComplete already has. The
// capture thread should have stopped reading by then, since this closes the port under it.
void ParallelPortLogDialog::resetPort()
{
    if (!m_port)
        return;
    // Once closed, the port has forgotten its address: there is nothing left to reset.
    if (m_port->cachedAddress(m_lptNumber) != 0)
        m_port->write(m_lptNumber, 0, 2);
    m_port->close();
}

// Closing keeps the file names, which openLog still needs afterwards.
void ParallelPortLogDialog::closeFiles()
{
    if (m_logFile.isOpen())
        m_logFile.close();
    if (m_eventFile.isOpen())
        m_eventFile.close();
}

// Asks the thread to stop and blocks until it has. No events are processed meanwhile, so the
// thread's queued completion stays undelivered and its deferred deletion cannot happen during the
// wait.
void ParallelPortLogDialog::joinCapture(ParallelPortLogThread& thread)
{
    thread.requestStop();
    // Joined, never terminated: a capture thread killed in the middle of a register access could
    // leave the port claimed.
    const std::int64_t start = platform::clockTicks();
    bool told = false;
    // The wait has no upper limit. It goes in steps of one millisecond only so that the warning
    // can be posted, once, after 15 seconds.
    while (!thread.wait(1)) {
        if (!told && platform::ticksToMilliseconds(platform::clockTicks() - start) >= 15000.0) {
            vortelan::postScriptWarning(QStringLiteral("Parallel capture thread refused to die."));
            told = true;
        }
    }
}

// Ends a capture and discards it, where stopCapture ends it and writes the logs. Does nothing
// without a thread or when the completion has already been handled.
void ParallelPortLogDialog::cancelCapture()
{
    ParallelPortLogThread* thread = m_thread.data();
    if (!thread || thread->completionHandled())
        return;
    joinCapture(*thread);
    // Its queued completion finds nothing left to do.
    thread->setCompletionHandled();
    resetPort();
    // The files this capture opened (the raw log holds its header) go with it.
    for (QFile* file : {&m_logFile, &m_eventFile}) {
        // Only files still open belong to the cancelled capture. Logs of an earlier one are closed
        // and therefore stay on disk.
        if (file->isOpen()) {
            file->close();
            file->remove();
        }
    }
    updateUI();
}

// Ends a capture and keeps its result. It can be called at any time: without a thread only the
// port is reset, and with a handled completion captureComplete returns at once.
bool ParallelPortLogDialog::stopCapture()
{
    if (ParallelPortLogThread* thread = m_thread.data()) {
        joinCapture(*thread);
        // Its completion is queued for the event loop, which a closing dialog may never reach
        // again: the logs are written now, and the queued call finds nothing left to do.
        captureComplete(thread->completedWell());
    }
    resetPort();
    return true;
}

void ParallelPortLogDialog::stopRecording()
{
    stopCapture();
    updateUI();
}

// Hides QWidget::close, which is not virtual, so closing by the window's frame goes to closeEvent
// instead and saves no settings. Stopping comes before reject, because done would otherwise cancel
// the capture and remove its files.
bool ParallelPortLogDialog::close()
{
    stopCapture();
    saveSettings();
    reject();
    return true;
}

void ParallelPortLogDialog::openLog()
{
    stopCapture();
    // Takes the name from the file object, not from the edit field, which updateLogFileName may
    // already have moved on to the next capture. The events are handled after this returns, when
    // stopCapture has closed the files.
    QCoreApplication::postEvent(qApp, new QFileOpenEvent(m_logFile.fileName()));
    if (m_eventLog)
        QCoreApplication::postEvent(qApp, new QFileOpenEvent(m_eventFile.fileName()));
    saveSettings();
    accept();
}

// Writes the time and one field for each captured bit, in the header's order. With data mask 0x05,
// status mask 0, data 0x04 and time 12.5 the fields are 12.5000, 0 and 1.
bool ParallelPortLogDialog::writeSampleLine(double time, uchar data, uchar status)
{
    QByteArray line = millisecondsText(time);
    // The counter is an int so that it can reach 256 and end the loop; an uchar would wrap to 0
    // after 128.
    for (int c = 1; c < 256; c <<= 1) {
        if (m_dataMask & c)
            line += (data & c) ? "\t1" : "\t0";
    }
    for (int c = 1; c < 256; c <<= 1) {
        if (m_statusMask & c)
            line += (status & c) ? "\t1" : "\t0";
    }
    line += "\r\n";
    if (m_logFile.write(line) == line.size())
        return true;
    vortelan::postScriptWarning(QStringLiteral("Failed to write line to log. Error: %1").arg(m_logFile.errorString()));
    return false;
}

// Stores the URL on the label as well as in its text, because linkActivated opens the stored one.
// The prefix goes in unescaped, so it must be plain text or intended markup.
void ParallelPortLogDialog::showLink(DragUrlLabel* label, const QString& path, const QString& prefix)
{
    // The href is the encoded file URL and the text is escaped: a file name is never markup.
    const QUrl url = QUrl::fromLocalFile(path);
    // The three texts are filled in by a single call. Chained calls would take the %20 of an
    // encoded space, or a percent sign in a file name, for another placeholder.
    label->setText(QStringLiteral("%1<a href=\"%2\">%3</a>")
                       .arg(prefix, url.toString(QUrl::FullyEncoded).toHtmlEscaped(), path.toHtmlEscaped()));
    label->setUrl(url);
}

// Writes the logs and shows the result, once for each capture. It is reached by the thread's
// queued signal or directly from stopCapture; whichever comes second finds the flag set and
// leaves.
void ParallelPortLogDialog::captureComplete(bool ok)
{
    ParallelPortLogThread* thread = m_thread.data();
    if (!thread || thread->completionHandled())
        return;
    thread->setCompletionHandled();

    resetPort();
    const QString rawName = m_logFile.fileName();
    if (m_logFile.isOpen()) {
        // The samples reach the disk only here, after the capture. The first line that fails ends
        // the loop and turns the whole result into an error, which also skips the event log.
        for (const CaptureSample& sample : thread->samples()) {
            if (!writeSampleLine(sample.time, sample.data, sample.status)) {
                ok = false;
                break;
            }
        }
        m_logFile.close();
    }
    using vortelan::DiagnosticMessage;
    if (ok) {
        showLink(m_logFileLabel, rawName, QString());
        vortelan::postDiagnosticMessage(DiagnosticMessage::create(
            DiagnosticMessage::Text, QStringLiteral("Capture completed successfully. Log file: %1\n").arg(rawName)));
        vortelan::postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::Data, rawName));
        if (m_eventLog) {
            // A failed event log does not change ok: the raw log is complete and can still be
            // opened.
            if (writeEventLog(m_eventFile, thread->samples(), m_dataMask, m_statusMask)) {
                const QString eventName = m_eventFile.fileName();
                showLink(m_eventLogFileLabel, eventName, QString());
                m_eventLogFileLabelLabel->show();
                m_eventLogFileLabel->show();
                vortelan::postDiagnosticMessage(DiagnosticMessage::create(
                    DiagnosticMessage::Text, QStringLiteral("Event log file: %1\n").arg(eventName)));
                vortelan::postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::Data, eventName));
            } else {
                qWarning() << "Failed to analyze and write event log!";
                vortelan::postScriptWarning(QStringLiteral("Failed to analyze and write event log!"));
            }
        }
    } else {
        // The link is offered after an error as well, since the raw log may hold part of the
        // samples.
        showLink(m_logFileLabel, rawName, QStringLiteral("Error: "));
        vortelan::postDiagnosticMessage(DiagnosticMessage::create(
            DiagnosticMessage::Text, QStringLiteral("Capture completed with error. Log file: %1\n").arg(rawName)));
        vortelan::postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::Data, rawName));
    }
    // Also closes the event file, which was opened at the start and stays empty when the capture
    // failed.
    closeFiles();
    m_resultsGroupBox->show();
    updateUI();
    updateLogFileName();
    // Comes after updateUI and updateLogFileName, whose change of the name runs updateUI again:
    // that would disable Open if the thread still counted as running.
    m_openLogPushButton->setEnabled(ok);
    adjustSize();
}

void ParallelPortLogDialog::linkActivated(const QString&)
{
    // The label's own stored file, not the text of the link.
    auto* label = qobject_cast<DragUrlLabel*>(sender());
    // Called without a label as sender, or before a file URL was stored, this does nothing.
    if (!label || !label->url().isLocalFile())
        return;
    platform::openLocalFile(label->url().toLocalFile());
}

// Ticks in the table reach the masks only through readMasks, so it runs before they are stored.
// The constructor reads the same four keys.
void ParallelPortLogDialog::saveSettings()
{
    readMasks();
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->setValue(maskDataKey, int(m_dataMask));
    settings->setValue(maskStatusKey, int(m_statusMask));
    settings->setValue(timeoutKey, m_timeoutSpinBox->value());
    settings->setValue(triggerKey, m_triggerComboBox->currentIndex());
}

// Derives the buttons' state from the thread and the file name. Open is only switched off here;
// captureComplete alone decides when it is switched on.
void ParallelPortLogDialog::updateUI()
{
    const bool running = m_thread && m_thread->isRunning();
    const QString name = m_logFileLineEdit->text();
    const QFileInfo folder(QFileInfo(name).absolutePath());
    // The log itself need not exist, only its folder. Record also waits until the finished thread
    // object is gone, while the other fields come back as soon as it stops running.
    m_recordPushButton->setEnabled(!m_thread && !name.isEmpty() && folder.isDir() && folder.isWritable());
    m_browsePushButton->setEnabled(!running);
    m_logFileLineEdit->setEnabled(!running);
    m_timeoutSpinBox->setEnabled(!running);
    m_tableWidget->setEnabled(!running);
    m_stopPushButton->setEnabled(running);
    if (running)
        m_openLogPushButton->setEnabled(false);
}

// Each captured bit gets three columns: onset, offset and duration. Data bits come before status
// bits, in the order of capturedBits, because writeEventLog fills its rows by that list.
bool ParallelPortLogDialog::writeEventLogHeader(QIODevice& file, uchar dataMask, uchar statusMask)
{
    if (!file.isOpen())
        return false;
    QByteArray header = "Event";
    const auto addColumns = [&header](const QString& name) {
        const QByteArray bytes = name.toLatin1();
        header += '\t' + bytes + " Onset\t" + bytes + " Offset\t" + bytes + " Duration";
    };
    for (int i = 0; i < 8; ++i) {
        if (dataMask & (1 << i))
            addColumns(dataBitName(i));
    }
    for (int i = 0; i < 8; ++i) {
        if (statusMask & (1 << i))
            addColumns(statusBitName(i));
    }
    header += "\r\n";
    return file.write(header) == header.size();
}

// Turns the samples into pulses. Row n holds the nth pulse of each bit, so pulses side by side in
// a row need not have happened together. If one bit is high at 10, low at 12.5 and high from 20 to
// the end, its first row reads 10.0000, 12.5000, 2.5000, and its second 20.0000 with two empty
// fields.
bool ParallelPortLogDialog::writeEventLog(QIODevice& file, const QVector<CaptureSample>& samples, uchar dataMask,
                                          uchar statusMask)
{
    const QVector<int> bits = capturedBits(dataMask, statusMask);
    // Two stored values for each bit: the onset at 2k and the offset at 2k + 1. The duration is
    // worked out when the line is written.
    const int width = bits.size() * 2;
    if (!writeEventLogHeader(file, dataMask, statusMask))
        return false;

    QVector<QVector<double>> rows;
    // A value of 0.0 means that no pulse of this bit is being followed.
    QVector<double> pendingOnset(bits.size(), 0.0);
    QVector<int> eventCount(bits.size(), 0);
    const auto endEvent = [&](int k, double onset, double offset) {
        const int row = eventCount[k];
        // A bit's count is at most the number of rows and grows by one, so adding a single row is
        // enough. A bit with fewer pulses than another leaves its cells at 0.0 in the later rows.
        if (row == rows.size())
            rows.append(QVector<double>(width, 0.0));
        rows[row][2 * k] = onset;
        rows[row][2 * k + 1] = offset;
        ++eventCount[k];
        pendingOnset[k] = 0.0;
    };

    // Starting from zero makes a bit that is high in the first sample begin its pulse there, while
    // a bit that is low there produces no event.
    uchar previousData = 0;
    uchar previousStatus = 0;
    for (const CaptureSample& sample : samples) {
        for (int k = 0; k < bits.size(); ++k) {
            const bool isStatus = bits[k] & 0x100;
            const uchar bit = uchar(bits[k] & 0xFF);
            const uchar now = isStatus ? sample.status : sample.data;
            const uchar before = isStatus ? previousStatus : previousData;
            if (now & bit) {
                // Only the first high sample sets the onset; the following ones belong to the same
                // pulse.
                if (pendingOnset[k] == 0.0)
                    pendingOnset[k] = sample.time;
            } else if (before & bit) {
                endEvent(k, pendingOnset[k], sample.time);
            }
        }
        // Updated after the loop over the bits, since each of them has to be compared with the
        // preceding sample.
        previousData = sample.data;
        previousStatus = sample.status;
    }
    // Pulses still running when the capture stopped have no offset.
    if (!samples.isEmpty()) {
        // Only bits high in the last sample still have a running pulse. Their offset is stored as
        // 0.0, which the output below shows as empty.
        const CaptureSample& last = samples.last();
        for (int k = 0; k < bits.size(); ++k) {
            const bool isStatus = bits[k] & 0x100;
            const uchar now = isStatus ? last.status : last.data;
            if (now & uchar(bits[k] & 0xFF))
                endEvent(k, pendingOnset[k], 0.0);
        }
    }

    for (int r = 0; r < rows.size(); ++r) {
        QByteArray line;
        line.reserve(500);
        line += QByteArray::number(r + 1);
        for (int k = 0; k < bits.size(); ++k) {
            const double onset = rows[r][2 * k];
            const double offset = rows[r][2 * k + 1];
            // This bit has no pulse in this row. The three tabs keep the columns of the following
            // bits in place.
            if (onset == 0.0 && offset == 0.0) {
                line += "\t\t\t";
                continue;
            }
            line += '\t' + millisecondsText(onset);
            // Without an offset there is no duration either, so both fields stay empty but keep
            // their tabs.
            if (offset == 0.0)
                line += "\t\t";
            else
                line += '\t' + millisecondsText(offset) + '\t' + millisecondsText(offset - onset);
        }
        line += "\r\n";
        if (file.write(line) != line.size()) {
            vortelan::postScriptWarning(QStringLiteral("Failed to write line to log. Error: %1").arg(file.errorString()));
            return false;
        }
    }
    return true;
}
