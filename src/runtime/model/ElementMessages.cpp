#include "runtime/base/DiagnosticMessage.h"

#include "runtime/model/Element.h"
#include "runtime/model/PropertyBag.h"

// The message makers that read an element live with the element model, so that base/ needs none of it.

namespace vortelan {

DiagnosticMessage DiagnosticMessage::forPropertyBag(int type, const QString& text, const PropertyBag* bag,
                                                    const QString& sourcePath, const QString& attributeName)
{
    if (!bag)
        return make(type, text, -1, QString(), attributeName, sourcePath);
    return make(type, text, bag->typeId(), bag->isNamed() ? bag->name() : QString(), attributeName, sourcePath);
}

DiagnosticMessage DiagnosticMessage::forElement(int type, const QString& text, Element* element,
                                                const QString& attributeName)
{
    if (!element)
        return forPropertyBag(type, text, nullptr, QString(), attributeName);
    return forPropertyBag(type, text, element, element->sourcePath, attributeName);
}

} // namespace vortelan
