#pragma once

#include <QString>

namespace platform {

// Process-wide settings of every transfer; each transfer reads them when it starts.
struct NetOptions {
    // Certificate authorities that a server's certificate must chain to, replacing the system's
    // store. Only tests set it (to a loopback peer's self-signed certificate).
    QString caBundle;
    // A transfer ends when nothing arrives for this long (milliseconds); it also bounds setting up
    // a connection.
    int stallTimeoutMs = 120000;
};

NetOptions netOptions();
void setNetOptions(const NetOptions& options);

} // namespace platform
