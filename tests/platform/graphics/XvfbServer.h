#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

// A private Xvfb for one test: it picks a free display number itself (-displayfd), so tests running
// in parallel never collide, and it is stopped (by its own process id) when the object goes.
class XvfbServer {
public:
    // Whether the server starts afresh each time its last client leaves, as Xvfb does by default
    // (xvfb-run's servers among them). A test's server stays as it is unless the test is about that.
    enum class Reset { Never, WhenLastClientLeaves };

    explicit XvfbServer(QStringList screenArguments, Reset reset = Reset::Never);
    // Xorg with its dummy video driver in place of Xvfb: one X screen whose outputs (DUMMY0 to DUMMY15)
    // xrandr turns on, places side by side or mirrored, and turns off, as a lab does with its monitors.
    // DUMMY0 alone is on at first, at 800x600. Its configuration and log go to a folder of its own.
    static std::unique_ptr<XvfbServer> xorgWithDummyOutputs();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False, with the reason in error(), when Xvfb is missing or did not come up within 10 s.
    bool start();
    QString display() const { return m_display; } // ":N"
    QString error() const { return m_error; }
    pid_t pid() const { return m_pid; }

private:
    QString m_program = QStringLiteral("Xvfb");
    QString m_folder; // removed with the server where set
    QStringList m_arguments;
    Reset m_reset = Reset::Never;
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};

// Runs this test executable again under the given display with the xcb platform, limited to the
// given filter (disabled tests included), and answers its exit code and output. Such child tests
// are named DISABLED_... so that ctest never runs them on their own; they check kXvfbChildVariable.
struct ChildRun {
    int exitCode = -1;
    QString output;
    bool skipped() const;
    QString skipReason() const;
};
ChildRun runChildTests(const QString& display, const QString& filter, const QStringList& extraEnvironment = {});

// The same under a private Xvfb started with the given screen arguments for the run. When no server
// comes up, the run counts as skipped, with the reason.
ChildRun runChildTestsUnderXvfb(const QStringList& screenArguments, const QString& filter);

constexpr const char* kXvfbChildVariable = "VORTELAN_XVFB_CHILD";

// True in such a child run.
inline bool inXvfbChild()
{
    return qEnvironmentVariableIsSet(kXvfbChildVariable);
}
