/*
 * Gathers facts about the program, the computer and its monitors into one HTML report and shows it
 * in a read-only text field. The constructor builds the widgets and then calls fillReport(), which
 * assembles the tables from row() and, for each monitor, monitorRows(). copyInfo() puts the
 * field's present content on the clipboard. processFinished() can append the output of a titled
 * process, so the field itself, not a stored string, holds the report.
 */
#include "workbench/tools/SysInfoDialog.h"

#include "platform/system/Clock.h"
#include "platform/ui/MessageBox.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/input/VortelanElement.h"
#include "runtime/base/Logger.h"
#include "runtime/model/Computer.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <cmath>
#include <memory>

namespace {

// Both texts are inserted as HTML, so a caller must escape a value that may contain "<" or "&", as
// the callers do for names and addresses.
QString row(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(label, value);
}

} // namespace

SysInfoDialog::SysInfoDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SysInfoDialog"));
    setWindowTitle(tr("System Information"));
    resize(640, 480);
    setMinimumSize(640, 480);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    m_sysInfoLabel = new QTextEdit(this);
    m_sysInfoLabel->setObjectName(QStringLiteral("sysInfoLabel"));
    m_sysInfoLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_sysInfoLabel->setMinimumSize(640, 480);
    m_sysInfoLabel->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    m_sysInfoLabel->setLineWidth(0);
    m_sysInfoLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_sysInfoLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sysInfoLabel->setLineWrapMode(QTextEdit::NoWrap);
    m_sysInfoLabel->setReadOnly(true);
    m_sysInfoLabel->setTabStopDistance(80);
    // Hides the text cursor; the read-only text can still be selected.
    m_sysInfoLabel->setCursorWidth(0);
    m_sysInfoLabel->viewport()->setAutoFillBackground(false);
    grid->addWidget(m_sysInfoLabel, 0, 0);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(true);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QPushButton* copy = buttonBox->addButton(tr("&Copy Info"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyInfoButton"));
    connect(copy, &QPushButton::clicked, this, &SysInfoDialog::copyInfo);
    grid->addWidget(buttonBox, 1, 0);

    fillReport();
    setFixedSize(sizeHint());
}

int SysInfoDialog::exec()
{
    // The first 200 characters of the report stand for the dialog's message when nobody is there
    // to read it.
    if (platform::dismissDialogIfNonInteractive(windowTitle(), m_sysInfoLabel->toPlainText().left(200)))
        return QDialog::Rejected;
    return QDialog::exec();
}

QString SysInfoDialog::videoSyncText(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Not supported");
    case 1:
        return QStringLiteral("WaitForVerticalBlank mode");
    case 2:
        return QStringLiteral("GetVerticalBlankStatus mode");
    case 3:
        return QStringLiteral("DXGIWaitForVBlankMode");
    // An unknown mode gives an empty text, so its row stays in the report with a blank value.
    default:
        return QString();
    }
}

// The frequency is in ticks per second and must be above zero. 10,000,000 ticks give 1000 /
// 10,000,000 = 0.0001 milliseconds, written with 19 decimals.
QString SysInfoDialog::timerResolutionText(double frequency)
{
    return QString::number(1000.0 / frequency, 'f', 19);
}

QString SysInfoDialog::monitorRows(int index, const Monitor& monitor)
{
    // The diagonal follows from the two sides in millimetres: 300 by 400 gives 500 mm, and 500 /
    // 25.4 is shown as 19.69 inches. The diagonal PPI further down is simply the mean of the two
    // densities, so 96 and 97 give 96.5. The index counts from 0, while the heading counts from 1.
    const double diagonal = std::sqrt(monitor.widthMm * monitor.widthMm + monitor.heightMm * monitor.heightMm);
    return QStringLiteral("<hr/><table>")
        + row(QStringLiteral("Dispay %1: ").arg(index + 1), monitor.name.toHtmlEscaped())
        + row(QStringLiteral("Pixel Depth: "), QStringLiteral("%1 bits per pixel").arg(monitor.depth))
        + row(QStringLiteral("Resolution: "), QStringLiteral("%1 x %2").arg(monitor.width).arg(monitor.height))
        + row(QStringLiteral("Physical Size: "),
              QStringLiteral("%1mm x %2mm (%3mm = %4in diagonal)")
                  .arg(QString::number(monitor.widthMm, 'f', 1), QString::number(monitor.heightMm, 'f', 1),
                       QString::number(diagonal, 'f', 2), QString::number(diagonal / 25.4, 'f', 2)))
        + row(QStringLiteral("PPI: "), QStringLiteral("%1 x %2 (%3 diagonal)")
                                           .arg(monitor.dpiX)
                                           .arg(monitor.dpiY)
                                           .arg(QString::number((monitor.dpiX + monitor.dpiY) / 2.0, 'f', 1)))
        + row(QStringLiteral("Refresh rate: "), QStringLiteral("%1 Hz").arg(monitor.refreshRate))
        + QStringLiteral("</table>");
}

// Builds the whole report as one string and sets it at the end. Returns false when the display
// cannot be initialized; the field was cleared before that, so it then stays empty.
bool SysInfoDialog::fillReport()
{
    m_sysInfoLabel->clear();
    // The report's own display object when the runtime has none (it never has between runs).
    std::unique_ptr<vortelan::Direct2DGraphics> own;
    // display is a bare pointer, either to the runtime's object or into own. own is therefore
    // declared outside the branch: it must live until the monitor loop has read its last record.
    vortelan::GraphicsBase* display = vortelan::currentGraphics;
    if (!display) {
        own = std::make_unique<vortelan::Direct2DGraphics>();
        display = own.get();
    }
    if (!display->initialize())
        return false;
    vortelan::Computer* computer = vortelan::Computer::instance();
    computer->updateMemoryStatus();

    const vortelan::Logger::CompileStamp stamp = vortelan::Logger::compileStamp();
    QString html = QStringLiteral("<html><body style=\"font-size:10pt;color:#060606;font-family:'Helvetica Neue',"
                                  "Helvetica,Arial,sans-serif;\"><table>");
    // The pointer size gives the program's word width: 8 bytes * 8 = 64bit.
    html += row(QStringLiteral("Version: "), QStringLiteral("%1 %2bit (build %3)")
                                                 .arg(QLatin1String(vortelan::VortelanElement::version))
                                                 .arg(int(sizeof(void*) * 8))
                                                 .arg(QLatin1String(vortelan::VortelanElement::build)));
    html += row(QStringLiteral("Build Date: "), stamp.date);
    html += row(QStringLiteral("Build Time: "), stamp.time);
    html += row(QStringLiteral("Platform: "), computer->osName().toHtmlEscaped());
    html += row(QStringLiteral("CPU Speed: "), QString::number(computer->cpuMHz));
    html += row(QStringLiteral("Memory: "), QStringLiteral("%1 KB available of %2 KB total")
                                                .arg(computer->availableMemoryKiB)
                                                .arg(computer->totalMemoryKiB));
    html += row(QStringLiteral("Timer resolution: "),
                QStringLiteral("%1 milliseconds").arg(timerResolutionText(double(platform::clockFrequency()))));
    html += row(QStringLiteral("IP address: "), computer->ipAddress.toHtmlEscaped());
    html += row(QStringLiteral("MAC address: "), computer->macAddress.toHtmlEscaped());
    html += row(QStringLiteral("Graphics Engine: "), display->backendName().toHtmlEscaped());
    html += row(QStringLiteral("Videosync support: "), videoSyncText(display->videoSyncMode()));
    html += QStringLiteral("</table>");

    for (int i = 0; i < display->monitorCount(); ++i) {
        const vortelan::GraphicsBase::MonitorInfoBase* record = display->monitor(i);
        // The figures are copied into a plain Monitor, so monitorRows() can lay them out without a
        // display object.
        Monitor monitor;
        monitor.name = display->monitorName(i);
        monitor.depth = record->colorDepth;
        monitor.width = display->screenWidth(i);
        monitor.height = display->screenHeight(i);
        monitor.widthMm = record->_screenSizeX;
        monitor.heightMm = record->_screenSizeY;
        monitor.dpiX = record->dpiX;
        monitor.dpiY = record->dpiY;
        monitor.refreshRate = record->refreshRate;
        html += monitorRows(i, monitor);
    }
    html += QStringLiteral("</body></html>");
    m_sysInfoLabel->setHtml(html);
    // Puts the start of the report in view.
    m_sysInfoLabel->moveCursor(QTextCursor::Start);
    return true;
}

// Offers the report in two formats, so that a program that accepts rich text gets the tables and a
// plain editor gets the bare text. The clipboard takes ownership of the data object, so it is not
// deleted here.
void SysInfoDialog::copyInfo()
{
    auto* data = new QMimeData;
    data->setHtml(m_sysInfoLabel->toHtml());
    data->setText(m_sysInfoLabel->toPlainText());
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// Meant as a slot for a process's finished signal: it finds the process through sender(), so a
// direct call finds none and returns. A process without a "title" property is left alone and not
// deleted either.
void SysInfoDialog::processFinished(int exitCode)
{
    // No process is started by the report itself; a caller that adds one names it by "title".
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || !process->property("title").isValid())
        return;
    qDebug() << "processFinished(" << exitCode << ") proc=" << process;
    const QByteArray output = process->readAllStandardOutput();
    // A process that failed or wrote nothing adds no section, but is still disposed of below.
    if (exitCode == 0 && !output.isEmpty()) {
        // Title and output are escaped, so markup in them appears as text, and the pre element
        // keeps the output's line breaks and columns.
        m_sysInfoLabel->append(QStringLiteral("<hr/><table><tr><td><b>%1:</b></td></tr><tr><td><pre>%2</pre></td></tr></table>")
                                   .arg(process->property("title").toString().toHtmlEscaped(),
                                        QString::fromUtf8(output).toHtmlEscaped()));
    }
    // Deleted later, not at once, because the process is still in the middle of emitting the
    // signal that led here.
    process->deleteLater();
    // Returns the view to the top after text was added at the end.
    m_sysInfoLabel->moveCursor(QTextCursor::Start);
}
