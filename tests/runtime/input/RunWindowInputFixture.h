#pragma once

// A Script with one 800 x 600 monitor, its run window and a device input reading it: the world of the
// device-input tests. The input is made but not initialised; each fixture decides.

#include "runtime/display/TestGraphics.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/display/RunWindow.h"

#include <gtest/gtest.h>

#include <memory>

class RunWindowInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        platform::RunThreadQueue::instance().clear();
        script = std::make_unique<vortelan::Script>();
        script->monitorsUsed = {0};
        display = std::make_unique<TestGraphics>();
        display->addScreen(800, 600, 60, 487, 274, 0, 0, true);
        window = new vortelan::RunWindow(0);
        ASSERT_TRUE(window->create());
        input = new vortelan::DeviceInput;
    }
    void TearDown() override
    {
        delete input;
        delete window;
        display.reset();
        script.reset();
        platform::RunThreadQueue::instance().clear();
    }

    std::unique_ptr<vortelan::Script> script;
    std::unique_ptr<TestGraphics> display;
    vortelan::RunWindow* window = nullptr;
    vortelan::DeviceInput* input = nullptr;
};
