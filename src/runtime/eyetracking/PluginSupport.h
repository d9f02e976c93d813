#pragma once

// What the built-in plug-ins share. Inline, because a plug-in links none of our static libraries:
// each plug-in library carries its own copy.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#include <exception>

namespace vortelan {

// The plug-ins' calibration windows cover the first monitor, where the run windows show the script;
// the caller then shows the window full screen.
inline void placeOnFirstMonitor(QWidget* window)
{
    window->createWinId();
    QScreen* screen = QGuiApplication::screens().value(0);
    if (window->windowHandle() && screen)
        window->windowHandle()->setScreen(screen);
    if (screen)
        window->setGeometry(screen->geometry());
}

// The body of a library export (entry is its name): no exception crosses into the program, which
// may be built apart; one is logged and the call fails.
template <typename Body>
bool guardedEntry(const char* entry, Body body)
{
    try {
        return body();
    } catch (const std::exception& ex) {
        qWarning("%s: Caught std:exception ex.what()=%s", entry, ex.what());
    } catch (...) {
        qWarning("%s: Caught Unknown Exception", entry);
    }
    return false;
}

} // namespace vortelan
