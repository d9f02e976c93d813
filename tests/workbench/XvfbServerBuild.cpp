// The private Xvfb helper of the platform tests, built into this test executable as well, so that
// the dock tests start their server the same way.
#include "platform/graphics/XvfbServer.cpp"
