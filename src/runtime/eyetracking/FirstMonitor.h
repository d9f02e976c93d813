#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vortelan {

// The plug-ins' calibration windows cover the first monitor, where the run windows show the script;
// the caller then shows the window full screen. Inline, because each plug-in library carries its own copy.
inline void placeOnFirstMonitor(QWidget* window)
{
    window->createWinId();
    QScreen* screen = QGuiApplication::screens().value(0);
    if (window->windowHandle() && screen)
        window->windowHandle()->setScreen(screen);
    if (screen)
        window->setGeometry(screen->geometry());
}

} // namespace vortelan
