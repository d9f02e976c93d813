#pragma once

#include "runtime/stimuli/Stimulus.h"

#include <cstdint>

namespace vortelan {

class Expression;

// The base of the built-in system beep: a tone of a frequency (Hz) and a duration (ms).
class SystemBeepBase : public Stimulus
{
public:
    SystemBeepBase();
    ~SystemBeepBase() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void applyDefaults() override {}

    bool stage() override { return true; }
    bool erase() override { return true; }

    Expression* frequency = nullptr; // owned
    Expression* duration = nullptr;  // owned
};

// The system beep: each present sounds one tone beside the frames, which never wait for it.
class SystemBeep : public SystemBeepBase
{
public:
    SystemBeep();

    // Opens the audio output ahead of the first present.
    bool prepare() override;
    bool present() override;

    // The tone present sounds: the expressions evaluated now, a negative duration as 0. False, with
    // the system error posted, for a frequency outside 37 to 32767 Hz.
    bool toneParameters(std::uint32_t& frequencyHz, std::uint32_t& durationMs);
};

} // namespace vortelan
