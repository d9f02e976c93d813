// The private Xvfb helper of the platform tests, built into the end-to-end tests as well, so that
// they start their servers the same way.
#include "platform/graphics/XvfbServer.cpp"
