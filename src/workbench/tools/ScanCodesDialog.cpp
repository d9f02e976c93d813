/*
 * Shows the scan code and the name of the key pressed last, in two large labels. The constructor
 * arranges focus so that key presses arrive at the dialog itself, and keyPressEvent() turns each
 * one into the two texts.
 */
#include "workbench/tools/ScanCodesDialog.h"

#include "platform/input/KeyEvents.h"
#include "platform/ui/MessageBox.h"
#include "runtime/model/KeyNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// Equal stretches on both sides share the spare width. The row has no parent yet: the caller must
// add it to a layout, which then owns it.
QHBoxLayout* centred(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

ScanCodesDialog::ScanCodesDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ScanCodesDialog"));
    setWindowTitle(tr("Keyboard Scancodes"));
    resize(262, 292);
    // The dialog must be able to hold the keyboard focus itself, as no child widget handles the
    // keys for it.
    setFocusPolicy(Qt::WheelFocus);

    auto* grid = new QGridLayout(this);
    int left = 0, right = 0;
    grid->getContentsMargins(&left, nullptr, &right, nullptr);
    grid->setContentsMargins(left, 29, right, 29);

    grid->addLayout(centred(new QLabel(tr("Press a key to display its scan code."), this)), 0, 0);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);

    m_scanCodeLabel = new QLabel(this);
    m_scanCodeLabel->setObjectName(QStringLiteral("scanCodeLabel"));
    m_scanCodeLabel->setMinimumSize(111, 70);
    QFont codeFont = m_scanCodeLabel->font();
    codeFont.setPointSize(24);
    m_scanCodeLabel->setFont(codeFont);
    m_scanCodeLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_scanCodeLabel->setAlignment(Qt::AlignCenter);
    grid->addLayout(centred(m_scanCodeLabel), 2, 0);

    m_keyNameLabel = new QLabel(this);
    m_keyNameLabel->setObjectName(QStringLiteral("keyNameLabel"));
    m_keyNameLabel->setMinimumSize(111, 26);
    QFont nameFont = m_keyNameLabel->font();
    nameFont.setPointSize(20);
    nameFont.setBold(true);
    m_keyNameLabel->setFont(nameFont);
    m_keyNameLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Plain text keeps a key name with a character such as "<" from being read as markup.
    m_keyNameLabel->setTextFormat(Qt::PlainText);
    m_keyNameLabel->setAlignment(Qt::AlignCenter);
    grid->addLayout(centred(m_keyNameLabel), 3, 0);

    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setMinimumSize(75, 23);
    // With the focus on this button, Space would press it instead of being shown.
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    grid->addLayout(centred(close), 5, 0);

    // The layout's own size replaces the one given to resize() above.
    setFixedSize(sizeHint());
}

int ScanCodesDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), tr("Press a key to display its scan code.")))
        return QDialog::Rejected;
    return QDialog::exec();
}

void ScanCodesDialog::keyPressEvent(QKeyEvent* event)
{
    // The runtime's own number of the key (extended keys + 128: the arrows are 200, 203, 205 and
    // 208, the keypad's keys with the same low byte keep 72, 75, 77 and 80).
    const int code = platform::scanCodeOfKey(*event);
    m_scanCodeLabel->setText(QString::number(code));
    // A code of 0 or less has no name, so the label is emptied rather than left with the previous
    // key's name.
    m_keyNameLabel->setText(code > 0 ? vortelan::keyNameFromScanCode(unsigned(code)) : QString());
    // QDialog's handler is not called: it would reject the dialog on Escape.
    event->accept();
}
