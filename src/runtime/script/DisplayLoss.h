#pragma once

#include <QString>

namespace vortelan {

class Script;

// The display went away under a run of the script, which therefore can neither go on nor return: the
// run is aborted where it stands. The data files are closed, what was meant for the network goes to
// local copies (no transfer starts or goes on), and the log says why and how the run ended. Nothing
// of the display is touched. Called once, on the run thread, by the handler of the lost display.
void abortRunAfterDisplayLoss(Script& script, const QString& detail);

} // namespace vortelan
