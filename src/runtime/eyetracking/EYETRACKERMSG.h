#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vortelan {

// One gaze record. Eye-tracker plug-ins are built apart from the runtime and hand these records over
// as raw memory, so the layout (176 bytes, little-endian, natural alignment, the offsets asserted
// below) is a binary contract: never reorder, resize or insert a field. Times are microseconds on the
// tracker's clock; positions are pixels of the tracker's display.
struct EYETRACKERMSG
{
    // bit 0: carries a gaze sample; bit 1: carries fixation data; bit 2 (trackerLost): the plug-in lost
    // its tracker and sends nothing more (the rest of the record means nothing)
    std::int32_t flags = 0;
    std::int32_t monitor = 0;
    std::int64_t timestamp = 0;
    std::int32_t marker = 0;
    std::int32_t padding1 = 0;
    double leftX = 0.0;
    double leftY = 0.0;
    double rightX = 0.0;
    double rightY = 0.0;
    double gazeX = 0.0;
    double gazeY = 0.0;
    float leftPupilWidth = 0.0f;
    float leftPupilHeight = 0.0f;
    float rightPupilWidth = 0.0f;
    float rightPupilHeight = 0.0f;
    // 0 best, 4 eye not found. An empty record has 4 for both eyes.
    std::int32_t leftValidity = 4;
    std::int32_t rightValidity = 4;
    double leftFixationX = 0.0;
    double leftFixationY = 0.0;
    double rightFixationX = 0.0;
    double rightFixationY = 0.0;
    double fixationX = 0.0;
    double fixationY = 0.0;
    std::int64_t leftFixationStart = 0;
    std::int64_t rightFixationStart = 0;
    std::int64_t fixationStart = 0;
    bool leftHasFixation = false;
    bool rightHasFixation = false;
    bool hasFixation = false;
    bool valid = false;
    std::int32_t padding2 = 0;
};

// The flags bit of a record that says the tracker is gone: the run ends at it, failed.
constexpr std::int32_t trackerLost = 4;

static_assert(sizeof(EYETRACKERMSG) == 176, "gaze records cross the plug-in boundary as 176 bytes");
static_assert(std::is_standard_layout<EYETRACKERMSG>::value && std::is_trivially_copyable<EYETRACKERMSG>::value,
              "gaze records are copied as raw memory");
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8, "gaze record field sizes");
static_assert(offsetof(EYETRACKERMSG, monitor) == 4 && offsetof(EYETRACKERMSG, timestamp) == 8
                  && offsetof(EYETRACKERMSG, marker) == 16 && offsetof(EYETRACKERMSG, leftX) == 24
                  && offsetof(EYETRACKERMSG, gazeY) == 64 && offsetof(EYETRACKERMSG, leftPupilWidth) == 72
                  && offsetof(EYETRACKERMSG, rightPupilHeight) == 84 && offsetof(EYETRACKERMSG, leftValidity) == 88
                  && offsetof(EYETRACKERMSG, rightValidity) == 92 && offsetof(EYETRACKERMSG, leftFixationX) == 96
                  && offsetof(EYETRACKERMSG, fixationY) == 136 && offsetof(EYETRACKERMSG, leftFixationStart) == 144
                  && offsetof(EYETRACKERMSG, fixationStart) == 160 && offsetof(EYETRACKERMSG, leftHasFixation) == 168
                  && offsetof(EYETRACKERMSG, valid) == 171,
              "gaze record offsets are fixed by the plug-in interface");

} // namespace vortelan
