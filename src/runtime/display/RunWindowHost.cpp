/*
 * Keeps a list of run window hosts that it does not own and looks them up by monitor index; of two
 * hosts for one monitor, the one registered earlier is found.
 */
#include "runtime/display/RunWindowHost.h"

#include <QList>

namespace vortelan {

namespace {

// Run thread only, like the run windows themselves.
QList<IRunWindowHost*>& hosts()
{
    static QList<IRunWindowHost*> list;
    return list;
}

} // namespace

IRunWindowHost::~IRunWindowHost()
{
    // A host destroyed while still registered would otherwise leave a dangling pointer in the
    // list.
    hosts().removeAll(this);
}

void registerRunWindowHost(IRunWindowHost* host)
{
    if (host && !hosts().contains(host))
        hosts().append(host);
}

void unregisterRunWindowHost(IRunWindowHost* host)
{
    hosts().removeAll(host);
}

IRunWindowHost* findRunWindowHost(int monitor)
{
    for (IRunWindowHost* host : qAsConst(hosts())) {
        if (host->monitorIndex() == monitor)
            return host;
    }
    return nullptr;
}

} // namespace vortelan
