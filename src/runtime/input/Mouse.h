#pragma once

#include "runtime/input/InputObjects.h"

#include <cstdint>

namespace vortelan {

// The script's mouse object: where the pointer was last recorded, in canvas pixels of its monitor.
class Mouse : public InputObjectBase
{
public:
    Mouse();

    bool getProperty(const Property& property, ExpressionValue& out) override;
    void registerProperties() override;

    // Written by the pointer and gaze bookkeeping of the collector.
    void setPosition(std::int32_t x, std::int32_t y, std::int32_t monitor);

    // -1 until a position is recorded; the monitor counted from 0.
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t monitor = -1;
};

} // namespace vortelan
