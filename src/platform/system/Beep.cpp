/*
 * Counts each notice before trying to sound it, so the count also rises without a QApplication.
 */
#include "platform/system/Beep.h"

#include <QApplication>

#include <atomic>

namespace platform {

namespace {
std::atomic<int> s_beeps{0};
} // namespace

void beep()
{
    ++s_beeps;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

int beepCount()
{
    return s_beeps.load();
}

} // namespace platform
