#pragma once

namespace vortelan {

class PropertyBag;

// The hidden default trial, block and expt of the current Script: every script has them, nobody wrote
// them, and inspection leaves their properties out.
bool isHiddenDefaultEvent(const PropertyBag* owner);

// When VTDIAGNOSTICS is in the environment (with any value, empty included): writes every
// script-visible property of the current Script with its current value to "<base name>_properties.txt"
// beside the script, tab-separated, one line per property in the order of the full names. The hidden
// default trial, block and expt are left out. Replaces an earlier dump.
void writePropertyDiagnostics();

} // namespace vortelan
