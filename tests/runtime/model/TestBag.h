/*
 * Gives the tests a PropertyBag that answers questions about its name and type from fields set at
 * construction. Registration and lookup can be tried on it, but reading or setting a property
 * always fails, and problems go to two public lists.
 */
#pragma once

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/PropertyBag.h"

#include <QStringList>

// A small script-visible object for the tests: a type, an optional name, and a record of the
// problems reported on it.
class TestBag : public vortelan::PropertyBag
{
public:
    // The type id indexes elementTypeNames unchecked, so it must be a valid one. Without a name
    // the type name stands in, which requires m_typeName to be declared before m_name.
    TestBag(int typeId, const QString& name = QString())
        : m_typeId(typeId), m_typeName(QString::fromLatin1(vortelan::elementTypeNames[typeId])),
          m_name(name.isEmpty() ? m_typeName : name), m_named(!name.isEmpty())
    {
    }

    bool getProperty(const vortelan::Property&, vortelan::ExpressionValue&) override { return false; }
    bool setProperty(const vortelan::Property&, const vortelan::ExpressionValue&) override { return false; }
    const QString& name() const override { return m_name; }
    // No type is put in front: a trial named "t1" answers "t1" here too.
    const QString& qualifiedName() const override { return m_name; }
    const QString& displayName() const override { return m_name; }
    const QString& typeName() const override { return m_typeName; }
    int typeId() const override { return m_typeId; }
    bool isNamed() const override { return m_named; }
    void registerProperties() override {}
    void scriptError(const QString& text) override { errors << text; }
    void scriptWarning(const QString& text) override { warnings << text; }

    QStringList errors;
    QStringList warnings;

private:
    int m_typeId;
    QString m_typeName;
    QString m_name;
    bool m_named;
};
