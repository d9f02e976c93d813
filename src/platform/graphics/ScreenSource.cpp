/*
 * Lists the desktop's screens as plain records, taken from Qt on each call unless a fixed list has
 * been set. screens() is the one place where that choice is made, and indexOfWidget() searches its
 * result, so indexes always refer to the list in force. The fixed list and its flag are shared by
 * the whole process and guarded by one mutex.
 */
#include "platform/graphics/ScreenSource.h"

#include "platform/graphics/DevicePixels.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {
QMutex fixedMutex;
// Kept apart from the list, so that an empty fixed list still counts as set and means no screens.
bool fixedSet = false;
QVector<ScreenInfo> fixedScreens;
} // namespace

ScreenInfo ScreenSource::describe(QScreen* screen, bool primary)
{
    ScreenInfo info;
    if (!screen)
        return info;
    info.name = screen->name();
    info.model = screen->model();
    info.geometry = deviceGeometry(screen);
    info.depth = screen->depth();
    info.refreshRate = screen->refreshRate();
    info.physicalSize = screen->physicalSize();
    info.primary = primary;
    info.screen = screen;
    return info;
}

QVector<ScreenInfo> ScreenSource::screens()
{
    {
        QMutexLocker lock(&fixedMutex);
        if (fixedSet)
            return fixedScreens;
    }
    QVector<ScreenInfo> list;
    if (!qGuiApp)
        return list;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        list.append(describe(primary, true));
    for (QScreen* screen : QGuiApplication::screens()) {
        // The primary already stands at index 0; without this test it would be listed twice.
        if (screen != primary)
            list.append(describe(screen, false));
    }
    return list;
}

int ScreenSource::indexOfWidget(const QWidget* widget)
{
    if (!widget)
        return -1;
    const QWidget* top = widget->window();
    QScreen* screen = top->windowHandle() ? top->windowHandle()->screen() : top->screen();
    if (!screen)
        return -1;
    const QVector<ScreenInfo> list = screens();
    for (int i = 0; i < list.size(); ++i) {
        // `screen` is not null here, so entries without a QScreen never match.
        if (list[i].screen == screen)
            return i;
    }
    return -1;
}

QString ScreenSource::platformName()
{
    return qGuiApp ? QGuiApplication::platformName() : QString();
}

void ScreenSource::setFixedScreens(const QVector<ScreenInfo>& screens)
{
    QMutexLocker lock(&fixedMutex);
    fixedScreens = screens;
    // Overwrites the flags passed in, so a list that is not empty has exactly one primary.
    for (int i = 0; i < fixedScreens.size(); ++i)
        fixedScreens[i].primary = (i == 0);
    fixedSet = true;
}

void ScreenSource::clearFixedScreens()
{
    QMutexLocker lock(&fixedMutex);
    fixedScreens.clear();
    fixedSet = false;
}

bool ScreenSource::hasFixedScreens()
{
    QMutexLocker lock(&fixedMutex);
    return fixedSet;
}

} // namespace platform
