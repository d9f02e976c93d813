/*
 * Sets the starting colours of the script-wide defaults and settles the reading direction.
 */
#include "runtime/model/DefaultsSettings.h"

#include "runtime/model/Computer.h"

namespace vortelan {

std::int32_t defaultResetInterval = -1;

DefaultsSettings::DefaultsSettings(PropertyBag* owner)
    : textColor(owner, 0xFF000000u), textBackgroundColor(owner, 0xFFFFFFFFu), screenColor(owner, 0xFFFFFFFFu)
{
}

bool DefaultsSettings::isBidirectional() const
{
    // An explicit 0 also decides here; only -1 falls through to the machine's direction.
    if (bidirectional >= 0)
        return bidirectional == 1;
    return Computer::instance()->isRightToLeft;
}

} // namespace vortelan
