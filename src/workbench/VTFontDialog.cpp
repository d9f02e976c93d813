/*
 * Adapts Qt's font dialog so that its sample line can be reached and coloured. The constructor
 * finds that line by the make-up of the group boxes, and updateSampleColor paints it in the colour
 * that fontColor reads from the selector. Without a selector, fontColor answers black and the
 * other colour methods do nothing.
 */
#include "workbench/VTFontDialog.h"

#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int kColorRole = Qt::UserRole + 1;

} // namespace

VTFontDialog::VTFontDialog(QWidget* parent) : QFontDialog(parent)
{
    setOption(QFontDialog::DontUseNativeDialog);
    // The effects box holds the two check boxes; the sample box holds the one line edit.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        if (box->findChildren<QCheckBox*>().size() == 2)
            continue;
        const QList<QLineEdit*> edits = box->findChildren<QLineEdit*>();
        if (edits.size() == 1)
            m_sample = edits.first();
    }
}

QColor VTFontDialog::fontColor() const
{
    if (!m_colorSelector || m_colorSelector->currentIndex() < 0)
        return QColor(Qt::black);
    return m_colorSelector->currentData(kColorRole).value<QColor>();
}

void VTFontDialog::setFontColor(const QColor& color)
{
    if (!m_colorSelector)
        return;
    // The first equal entry wins; a colour not in the list leaves the selection as it was. QColor
    // equality also compares the colour model, so an HSV colour does not match its RGB twin.
    for (int i = 0; i < m_colorSelector->count(); ++i) {
        if (m_colorSelector->itemData(i, kColorRole).value<QColor>() == color) {
            m_colorSelector->setCurrentIndex(i);
            return;
        }
    }
}

void VTFontDialog::updateSampleColor()
{
    if (!m_colorSelector || !m_sample)
        return;
    QPalette palette = m_sample->palette();
    palette.setBrush(QPalette::All, QPalette::Text, QBrush(fontColor(), Qt::SolidPattern));
    m_sample->setPalette(palette);
}

int VTFontDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), QString()))
        return QDialog::Rejected;
    return QFontDialog::exec();
}

void VTFontDialog::closeEvent(QCloseEvent* event)
{
    const QWindow* handle = windowHandle();
    // Taken before the base handler hides the dialog. The number is a zero-based index into the
    // current screen list, or -1 without a native window.
    screenNumber = handle && handle->screen() ? QGuiApplication::screens().indexOf(handle->screen()) : -1;
    QFontDialog::closeEvent(event);
}
