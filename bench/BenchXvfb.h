#pragma once

// The X display of a benchmark that needs a real X server: the one VORTELAN_BENCH_DISPLAY names, else
// an Xvfb of its own. Build with XvfbServer.cpp (the bench_xvfb library).
#include "XvfbServer.h"

#include <QByteArray>

#include <cstdio>
#include <memory>

struct BenchXvfb
{
    std::unique_ptr<XvfbServer> server; // none when the caller named a display
    QByteArray display;                 // ":N"

    // Starts an Xvfb of one screen of the given geometry ("1280x1024x24") unless a display is named,
    // and points DISPLAY and the xcb platform at it for the application object still to come. False,
    // with the reason on stderr after the program's name, when no Xvfb comes up.
    bool start(const char* screen, const char* program)
    {
        display = qgetenv("VORTELAN_BENCH_DISPLAY");
        if (display.isEmpty()) {
            server = std::make_unique<XvfbServer>(
                QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QString::fromLatin1(screen)});
            if (!server->start()) {
                std::fprintf(stderr, "%s: no Xvfb: %s\n", program, qPrintable(server->error()));
                return false;
            }
            display = server->display().toLocal8Bit();
        }
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
};
