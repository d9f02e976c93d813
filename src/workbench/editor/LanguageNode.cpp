/*
 * Keeps the outline's nodes consistent as the script text changes. An element owns its attributes
 * and deletes them, and it moves them along when text before it grows or shrinks. Its end never
 * lies before its start after a change of either, and its qualified name is built on demand and
 * cached until the element is reassigned.
 */
#include "workbench/editor/LanguageNode.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"

namespace {
const vortelan::catalog::ElementDescriptor* rowOf(int type)
{
    return type >= 0 && type < vortelan::catalog::elementDescriptorCount ? &vortelan::catalog::elementDescriptor(type)
                                                                          : nullptr;
}
} // namespace

LanguageNode::~LanguageNode() = default;

ElementNode::ElementNode(const QString& name, int type, int start)
    : LanguageNode(name), m_type(type), m_row(rowOf(type)), m_start(start), m_end(start)
{
}

ElementNode::~ElementNode()
{
    qDeleteAll(m_attributes);
}

QString ElementNode::qualifiedName() const
{
    // An empty cache means not built yet, so a change of name or type must clear it, as reassign()
    // does.
    if (m_qualifiedName.isEmpty()) {
        const QString type = m_type >= 0 && m_type < vortelan::elementTypeNameCount
                                 ? QString::fromLatin1(vortelan::elementTypeNames[m_type])
                                 : QString();
        m_qualifiedName = m_name.isEmpty() ? type : QStringLiteral("%1.%2").arg(type, m_name);
    }
    return m_qualifiedName;
}

AttributeNode* ElementNode::findAttribute(const QString& name) const
{
    for (AttributeNode* attribute : m_attributes) {
        if (attribute->name() == name)
            return attribute;
    }
    return nullptr;
}

void ElementNode::reassign(const QString& name, int type, int start)
{
    m_name = name;
    m_type = type;
    m_row = rowOf(type);
    setStart(start);
    m_qualifiedName.clear();
    markAttributesStale();
}

void ElementNode::setStart(int start)
{
    // The end is only ever raised: for an element at 10 to 50, a start of 60 gives 60 to 60, while
    // a start of 20 leaves the end at 50.
    m_start = start;
    m_end = std::max(m_end, start);
}

void ElementNode::shift(int delta)
{
    m_start += delta;
    m_end += delta;
    for (AttributeNode* attribute : m_attributes)
        attribute->setPosition(attribute->position() + delta);
}

void ElementNode::markAttributesStale()
{
    for (AttributeNode* attribute : m_attributes)
        attribute->setStale(true);
}

bool AttributeNode::isFileAttribute() const
{
    // With an owner the name is looked up for that element's type; without one, among all
    // attribute keywords.
    const int id = m_owner ? vortelan::findAttributeId(m_owner->type(), m_name)
                           : vortelan::catalog::attributeKeywordIndex(m_name);
    return id == vortelan::AttributeId::file;
}
