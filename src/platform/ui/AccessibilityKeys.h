#pragma once

namespace platform {

// The keyboard's accessibility features, which change what keys do and can be switched on by
// holding or tapping keys: sticky keys, slow keys, bounce keys and the short-cuts that switch them
// on (the X keyboard extension's StickyKeys, SlowKeys, BounceKeys and AccessXKeys controls). A run
// turns them off so that a participant's key presses mean what they say, and puts them back after.
//
// Talks to the X server of the program's display over a connection of its own; on other platforms
// there is nothing to change. The saved state is process-wide.
class AccessibilityKeys
{
public:
    // Bits of enabledControls.
    enum Control : unsigned {
        StickyKeys = 1u << 0,
        SlowKeys = 1u << 1,
        BounceKeys = 1u << 2,
        AccessXKeys = 1u << 3,
        All = StickyKeys | SlowKeys | BounceKeys | AccessXKeys,
    };

    // Saves which of the features are on and turns them all off. False, changing nothing, without an
    // X server to ask; a second call before restore keeps the first saved state.
    static bool saveAndClear();
    // Puts back what saveAndClear saved; nothing when nothing is saved. Also runs when the process
    // exits normally with the features still off.
    static void restore();
    static bool isSaved();

    // Which features are on now (Control bits); -1 without an X server to ask.
    static int enabledControls();
    // Switches the given features on or off; false without an X server. For tests and tools.
    static bool setEnabledControls(unsigned controls, bool on);
};

} // namespace platform
