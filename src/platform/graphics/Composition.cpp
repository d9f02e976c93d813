/*
 * Finds the compositor by asking the X server who owns the selection, anew on each call, so the
 * answer follows a compositing manager that starts or quits meanwhile.
 */
#include "platform/graphics/Composition.h"

#include <QByteArray>
#include <QX11Info>

#include <X11/Xlib.h>

namespace platform {

bool hasCompositingManager()
{
    if (!QX11Info::isPlatformX11())
        return false;
    Display* display = QX11Info::display();
    if (!display)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(QX11Info::appScreen());
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

} // namespace platform
