#pragma once

// The runtime tests' name for the shared recorder of posted messages.
#include "support/MessageRecorder.h"

using CapturedMessages = testsupport::MessageRecorder;
