#pragma once

// A script file built and its run prepared, as the trial benchmarks drive one: the Manager first (the
// elements tell it what the run needs while they are built), then the build, the human mode and the
// run's devices, with the run timer started. And the load those benchmarks measure under.
#include "platform/system/Clock.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/events/Trial.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

// Before the application object: no dialog of a run waits for an answer, and the one-run-at-a-time
// lock lies in a runtime folder of the program's own (in TMPDIR where that is set), where another run
// on this machine does not hold it; the folder goes when the program ends.
inline void prepareRunEnvironment(const char* program)
{
    qputenv("VORTELAN_NONINTERACTIVE", "1");
    const QByteArray temporary = qgetenv("TMPDIR");
    static QByteArray folder;
    folder = (temporary.startsWith('/') ? temporary : QByteArray("/tmp")) + "/" + program + "-XXXXXX";
    if (!mkdtemp(folder.data()))
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder.constData(), ignored);
    });
}

struct BenchRun
{
    std::unique_ptr<vortelan::Manager> manager;
    std::unique_ptr<vortelan::Script> script;
    vortelan::Trial* trial = nullptr;

    // False, with the reason on stderr after the program's name, when the script does not build, has
    // no such trial or its run cannot be prepared.
    bool start(const QString& path, const QString& trialName, const char* program)
    {
        if (!build(path, program))
            return false;
        trial = dynamic_cast<vortelan::Trial*>(script->trialMap.value(trialName));
        if (!trial) {
            std::fprintf(stderr, "%s: the script has no trial %s\n", program, qPrintable(trialName));
            return false;
        }
        return prepare(program);
    }

    // The Manager and the script built from the file; false, with the reason, when it does not build.
    bool build(const QString& path, const char* program)
    {
        manager = std::make_unique<vortelan::Manager>();
        manager->initialize();
        script = std::make_unique<vortelan::Script>();
        QString text;
        vortelan::readScriptFile(text, path, QString(), QString(), QString());
        script->createBuiltInElements();
        if (!script->build(path, path, text)) {
            std::fprintf(stderr, "%s: the script did not build\n", program);
            return false;
        }
        return true;
    }

    // The human mode, the run's devices and the run timer; false, with the reason, when the run
    // cannot be prepared.
    bool prepare(const char* program)
    {
        script->monkeyMode = vortelan::Script::RunModeHuman;
        if (!manager->prepare()) {
            std::fprintf(stderr, "%s: the run could not be prepared\n", program);
            return false;
        }
        script->runTimer->startReading = platform::clockTicks();
        return true;
    }
};

// Every core kept busy by a spinning thread while it lives.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            m_threads.emplace_back([this] {
                // The loops compete at normal priority even when the run thread has real-time priority
                // (threads inherit their maker's policy).
                sched_param normal{};
                pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    unsigned count() const { return unsigned(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The onset error of each frame (its stamp less its deadline, in ms) of the trials run while it is the
// frame-timing observer (vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &errors)).
struct FrameErrors
{
    std::vector<double> errorMs;
    // The trial of script ends at frame position endAt, where set, rather than wait for a response.
    vortelan::Script* script = nullptr;
    int endAt = 0;

    // The frames late by a period or more.
    int missed(double periodMs) const
    {
        return int(std::count_if(errorMs.begin(), errorMs.end(), [periodMs](double e) { return e >= periodMs; }));
    }

    static void onFrame(void* context, vortelan::Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
    {
        auto* errors = static_cast<FrameErrors*>(context);
        errors->errorMs.push_back(double(stampNs - deadlineNs) / 1e6);
        if (errors->endAt > 0 && position >= errors->endAt)
            errors->script->abortFlags.trialQuit = true;
    }
};
