#pragma once

// A script file built and its run prepared, as the trial benchmarks drive one: the Manager first (the
// elements tell it what the run needs while they are built), then the build, the human mode and the
// run's devices, with the run timer started.
#include "platform/system/Clock.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/events/Trial.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"

#include <cstdio>
#include <memory>

struct BenchRun
{
    std::unique_ptr<vortelan::Manager> manager;
    std::unique_ptr<vortelan::Script> script;
    vortelan::Trial* trial = nullptr;

    // False, with the reason on stderr after the program's name, when the script does not build, has
    // no such trial or its run cannot be prepared.
    bool start(const QString& path, const QString& trialName, const char* program)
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
        trial = dynamic_cast<vortelan::Trial*>(script->trialMap.value(trialName));
        if (!trial) {
            std::fprintf(stderr, "%s: the script has no trial %s\n", program, qPrintable(trialName));
            return false;
        }
        script->monkeyMode = vortelan::Script::RunModeHuman;
        if (!manager->prepare()) {
            std::fprintf(stderr, "%s: the run could not be prepared\n", program);
            return false;
        }
        script->runTimer->startReading = platform::clockTicks();
        return true;
    }
};
