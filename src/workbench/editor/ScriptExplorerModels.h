#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

class AttributeNode;
class ElementNode;
class LanguageNode;

// The item models of the script explorer. Each row's internal pointer is the outline node it shows
// (an ElementNode or an AttributeNode, always stored as LanguageNode*), or null for a row that groups
// elements of one type. The models follow the ScriptModel's signals row by row; everything reported
// between its initializing() and completed() lands inside one model reset, and a refresh of the
// script model is one reset from aboutToRefresh() to refreshed(), which shows the elements it is given.
class ScriptExplorerBaseModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Every row answers this role with its node as a void* (null for a type-group row).
    static constexpr int NodeRole = Qt::UserRole + 1;

    explicit ScriptExplorerBaseModel(QObject* parent = nullptr);

    // The node a row of this model, or of a proxy over it, shows; null for none.
    static LanguageNode* nodeAt(const QModelIndex& index);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of an element this model holds; invalid when it holds none.
    virtual QModelIndex elementIndex(ElementNode* element) const;

public slots:
    void beginInitialize();
    void finishInitialize();
    // Empties the model inside a reset that stays open until refreshed(); the script model's signals
    // in between must not reach it.
    void aboutToRefresh();
    // Shows these elements, in this order, and ends the reset.
    void refreshed(const QList<ElementNode*>& elements);
    virtual void elementAboutToBeUpdated(ElementNode* element, QString name, int type, int start);
    virtual void elementUpdated(ElementNode* element, QString name, int type, int start);
    virtual void removeElement(ElementNode* element);
    virtual void addElement(ElementNode* element);
    virtual void attributeAboutToAddBeRemoved(ElementNode* element, AttributeNode* attribute, int row);
    virtual void attributeRemoved(ElementNode* element, AttributeNode* attribute, int row);
    virtual void attributeAdded(ElementNode* element, AttributeNode* attribute);
    virtual void attributeAboutToAddBeAdded(ElementNode* element, AttributeNode* attribute);
    virtual void attributeUpdated(AttributeNode* attribute);

public:
    virtual void clear();
    // Empties the model and shows these elements, in this order, in one reset.
    void resetTo(const QList<ElementNode*>& elements);

protected:
    // While a reset is open, rows change without row signals: the reset's end tells the views.
    bool inReset() const { return m_openResets > 0; }
    void openReset();
    void closeReset();

    QModelIndex attributeIndex(AttributeNode* attribute) const;
    // The parts of data() both models share: the node's name, icon and pointer; invalid otherwise.
    QVariant nodeData(const LanguageNode* node, int role) const;

private:
    bool m_initializing = false;
    int m_openResets = 0;
    // The attribute rows being inserted or removed under a parent the views were told of.
    bool m_attributeRowsAnnounced = false;
};

// The position view's model: the elements in the order the script model reported them, each with its
// attributes as children.
class ScriptExplorerModel : public ScriptExplorerBaseModel
{
    Q_OBJECT

public:
    explicit ScriptExplorerModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QModelIndex elementIndex(ElementNode* element) const override;
    void removeElement(ElementNode* element) override;
    void addElement(ElementNode* element) override;
    void clear() override;

private:
    QList<ElementNode*> m_elements;
    // The same elements: whether one is shown already is asked at every addition.
    QSet<ElementNode*> m_shown;
};

// The type view's model: one row a type that groups its elements, except that an element of a type
// with one instance a script stands on a row of its own (shown red when the script defines it twice).
class ScriptExplorerGroupedModel : public ScriptExplorerBaseModel
{
    Q_OBJECT

public:
    explicit ScriptExplorerGroupedModel(QObject* parent = nullptr);
    ~ScriptExplorerGroupedModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QModelIndex elementIndex(ElementNode* element) const override;
    void elementAboutToBeUpdated(ElementNode* element, QString name, int type, int start) override;
    void elementUpdated(ElementNode* element, QString name, int type, int start) override;
    void removeElement(ElementNode* element) override;
    void addElement(ElementNode* element) override;
    void clear() override;

private:
    struct Group
    {
        QString name;
        QList<ElementNode*> elements;
        // The one element of a single-instance type: the row is the element itself.
        bool single = false;
    };

    static QString groupName(const ElementNode* element);
    Group* groupAtRow(const QModelIndex& index) const;
    bool isDuplicate(const Group* group) const;
    // Repaints the single-instance rows of that name, whose colour depends on how many there are.
    void singleRowsChanged(const QString& name);

    QList<Group*> m_groups;
    QHash<ElementNode*, Group*> m_groupOf;
};

// The proxy the explorer's tree always shows: sorted by names ignoring case (mode 0), by place in
// the text (mode 1), or as the grouped model's texts (mode 2).
class ScriptExplorerSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum Mode {
        Alphabetic = 0,
        Position = 1,
        Type = 2,
    };

    explicit ScriptExplorerSortProxyModel(QObject* parent = nullptr);

    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int m_mode = Alphabetic;
};
