// The private Xvfb helper of the platform tests, built into this test executable as well, so that
// both start their servers the same way.
#include "platform/graphics/XvfbServer.cpp"
