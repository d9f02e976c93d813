/*
 * Sets up Qt's colour dialog in the constructor; exec() later uses the window title given there to
 * name the dialog it dismisses.
 */
#include "workbench/VTColorDialog.h"

#include "platform/ui/MessageBox.h"

VTColorDialog::VTColorDialog(const QColor& initial, QWidget* parent, const QString& title)
    : QColorDialog(initial, parent)
{
    setWindowTitle(title);
    setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
}

int VTColorDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), QString()))
        return QDialog::Rejected;
    return QColorDialog::exec();
}
