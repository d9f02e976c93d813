#pragma once

#include <QMetaType>
#include <QString>

namespace vortelan {

class Element;
class PropertyBag;
struct DiagnosticMessageData;

// Every report of the runtime, whatever its weight, travels as this value. It is a handle to shared,
// reference-counted data, so messages are cheap to copy between the runtime, the log and the host;
// the count is atomic because the eye-tracker host makes messages on its own threads.
class DiagnosticMessage
{
public:
    // The numbers are stored by the workbench and compared by the log; keep them.
    enum Type {
        Text = 0,
        ScriptBold = 1,
        ScriptError = 2,
        ScriptWarning = 3,
        Message = 4,
        ExecutionError = 5,
        Debug = 6,
        Data = 7,
        DebugTrace = 8,
    };
    static constexpr int typeCount = 9;

    // A Text message with no element and an empty script path; the current script is not consulted.
    DiagnosticMessage();
    DiagnosticMessage(const DiagnosticMessage& other);
    DiagnosticMessage(DiagnosticMessage&& other) noexcept;
    DiagnosticMessage& operator=(const DiagnosticMessage& other);
    DiagnosticMessage& operator=(DiagnosticMessage&& other) noexcept;
    ~DiagnosticMessage();

    static DiagnosticMessage create(int type, const QString& text, int elementType = -1,
                                    const QString& elementName = QString(),
                                    const QString& attributeName = QString());
    // The two makers that read an element are defined with the element model (model/ElementMessages.cpp).
    static DiagnosticMessage forElement(int type, const QString& text, Element* element,
                                        const QString& attributeName = QString());
    // The part of forElement that needs no element: the bag's type and (when named) name, and the
    // source path the element was defined in (empty: the current script's).
    static DiagnosticMessage forPropertyBag(int type, const QString& text, const PropertyBag* bag,
                                            const QString& sourcePath,
                                            const QString& attributeName = QString());
    static DiagnosticMessage executionError(const QString& text, const QString& elementName = QString(),
                                            const QString& attributeName = QString());
    // A handle without data; copying and releasing it do nothing.
    static DiagnosticMessage null();

    bool isNull() const { return d == nullptr; }

    int type() const;
    QString typeName() const;
    static QString typeName(int type);
    const QString& text() const;
    int elementType() const;
    const QString& elementName() const;
    const QString& attributeName() const;
    const QString& scriptPath() const;
    QString elementTypeName() const;
    QString scriptFileName() const;
    QString elementDisplayName() const;

    // Copy-on-write: gives this handle its own record when the data is shared.
    void detach();
    void setType(int type);

    // Equal when script path (exactly), element type, attribute name and text (both without case)
    // agree; type and element name take no part.
    friend bool operator!=(const DiagnosticMessage& a, const DiagnosticMessage& b);
    friend bool operator==(const DiagnosticMessage& a, const DiagnosticMessage& b) { return !(a != b); }

private:
    explicit DiagnosticMessage(DiagnosticMessageData* data) : d(data) {}
    static DiagnosticMessage make(int type, const QString& text, int elementType, const QString& elementName,
                                  const QString& attributeName, const QString& scriptPath);

    DiagnosticMessageData* d;
};

} // namespace vortelan

Q_DECLARE_METATYPE(vortelan::DiagnosticMessage)
