#pragma once

#include <QString>
#include <QtGlobal>

namespace vortelan {

// One button of the on-screen response keyboard: the label it shows and the window message it posts when
// pressed. The strip finds the button of a command again by key() when it is laid out for a new set of keys.
struct ButtonCommand
{
    QString label;
    qint32 message = 0; // 1134 for the strip's key commands
    quint64 wParam = 0; // the key's scan code
    qint64 lParam = 0;

    // "label_message_wParam_lParam"; commands with the same four values share a key.
    QString key() const;
};

} // namespace vortelan
