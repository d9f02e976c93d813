#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace vortelan::catalog {
struct ElementDescriptor;
}

// An entry of the script outline: an element definition or an attribute setting in one.
class LanguageNode
{
public:
    explicit LanguageNode(const QString& name) : m_name(name) {}
    virtual ~LanguageNode();
    virtual QString qualifiedName() const = 0;
    virtual bool isElement() const = 0;
    virtual bool isAttribute() const = 0;
    // As written in the script; empty for an element declared without a name.
    const QString& name() const { return m_name; }

protected:
    QString m_name;
};

class AttributeNode;

// One element definition: where its start tag's "<" is and where it ends.
class ElementNode : public LanguageNode
{
public:
    ElementNode(const QString& name, int type, int start);
    ~ElementNode() override;
    ElementNode(const ElementNode&) = delete;
    ElementNode& operator=(const ElementNode&) = delete;

    // "type.name", or the type alone for an element without a name.
    QString qualifiedName() const override;
    bool isElement() const override { return true; }
    bool isAttribute() const override { return false; }

    int type() const { return m_type; }
    // The type's catalog row; null for a type outside the catalog.
    const vortelan::catalog::ElementDescriptor* row() const { return m_row; }
    int start() const { return m_start; }
    int end() const { return m_end; }
    const QList<AttributeNode*>& attributes() const { return m_attributes; }
    // The setting of exactly this name (case-sensitive), or null.
    AttributeNode* findAttribute(const QString& name) const;

    // The outline's own bookkeeping (ScriptModel).
    void reassign(const QString& name, int type, int start);
    void setStart(int start);
    void setEnd(int end) { m_end = std::max(end, m_start); }
    // Moves the element and its settings with text inserted or removed before it.
    void shift(int delta);
    void markAttributesStale();
    void appendAttribute(AttributeNode* attribute) { m_attributes.append(attribute); }
    AttributeNode* takeAttributeAt(int index) { return m_attributes.takeAt(index); }

private:
    mutable QString m_qualifiedName;
    int m_type;
    const vortelan::catalog::ElementDescriptor* m_row;
    int m_start;
    int m_end;
    QList<AttributeNode*> m_attributes;
};

// One attribute setting inside an element: where its name begins.
class AttributeNode : public LanguageNode
{
public:
    AttributeNode(const QString& name, int position, ElementNode* owner)
        : LanguageNode(name), m_position(position), m_owner(owner)
    {
    }
    QString qualifiedName() const override { return m_name; }
    bool isElement() const override { return false; }
    bool isAttribute() const override { return true; }
    // Whether the setting is the attribute "file".
    virtual bool isFileAttribute() const;

    int position() const { return m_position; }
    ElementNode* owner() const { return m_owner; }
    // Set while the setting waits to be read again by a pass.
    bool isStale() const { return m_stale; }

    void setPosition(int position) { m_position = position; }
    void setStale(bool stale) { m_stale = stale; }

private:
    int m_position;
    ElementNode* m_owner;
    bool m_stale = false;
};
