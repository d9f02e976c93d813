#include "runtime/input/ResponseRecord.h"

#include "platform/system/Clock.h"

namespace vortelan {

bool isPointerDownCode(std::int32_t code)
{
    switch (code) {
    case PointerCode::LButtonDown:
    case PointerCode::MButtonDown:
    case PointerCode::RButtonDown:
    case PointerCode::XButton1Down:
    case PointerCode::XButton2Down:
    case PointerCode::XButtonNDown:
        return true;
    default:
        return false;
    }
}

std::int64_t elapsedWholeMs(std::int64_t startTicks, std::int64_t nowTicks)
{
    // Integer arithmetic on purpose: a double would round 1.9999 ms of ticks differently on the way.
    return (nowTicks - startTicks) * 1000 / platform::clockFrequency();
}

} // namespace vortelan
