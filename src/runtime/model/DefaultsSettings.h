#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/CommandKey.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vortelan {

class Expression;
class PropertyBag;
class VTFont;

// The script-wide defaults that the stimuli, the display and device input read. The defaults element
// (events/Defaults.h) is made of them and fills them from the script's <defaults>; the Script points
// at them (Script::defaultsSettings()) while it has that element, so that the folders below the events
// read them without knowing it.
struct DefaultsSettings
{
    // COM1 to COM256 have a baud rate each.
    static constexpr int comPortCount = 256;

    // The colours belong to owner, which reports what goes wrong with them.
    explicit DefaultsSettings(PropertyBag* owner);
    DefaultsSettings(const DefaultsSettings&) = delete;
    DefaultsSettings& operator=(const DefaultsSettings&) = delete;

    // /bidirectional, or when it is not given the machine's reading direction.
    bool isBidirectional() const;

    // Never null once the defaults element exists: each /fontstyle and /font replaces it by a fresh one.
    VTFont* font() const { return m_font; }
    CommandKey* quitCommand() const { return m_quitCommand.get(); }
    CommandKey* skipCommand() const { return m_skipCommand.get(); }

    ColorValue textColor;
    ColorValue textBackgroundColor;
    ColorValue screenColor;
    Expression* hPosition = nullptr;
    Expression* vPosition = nullptr;
    // Indexes of horizontalAlignmentNames (center) and verticalAlignmentNames (center).
    std::int32_t horizontalAlignment = 0;
    std::int32_t verticalAlignment = 1;
    // The percentage times 100.
    std::int32_t joystickThreshold = 5000;
    // /voicekeythreshold: the level in percent of full scale that a sample must reach to trigger the
    // voice key.
    double voiceKeyThreshold = 5.0;
    // -1 not set, 0 false, 1 true.
    std::int32_t bidirectional = -1;
    // /combaudrates: index n - 1 is COMn; 0: not given. The serial ports read it when they open.
    std::array<std::int32_t, comPortCount> comBaudRates{};

protected:
    // Owned by the defaults element, which makes and replaces it.
    VTFont* m_font = nullptr;
    std::unique_ptr<CommandKey> m_quitCommand;
    std::unique_ptr<CommandKey> m_skipCommand;
};

// Process-wide: the reset interval of selectors that have none of their own; -1 none. /resetinterval
// of the defaults sets it, and it keeps its value from one run to the next.
extern std::int32_t defaultResetInterval;

} // namespace vortelan
