#pragma once

// Another X client's view of the keyboard: whether it can grab it now. Kept apart from the tests,
// whose Qt names the X headers' macros would clash with.
enum class GrabProbe { Free, HeldByAnother, Failed, NoDisplay };
GrabProbe tryGrabKeyboardElsewhere();
