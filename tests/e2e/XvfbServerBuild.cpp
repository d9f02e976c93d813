// The private Xvfb helper of the platform tests, built into the end-to-end tests as well, so that
// every test starts its servers the same way.
#include "platform/graphics/XvfbServer.cpp"
