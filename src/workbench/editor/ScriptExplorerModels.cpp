/*
 * Turns a script's elements and their attributes into rows for a tree view, either as a flat list
 * of elements or grouped by type, and orders those rows through a sorting proxy. The base model
 * handles resets and attribute rows, and reaches a concrete model's rows only through the virtual
 * elementIndex(), addElement() and clear(). Changes come in pairs around the edit of the
 * underlying data: the "about to" slot announces the row, the later slot ends the announcement.
 * Inside a reset no row signals go out, and the count of open resets decides which case applies.
 * The models keep plain pointers to the nodes and read through them, so a node must outlive its
 * row.
 */
#include "workbench/editor/ScriptExplorerModels.h"

#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/LanguageNode.h"

#include <QBrush>
#include <QPixmap>

namespace {

// Valid only for pointers that were LanguageNode* when they became void*. Casting back from void*
// does no base-class adjustment, so both directions have to name the same type.
LanguageNode* asNode(void* pointer)
{
    return static_cast<LanguageNode*>(pointer);
}

// The parameter type does the work: an ElementNode* or AttributeNode* converts to LanguageNode*
// here, before it loses its type. Passing a derived pointer straight to createIndex() would skip
// that step and break asNode().
void* pointerOf(LanguageNode* node)
{
    return node;
}

// Loaded once, on first use (a pixmap needs the application).
const QPixmap& iconFor(const LanguageNode* node)
{
    static const QPixmap category(QStringLiteral(":/images/category.png"));
    static const QPixmap attribute(QStringLiteral(":/images/attribute.png"));
    static const QPixmap element(QStringLiteral(":/images/element.png"));
    static const QPixmap none;
    // A row without a node is a type-group row, so it gets the category picture.
    if (!node)
        return category;
    if (node->isAttribute())
        return attribute;
    if (node->isElement())
        return element;
    return none;
}

bool isSingleInstance(const ElementNode* element)
{
    return vortelan::catalog::isSingleInstanceElement(element->type());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Base model

ScriptExplorerBaseModel::ScriptExplorerBaseModel(QObject* parent) : QAbstractItemModel(parent) {}

LanguageNode* ScriptExplorerBaseModel::nodeAt(const QModelIndex& index)
{
    // Asks through data() instead of internalPointer(), because a proxy's index carries the
    // proxy's own internal pointer. The role is forwarded to the source model and gives the node
    // in both cases.
    return index.isValid() ? asNode(index.data(NodeRole).value<void*>()) : nullptr;
}

int ScriptExplorerBaseModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ScriptExplorerBaseModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

bool ScriptExplorerBaseModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

Qt::ItemFlags ScriptExplorerBaseModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QModelIndex ScriptExplorerBaseModel::elementIndex(ElementNode*) const
{
    // With this default the attribute and update slots find no row and emit nothing, so a model
    // has to override it to get row signals.
    return QModelIndex();
}

// Resets nest, and only the outermost one reaches the views. In a refresh the count goes 0 to 1 in
// aboutToRefresh(), 1 to 2 and back to 1 in resetTo(), then to 0 in refreshed(), which gives one
// beginResetModel() and one endResetModel().
void ScriptExplorerBaseModel::openReset()
{
    if (m_openResets++ == 0)
        beginResetModel();
}

void ScriptExplorerBaseModel::closeReset()
{
    // A close without an open is ignored. This happens when refreshed() arrives without
    // aboutToRefresh(): resetTo() has already taken the count from 0 to 1 and back, and the count
    // must not go negative.
    if (m_openResets == 0)
        return;
    if (--m_openResets == 0)
        endResetModel();
}

void ScriptExplorerBaseModel::beginInitialize()
{
    // A pass that began and never completed: its reset ends before the new one begins.
    if (m_initializing) {
        m_initializing = false;
        closeReset();
    }
    m_initializing = true;
    // The reset opens before clear(), which drops rows without announcing them.
    openReset();
    clear();
}

void ScriptExplorerBaseModel::finishInitialize()
{
    // A completion that arrives after aboutToRefresh() has already ended the pass stops here,
    // otherwise it would close the reset that the refresh holds open.
    if (!m_initializing)
        return;
    m_initializing = false;
    closeReset();
}

void ScriptExplorerBaseModel::aboutToRefresh()
{
    // Its completed() will not come through.
    finishInitialize();
    // This level stays open on return; refreshed() is what closes it.
    openReset();
    clear();
}

void ScriptExplorerBaseModel::refreshed(const QList<ElementNode*>& elements)
{
    // Runs as a nested reset when a refresh is open. Its clear() also drops anything added since
    // aboutToRefresh(), so only the given elements remain.
    resetTo(elements);
    closeReset();
}

void ScriptExplorerBaseModel::resetTo(const QList<ElementNode*>& elements)
{
    openReset();
    clear();
    for (ElementNode* element : elements)
        addElement(element);
    closeReset();
}

void ScriptExplorerBaseModel::elementAboutToBeUpdated(ElementNode*, QString, int, int) {}

void ScriptExplorerBaseModel::elementUpdated(ElementNode* element, QString, int, int)
{
    // The end of the reset makes the views read everything again, so a single row's change need
    // not be reported.
    if (inReset())
        return;
    const QModelIndex index = elementIndex(element);
    if (index.isValid())
        emit dataChanged(index, index);
}

void ScriptExplorerBaseModel::removeElement(ElementNode*) {}

void ScriptExplorerBaseModel::addElement(ElementNode*) {}

void ScriptExplorerBaseModel::clear() {}

// Must run before the attribute enters the element's list, as beginInsertRows() requires. The row
// announced is the current size, so with two attributes it is row 2, and the attribute has to be
// appended at the end before attributeAdded() is called.
void ScriptExplorerBaseModel::attributeAboutToAddBeAdded(ElementNode* element, AttributeNode*)
{
    // Cleared first, so that an early return below leaves attributeAdded() nothing to end.
    m_attributeRowsAnnounced = false;
    if (inReset())
        return;
    const QModelIndex parent = elementIndex(element);
    if (!parent.isValid())
        return;
    const int row = element->attributes().size();
    beginInsertRows(parent, row, row);
    m_attributeRowsAnnounced = true;
}

void ScriptExplorerBaseModel::attributeAdded(ElementNode*, AttributeNode*)
{
    // An end call without its begin would corrupt the state of views and proxies, so the flag set
    // by the announcing slot decides, not a second look at the model.
    if (m_attributeRowsAnnounced)
        endInsertRows();
    m_attributeRowsAnnounced = false;
}

void ScriptExplorerBaseModel::attributeAboutToAddBeRemoved(ElementNode* element, AttributeNode*, int row)
{
    m_attributeRowsAnnounced = false;
    if (inReset())
        return;
    const QModelIndex parent = elementIndex(element);
    // The attribute must still be in the list at this point: with three attributes, rows 0 to 2
    // are accepted. Any other row is not announced, and attributeRemoved() then ends nothing.
    if (!parent.isValid() || row < 0 || row >= element->attributes().size())
        return;
    beginRemoveRows(parent, row, row);
    m_attributeRowsAnnounced = true;
}

void ScriptExplorerBaseModel::attributeRemoved(ElementNode*, AttributeNode*, int)
{
    if (m_attributeRowsAnnounced)
        endRemoveRows();
    m_attributeRowsAnnounced = false;
}

void ScriptExplorerBaseModel::attributeUpdated(AttributeNode* attribute)
{
    if (inReset())
        return;
    const QModelIndex index = attributeIndex(attribute);
    if (index.isValid())
        emit dataChanged(index, index);
}

// Builds the same index that index() gives for this attribute: its place in the owner's list plus
// its node pointer. It is invalid when the attribute has no owner, is not in the owner's list, or
// the owner has no row in this model.
QModelIndex ScriptExplorerBaseModel::attributeIndex(AttributeNode* attribute) const
{
    if (!attribute || !attribute->owner())
        return QModelIndex();
    const QModelIndex parent = elementIndex(attribute->owner());
    const int row = attribute->owner()->attributes().indexOf(attribute);
    if (!parent.isValid() || row < 0)
        return QModelIndex();
    return createIndex(row, 0, pointerOf(attribute));
}

QVariant ScriptExplorerBaseModel::nodeData(const LanguageNode* node, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return node ? node->qualifiedName() : QString();
    case Qt::DecorationRole:
        return iconFor(node);
    case NodeRole:
        // The cast to LanguageNode* comes before the one to void*, so that nodeAt() can convert
        // the value back. For a null node the value is a valid variant holding a null pointer.
        return QVariant::fromValue(static_cast<void*>(const_cast<LanguageNode*>(node)));
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------------------------------------
// Position model

ScriptExplorerModel::ScriptExplorerModel(QObject* parent) : ScriptExplorerBaseModel(parent) {}

QModelIndex ScriptExplorerModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_elements.size() ? createIndex(row, 0, pointerOf(m_elements[row])) : QModelIndex();
    // Two levels only: a parent that is an element has its attributes as children, and a parent
    // that is an attribute has none.
    LanguageNode* node = asNode(parent.internalPointer());
    if (parent.column() != 0 || !node || !node->isElement())
        return QModelIndex();
    const auto* element = static_cast<ElementNode*>(node);
    return row < element->attributes().size() ? createIndex(row, 0, pointerOf(element->attributes()[row]))
                                              : QModelIndex();
}

QModelIndex ScriptExplorerModel::parent(const QModelIndex& child) const
{
    LanguageNode* node = child.isValid() ? asNode(child.internalPointer()) : nullptr;
    // Elements are the top level here, so only an attribute has a parent, namely its owner's row.
    if (!node || !node->isAttribute())
        return QModelIndex();
    return elementIndex(static_cast<AttributeNode*>(node)->owner());
}

int ScriptExplorerModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_elements.size();
    LanguageNode* node = asNode(parent.internalPointer());
    if (node && node->isElement())
        return static_cast<ElementNode*>(node)->attributes().size();
    return 0;
}

QVariant ScriptExplorerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return nodeData(asNode(index.internalPointer()), role);
}

QModelIndex ScriptExplorerModel::elementIndex(ElementNode* element) const
{
    const int row = m_elements.indexOf(element);
    return row < 0 ? QModelIndex() : createIndex(row, 0, pointerOf(element));
}

void ScriptExplorerModel::removeElement(ElementNode* element)
{
    // The row is looked up and announced before the lists change, since views may still read the
    // old row while beginRemoveRows() runs.
    const int row = m_elements.indexOf(element);
    if (row < 0)
        return;
    if (!inReset())
        beginRemoveRows(QModelIndex(), row, row);
    m_elements.removeAt(row);
    m_shown.remove(element);
    if (!inReset())
        endRemoveRows();
}

void ScriptExplorerModel::addElement(ElementNode* element)
{
    // Null and an element already shown are ignored, so an element has at most one row and
    // indexOf() in elementIndex() is unambiguous.
    if (!element || m_shown.contains(element))
        return;
    const int row = m_elements.size();
    if (!inReset())
        beginInsertRows(QModelIndex(), row, row);
    m_elements.append(element);
    m_shown.insert(element);
    if (!inReset())
        endInsertRows();
}

// Emits no signals, so a reset must be open around it. The nodes are not deleted, only forgotten.
void ScriptExplorerModel::clear()
{
    m_elements.clear();
    m_shown.clear();
}

// ---------------------------------------------------------------------------------------------
// Grouped model

ScriptExplorerGroupedModel::ScriptExplorerGroupedModel(QObject* parent) : ScriptExplorerBaseModel(parent) {}

ScriptExplorerGroupedModel::~ScriptExplorerGroupedModel()
{
    // The groups belong to this model; the elements they list do not.
    qDeleteAll(m_groups);
}

QString ScriptExplorerGroupedModel::groupName(const ElementNode* element)
{
    // Single-instance rows carry the element's own name, which is what isDuplicate() compares.
    if (isSingleInstance(element))
        return element->qualifiedName();
    const int type = element->type();
    // A type outside the name table gives an empty name. As addElement() matches groups by name,
    // all such types share one group.
    return type >= 0 && type < vortelan::elementTypeNameCount ? QString::fromLatin1(vortelan::elementTypeNames[type])
                                                               : QString();
}

// Finds the group that a top-level index stands for, or null if the index is of another kind.
ScriptExplorerGroupedModel::Group* ScriptExplorerGroupedModel::groupAtRow(const QModelIndex& index) const
{
    // Only top-level rows stand for groups; a type-group row's pointer is null.
    if (!index.isValid() || index.row() >= m_groups.size())
        return nullptr;
    Group* group = m_groups[index.row()];
    if (index.internalPointer() == nullptr)
        return group->single ? nullptr : group;
    // The row number alone proves nothing here: the third element inside a type group also has row
    // 2 and would hit m_groups[2]. The pointer has to match the single group's element as well.
    return group->single && pointerOf(group->elements.value(0)) == index.internalPointer() ? group : nullptr;
}

// Each of two single rows with the same name finds the other, so both count as duplicates. Names
// are compared with case.
bool ScriptExplorerGroupedModel::isDuplicate(const Group* group) const
{
    if (!group->single)
        return false;
    for (const Group* other : m_groups) {
        if (other != group && other->single && other->name == group->name)
            return true;
    }
    return false;
}

void ScriptExplorerGroupedModel::singleRowsChanged(const QString& name)
{
    if (inReset())
        return;
    for (int row = 0; row < m_groups.size(); ++row) {
        Group* group = m_groups[row];
        if (group->single && group->name == name) {
            // first() relies on a single group holding exactly one element: it is created with
            // one, nothing is appended to it, and removal drops the whole group.
            const QModelIndex index = createIndex(row, 0, pointerOf(group->elements.first()));
            emit dataChanged(index, index, {Qt::ForegroundRole});
        }
    }
}

QModelIndex ScriptExplorerGroupedModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= m_groups.size())
            return QModelIndex();
        const Group* group = m_groups[row];
        // A single row carries its element, so attributes hang directly below it. A type-group row
        // carries null, and its row number is the only link to its group.
        return createIndex(row, 0, group->single ? pointerOf(group->elements.first()) : nullptr);
    }
    if (parent.column() != 0)
        return QModelIndex();
    LanguageNode* node = asNode(parent.internalPointer());
    // Null in a valid parent means a type-group row, whose children are elements. The tree is thus
    // group, element, attribute, or just element, attribute for single rows.
    if (!node) {
        const Group* group = groupAtRow(parent);
        return group && row < group->elements.size() ? createIndex(row, 0, pointerOf(group->elements[row]))
                                                     : QModelIndex();
    }
    if (!node->isElement())
        return QModelIndex();
    const auto* element = static_cast<ElementNode*>(node);
    return row < element->attributes().size() ? createIndex(row, 0, pointerOf(element->attributes()[row]))
                                              : QModelIndex();
}

QModelIndex ScriptExplorerGroupedModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    LanguageNode* node = asNode(child.internalPointer());
    if (!node)
        return QModelIndex();
    if (node->isAttribute())
        return elementIndex(static_cast<AttributeNode*>(node)->owner());
    // An element's own pointer doesn't tell its level, so the hash decides: in a single group it
    // is top level, otherwise its parent is the group's row.
    Group* group = m_groupOf.value(static_cast<ElementNode*>(node));
    if (!group || group->single)
        return QModelIndex();
    const int row = m_groups.indexOf(group);
    return row < 0 ? QModelIndex() : createIndex(row, 0, nullptr);
}

int ScriptExplorerGroupedModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_groups.size();
    LanguageNode* node = asNode(parent.internalPointer());
    if (!node) {
        const Group* group = groupAtRow(parent);
        return group ? group->elements.size() : 0;
    }
    return node->isElement() ? static_cast<ElementNode*>(node)->attributes().size() : 0;
}

QVariant ScriptExplorerGroupedModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    LanguageNode* node = asNode(index.internalPointer());
    if (!node) {
        const Group* group = groupAtRow(index);
        if (role == Qt::DisplayRole)
            return group ? group->name : QString();
        // Passing null gives the category icon and a null node pointer, which marks the row as a
        // group for nodeAt().
        return nodeData(nullptr, role);
    }
    if (role == Qt::ForegroundRole) {
        // Only top-level element rows can be coloured; attributes and elements inside a type group
        // keep the default.
        if (!node->isElement() || index.parent().isValid())
            return QVariant();
        const Group* group = m_groupOf.value(static_cast<ElementNode*>(node));
        return group && isDuplicate(group) ? QVariant(QBrush(Qt::red)) : QVariant();
    }
    return nodeData(node, role);
}

QModelIndex ScriptExplorerGroupedModel::elementIndex(ElementNode* element) const
{
    Group* group = m_groupOf.value(element);
    if (!group)
        return QModelIndex();
    const int groupRow = m_groups.indexOf(group);
    if (groupRow < 0)
        return QModelIndex();
    // The row is the group's place, because the element and its group are the same row.
    if (group->single)
        return createIndex(groupRow, 0, pointerOf(element));
    const int row = group->elements.indexOf(element);
    return row < 0 ? QModelIndex() : createIndex(row, 0, pointerOf(element));
}

void ScriptExplorerGroupedModel::addElement(ElementNode* element)
{
    if (!element || m_groupOf.contains(element))
        return;
    const QString name = groupName(element);
    const bool single = isSingleInstance(element);
    Group* found = nullptr;
    // A single-instance element never joins an existing group. A second one of the same name gets
    // its own row, and both then show as duplicates.
    if (!single) {
        for (Group* group : qAsConst(m_groups)) {
            if (!group->single && group->name == name) {
                found = group;
                break;
            }
        }
    }
    if (found) {
        const int groupRow = m_groups.indexOf(found);
        const int row = found->elements.size();
        if (!inReset())
            beginInsertRows(createIndex(groupRow, 0, nullptr), row, row);
        found->elements.append(element);
        m_groupOf.insert(element, found);
        if (!inReset())
            endInsertRows();
        return;
    }
    // The group is built with its element already in it, so one inserted top-level row covers both
    // and no separate child insertion is announced.
    auto* group = new Group{name, {element}, single};
    const int row = m_groups.size();
    if (!inReset())
        beginInsertRows(QModelIndex(), row, row);
    m_groups.append(group);
    m_groupOf.insert(element, group);
    if (!inReset())
        endInsertRows();
    // Runs after endInsertRows(), since dataChanged() needs rows that exist. An earlier row of the
    // same name turns red along with the new one.
    if (single)
        singleRowsChanged(name);
}

void ScriptExplorerGroupedModel::removeElement(ElementNode* element)
{
    Group* group = m_groupOf.value(element);
    if (!group)
        return;
    const int groupRow = m_groups.indexOf(group);
    // A type group that keeps other elements loses one child row: from three elements to two, the
    // group row stays. Otherwise the group row itself goes, so no group is ever left empty.
    if (!group->single && group->elements.size() > 1) {
        const int row = group->elements.indexOf(element);
        if (!inReset())
            beginRemoveRows(createIndex(groupRow, 0, nullptr), row, row);
        group->elements.removeAt(row);
        m_groupOf.remove(element);
        if (!inReset())
            endRemoveRows();
        return;
    }
    if (!inReset())
        beginRemoveRows(QModelIndex(), groupRow, groupRow);
    m_groups.removeAt(groupRow);
    m_groupOf.remove(element);
    if (!inReset())
        endRemoveRows();
    // Copied because the group is deleted before the name is used. The repaint comes last, so that
    // a remaining namesake is counted without this row and can lose its red.
    const QString name = group->name;
    const bool single = group->single;
    delete group;
    if (single)
        singleRowsChanged(name);
}

void ScriptExplorerGroupedModel::elementAboutToBeUpdated(ElementNode* element, QString, int type, int)
{
    if (!m_groupOf.contains(element))
        return;
    // The element still has its old type here, while the argument carries the new one. Moving
    // between two grouped types, or between grouped and single, removes the row; going from one
    // single-instance type to another keeps it, and elementUpdated() handles the name.
    const bool wasSingle = isSingleInstance(element);
    const bool willBeSingle = vortelan::catalog::isSingleInstanceElement(type);
    // The row kind changes with the type: the element leaves its row and comes back on its update.
    if (wasSingle != willBeSingle || (!wasSingle && element->type() != type))
        removeElement(element);
}

void ScriptExplorerGroupedModel::elementUpdated(ElementNode* element, QString name, int type, int start)
{
    // Either elementAboutToBeUpdated() took the element out or it was never held. By now it has
    // its new type, so addElement() files it in the right group, at the end.
    if (!m_groupOf.contains(element)) {
        addElement(element);
        return;
    }
    Group* group = m_groupOf.value(element);
    // A single-instance row is named by its element: a new name renames the row.
    if (group->single && group->name != element->qualifiedName()) {
        const QString old = group->name;
        group->name = element->qualifiedName();
        // Both names need a repaint: a row that shared the old name may no longer be a duplicate,
        // and one that has the new name may become one.
        singleRowsChanged(old);
        singleRowsChanged(group->name);
    }
    ScriptExplorerBaseModel::elementUpdated(element, name, type, start);
}

void ScriptExplorerGroupedModel::clear()
{
    // The hash points at the same groups, so it has to be emptied together with the list.
    qDeleteAll(m_groups);
    m_groups.clear();
    m_groupOf.clear();
}

// ---------------------------------------------------------------------------------------------
// Sort proxy

ScriptExplorerSortProxyModel::ScriptExplorerSortProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Keeps rows in order when the source inserts rows or reports changed data, without a new call
    // to sort().
    setDynamicSortFilter(true);
}

bool ScriptExplorerSortProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Both indexes belong to the source model. Type-group rows give null here and fall through to
    // the text comparison at the end, as does every row in Type mode.
    const LanguageNode* a = ScriptExplorerBaseModel::nodeAt(left);
    const LanguageNode* b = ScriptExplorerBaseModel::nodeAt(right);
    if (a && b && m_mode == Alphabetic)
        return a->qualifiedName().compare(b->qualifiedName(), Qt::CaseInsensitive) < 0;
    if (a && b && m_mode == Position) {
        // Rows under one parent are compared with each other only, so two nodes are either both
        // elements or both attributes, and start() is never weighed against position().
        const auto place = [](const LanguageNode* node) {
            return node->isElement() ? static_cast<const ElementNode*>(node)->start()
                                     : static_cast<const AttributeNode*>(node)->position();
        };
        return place(a) < place(b);
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
