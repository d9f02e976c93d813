#pragma once

#include "runtime/model/PropertyBag.h"

#include <QString>

namespace vortelan {

// The common shape of the built-in input and product objects: read-only properties under the
// object's own name, no functions, not elements.
class InputObjectBase : public PropertyBag
{
public:
    explicit InputObjectBase(QString objectName, int typeId);

    bool setProperty(const Property& property, const ExpressionValue& value) override;
    int callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result) override;
    const QString& name() const override { return m_name; }
    const QString& qualifiedName() const override { return m_name; }
    const QString& displayName() const override { return m_name; }
    const QString& typeName() const override { return m_name; }
    int typeId() const override { return m_typeId; }
    bool isImplicit() const override { return false; }
    bool isElement() const override { return false; }
    bool isNamed() const override { return false; }
    bool isStimulus() const override { return false; }
    bool isVisualStimulus() const override { return false; }

private:
    QString m_name;
    int m_typeId;
};

} // namespace vortelan
