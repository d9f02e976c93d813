#include "runtime/display/ButtonCommand.h"

namespace vortelan {

QString ButtonCommand::key() const
{
    // One substitution pass: place markers inside the label ("%2") are kept as written.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(label, QString::number(message), QString::number(wParam), QString::number(lParam));
}

} // namespace vortelan
