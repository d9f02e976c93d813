/*
 * Builds a fixed-size window that shows the command-line syntax as an HTML table in a read-only
 * text box above a centred OK button. The constructor fills in everything, so exec() can either
 * hand the same text to the non-interactive path or show the window. Nothing is asked of the user,
 * so the result code carries no choice.
 */
#include "workbench/CommandLineHelpDialog.h"

#include "platform/ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QTextEdit>

CommandLineHelpDialog::CommandLineHelpDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("CommandLineHelpDialog"));
    resize(600, 400);
    setWindowTitle(tr("Vortelan Command Line Syntax"));

    auto* layout = new QGridLayout(this);
    helpLabel = new QTextEdit(this);
    helpLabel->setObjectName(QStringLiteral("helpLabel"));
    // Wrapping and both scroll bars are turned off below, so whatever exceeds 580 by 380 pixels is
    // cut off with no bar to hint at it; a longer table needs a larger size here.
    helpLabel->setFixedSize(580, 380);
    helpLabel->setReadOnly(true);
    helpLabel->setFrameShape(QFrame::NoFrame);
    helpLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpLabel->setLineWrapMode(QTextEdit::NoWrap);
    helpLabel->setTabStopDistance(80);
    helpLabel->viewport()->setAutoFillBackground(false);
    helpLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    // The whole table is one translation key, so changing a single character leaves existing
    // translations unmatched. The angle brackets around placeholders stay escaped, or setHtml
    // would take them for tags.
    helpLabel->setHtml(tr(
        "<table border=\"0\" cellpadding=\"5\">"
        "<tr><td align=\"left\" colspan=\"2\">vortelan \"&lt;scriptpath&gt;\" | -h [options]</td></tr>"
        "<tr><td align=\"left\">&lt;scriptpath&gt;</td><td align=\"left\">Fully qualified path of the script file to run.</td></tr>"
        "<tr><td align=\"left\">-h</td><td align=\"left\">Show help for commandline syntax.</td></tr>"
        "<tr><td align=\"left\" colspan=\"2\">&nbsp;</td></tr>"
        "<tr><td align=\"left\" colspan=\"2\">Available options are:</td></tr>"
        "<tr><td align=\"left\">-s &lt;subjectid&gt;</td><td align=\"left\">Subject id for this session.</td></tr>"
        "<tr><td align=\"left\">-g &lt;groupid&gt;</td><td align=\"left\">Group id for this session.</td></tr>"
        "<tr><td align=\"left\">-p &lt;password&gt;</td><td align=\"left\">Password to decrypt an encrypted script file.</td></tr>"
        "<tr><td align=\"left\">-m monkey | human</td><td align=\"left\">The monkey option runs in automatated test mode.<br/>"
        "The human option (default) runs in interactive mode.</td></tr>"
        "</table>"));
    layout->addWidget(helpLabel, 0, 0);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(true);
    layout->addWidget(buttonBox, 1, 0);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(sizeHint());
}

int CommandLineHelpDialog::exec()
{
    // toPlainText() drops the table markup, so the non-interactive path gets readable words
    // instead of HTML.
    if (platform::dismissDialogIfNonInteractive(windowTitle(), helpLabel->toPlainText()))
        return QDialog::Rejected;
    return QDialog::exec();
}
