/*
 * Registers the message type once per process, through a function-local static.
 */
#include "workbench/RuntimeMessage.h"

void RuntimeMessage::registerMetaType()
{
    static const int id = qRegisterMetaType<RuntimeMessage>("RuntimeMessage");
    Q_UNUSED(id)
}
