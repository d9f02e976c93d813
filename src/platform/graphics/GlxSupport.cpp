/*
 * Reads the GLX extension names and, through GLX_OML_sync_control, a drawable's sync counters: ust
 * (a time), msc (vertical blanks) and sbc (swaps). All the queries work on the calling thread's
 * current GLX display and report failure when there is none. ustToTicks then brings a ust to the
 * program's clock.
 */
#include "platform/graphics/GlxSupport.h"

#include "platform/system/Clock.h"

#include <QList>

#include <GL/glx.h>
#include <GL/glxext.h>

namespace platform {

GlxCapabilities GlxCapabilities::fromExtensionString(const QByteArray& extensions)
{
    GlxCapabilities caps;
    // Whole names are compared, as a plain text search would also match a longer name that
    // contains the one sought.
    const QList<QByteArray> names = extensions.simplified().split(' ');
    for (const QByteArray& name : names) {
        if (name == "GLX_OML_sync_control")
            caps.omlSyncControl = true;
        else if (name == "GLX_EXT_swap_control" || name == "GLX_MESA_swap_control" || name == "GLX_SGI_swap_control")
            caps.swapControl = true;
    }
    return caps;
}

QByteArray currentGlxExtensions()
{
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (!display || !context)
        return {};
    int screen = 0;
    if (glXQueryContext(display, context, GLX_SCREEN, &screen) != Success)
        screen = DefaultScreen(display);
    const char* text = glXQueryExtensionsString(display, screen);
    return text ? QByteArray(text) : QByteArray();
}

namespace {

PFNGLXGETSYNCVALUESOMLPROC getSyncValues()
{
    // Looked up once and kept. GLX may return a pointer even for a function the driver does not
    // support, so the extension list has to be checked as well.
    static const auto proc = reinterpret_cast<PFNGLXGETSYNCVALUESOMLPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXGetSyncValuesOML")));
    return proc;
}

PFNGLXWAITFORMSCOMLPROC waitForMsc()
{
    static const auto proc = reinterpret_cast<PFNGLXWAITFORMSCOMLPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXWaitForMscOML")));
    return proc;
}

} // namespace

bool glxSyncValues(std::int64_t* ust, std::int64_t* msc, std::int64_t* sbc)
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const auto proc = getSyncValues();
    if (!display || !drawable || !proc)
        return false;
    int64_t u = 0, m = 0, s = 0;
    if (!proc(display, drawable, &u, &m, &s))
        return false;
    if (ust) *ust = u;
    if (msc) *msc = m;
    if (sbc) *sbc = s;
    return true;
}

bool glxWaitForMsc(std::int64_t targetMsc, std::int64_t* ust, std::int64_t* msc)
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const auto proc = waitForMsc();
    if (!display || !drawable || !proc)
        return false;
    int64_t u = 0, m = 0, s = 0;
    // With divisor and remainder 0 this blocks until the counter reaches targetMsc, and returns at
    // once if it already has.
    if (!proc(display, drawable, targetMsc, 0, 0, &u, &m, &s))
        return false;
    if (ust) *ust = u;
    if (msc) *msc = m;
    return true;
}

// Takes the window explicitly because a QOpenGLWidget's context is not current on the top-level
// window, whose swaps are the ones that count.
bool glxWindowSyncValues(unsigned long window, std::int64_t* ust, std::int64_t* msc)
{
    Display* display = glXGetCurrentDisplay();
    const auto proc = getSyncValues();
    if (!display || !window || !proc)
        return false;
    int64_t u = 0, m = 0, s = 0;
    if (!proc(display, static_cast<GLXDrawable>(window), &u, &m, &s))
        return false;
    if (ust) *ust = u;
    if (msc) *msc = m;
    return true;
}

std::int64_t ustToTicks(std::int64_t ust, std::int64_t nowTicks)
{
    // Takes ust as microseconds; the integer division needs a clock frequency that is a whole
    // number of MHz. At 10 MHz, ust 5,000,000 gives 50,000,000 ticks, accepted while nowTicks is
    // from there up to 51,000,000. A ust that is zero, ahead of now or older than 100 ms, as from
    // a clock with another starting point, gives nowTicks.
    const std::int64_t ticks = ust * (kClockFrequency / 1'000'000);
    const std::int64_t limit = kClockFrequency / 10; // 100 ms
    if (ust > 0 && ticks <= nowTicks && nowTicks - ticks <= limit)
        return ticks;
    return nowTicks;
}

} // namespace platform
