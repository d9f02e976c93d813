#pragma once

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/ElementTypeTable.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/VTRuntimeProxy.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Stands in for the runtime behind the proxy's script factory while it lives. Every run, build and
// element run is recorded; during each one the chosen messages go out through the proxy as the
// runtime's would (decorate, then notify), and the chosen answer comes back.
class FakeRuntime
{
public:
    struct Call
    {
        QString what; // "execute", "validate", "load" or "runElement"
        QString path;
        QString text;
        QString groupId;
        QString subjectId;
        QString runMode;
        QString finishPage;
        QString password;
        int elementType = -1;
        QString elementName;
    };

    QList<Call> calls;
    // Posted during every call, in order.
    QList<vortelan::DiagnosticMessage> messages;
    // Runs during every call after the messages went out; may change the answers.
    std::function<void(const Call&)> during;
    bool builds = true;    // what execute, validate and load answer
    int elementResult = 0; // what runElement answers
    int scriptsMade = 0;
    int scriptsDeleted = 0;

    FakeRuntime()
    {
        VTRuntimeProxy::setScriptFactory([this] { return std::make_unique<Script>(*this); });
    }
    ~FakeRuntime()
    {
        VTRuntimeProxy::instance()->deleteScript();
        VTRuntimeProxy::setScriptFactory({});
    }
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    static vortelan::DiagnosticMessage message(int type, const QString& text, const QString& elementType = QString(),
                                               const QString& elementName = QString(),
                                               const QString& attribute = QString())
    {
        return vortelan::DiagnosticMessage::create(type, text, typeIndex(elementType), elementName, attribute);
    }

    QStringList callNames() const
    {
        QStringList names;
        for (const Call& call : calls)
            names << call.what;
        return names;
    }

private:
    static int typeIndex(const QString& name);

    class Script : public VTRuntimeProxy::IRuntimeScript
    {
    public:
        explicit Script(FakeRuntime& runtime) : m_runtime(runtime) { ++m_runtime.scriptsMade; }
        ~Script() override { ++m_runtime.scriptsDeleted; }

        bool execute(const QString& path, const QString& text, const QString& groupId, const QString& subjectId,
                     const QString& runMode, const QString& finishPage, const QString& password) override
        {
            Call call{QStringLiteral("execute"), path, text, groupId, subjectId, runMode, finishPage, password, -1, {}};
            return answer(call) && m_runtime.builds;
        }
        bool validate(const QString& path, const QString& text, const QString& groupId, const QString& subjectId,
                      const QString& password) override
        {
            Call call{QStringLiteral("validate"), path, text, groupId, subjectId, {}, {}, password, -1, {}};
            return answer(call) && m_runtime.builds;
        }
        bool load(const QString& path, const QString& text, const QString& groupId, const QString& subjectId) override
        {
            Call call{QStringLiteral("load"), path, text, groupId, subjectId, {}, {}, {}, -1, {}};
            return answer(call) && m_runtime.builds;
        }
        int runElement(int elementType, const QString& name) override
        {
            Call call{QStringLiteral("runElement"), {}, {}, {}, {}, {}, {}, {}, elementType, name};
            answer(call);
            return m_runtime.elementResult;
        }

    private:
        bool answer(const Call& call)
        {
            m_runtime.calls << call;
            for (const vortelan::DiagnosticMessage& message : qAsConst(m_runtime.messages))
                VTRuntimeProxy::instance()->onNotify(RuntimeMessage(message));
            if (m_runtime.during)
                m_runtime.during(call);
            return true;
        }

        FakeRuntime& m_runtime;
    };
};

inline int FakeRuntime::typeIndex(const QString& name)
{
    return name.isEmpty() ? -1 : vortelan::findElementType(name);
}
