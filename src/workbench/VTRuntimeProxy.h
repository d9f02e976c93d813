#pragma once

#include "workbench/RuntimeMessage.h"

#include <QObject>

namespace vortelan {
class RunWindow;
class Script;
} // namespace vortelan

// The workbench's side of the runtime: it receives the runtime's messages on the GUI thread and hands
// them on to the message list, the output pane and the editor through notify.
class VTRuntimeProxy : public QObject
{
    Q_OBJECT

public:
    explicit VTRuntimeProxy(QObject* parent = nullptr);
    ~VTRuntimeProxy() override;

    // The proxy the runtime's callbacks reach; null when none exists.
    static VTRuntimeProxy* instance();

public slots:
    void onNotify(const RuntimeMessage& message);
    void onDebug(vortelan::RunWindow* runWindow, vortelan::Script* script);

signals:
    void notify(const RuntimeMessage& message);
};
