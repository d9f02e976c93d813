#pragma once

// What the tests that run their cases again under a private Xvfb share (XvfbServer.h starts it).
#include "XvfbServer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <gtest/gtest.h>

// A child run that passed; one whose cases skipped skips the parent, with the child's reason.
inline void expectChildPassed(const ChildRun& run)
{
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ]"))) << run.output.toStdString();
}

// Runs the children that match filter under an Xvfb of two X screens, 1280x1024 and 800x600, once
// from each screen; VORTELAN_EXPECT_PRIMARY tells them the width of the screen they start from.
inline void expectChildrenPassedOnTwoScreens(const QString& filter)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for two screens: " << server.error().toStdString();
    expectChildPassed(runChildTests(server.display(), filter, {QStringLiteral("VORTELAN_EXPECT_PRIMARY=1280")}));
    expectChildPassed(runChildTests(server.display() + QStringLiteral(".1"), filter,
                                    {QStringLiteral("VORTELAN_EXPECT_PRIMARY=800")}));
}

// True when an OpenGL context can be made current on this display (Xvfb's GLX may be missing).
inline bool glAvailable()
{
    QOpenGLContext probe;
    QOffscreenSurface surface;
    surface.create();
    return probe.create() && probe.makeCurrent(&surface);
}
