/*
 * Shows a script's elements and attributes as a tree and turns an activated row into a position in
 * the text. Two item models are fed from the same script model; one proxy stands between them and
 * the tree, and the view buttons choose the proxy's mode and which of the two it reads.
 * Connections to the script model form two groups: one lasts as long as that model is set, the
 * other carries changes to single rows and is cut during a refresh. The tree answers questions
 * about its current row from the node behind it.
 */
#include "workbench/editor/ExplorerDockWidget.h"

#include "platform/ui/DesktopLauncher.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/FileFilters.h"
#include "workbench/VTConfig.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/ScriptExplorerModels.h"
#include "workbench/editor/ScriptModel.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// The tree

namespace {

// Null when the view has no selection model yet; callers also treat a null node from nodeAt as "no
// current row". The index is the view's own, so it belongs to the proxy and not to one of the
// source models.
LanguageNode* currentNode(const QTreeView* view)
{
    const QItemSelectionModel* selection = view->selectionModel();
    return selection ? ScriptExplorerBaseModel::nodeAt(selection->currentIndex()) : nullptr;
}

} // namespace

ExplorerTreeView::ExplorerTreeView(QWidget* parent) : QTreeView(parent) {}

QString ExplorerTreeView::elementName(int flag)
{
    const LanguageNode* node = currentNode(this);
    if (!node || !node->isElement())
        return QString();
    const auto* element = static_cast<const ElementNode*>(node);
    if (flag && !isRunnableElementType(element->type()))
        return QString();
    return element->qualifiedName();
}

QString ExplorerTreeView::helpTopic()
{
    const LanguageNode* node = currentNode(this);
    if (!node)
        return QString();
    if (node->isAttribute())
        return QStringLiteral("attributes/%1").arg(node->name());
    // A node that is not an attribute is taken for an element here. The type indexes the name
    // table directly, so it is checked against both ends first.
    const int type = static_cast<const ElementNode*>(node)->type();
    if (type < 0 || type >= vortelan::elementTypeNameCount)
        return QString();
    return QStringLiteral("elements/%1").arg(QString::fromLatin1(vortelan::elementTypeNames[type]));
}

QString ExplorerTreeView::fileAttribute(int flag, int& first, int& second)
{
    const LanguageNode* node = currentNode(this);
    if (!node || !node->isAttribute())
        return QString();
    const auto* attribute = static_cast<const AttributeNode*>(node);
    if (flag && !attribute->isFileAttribute())
        return QString();
    first = attribute->position();
    // An attribute without an owner yields an empty range: second equals first.
    second = attribute->owner() ? attribute->owner()->end() : attribute->position();
    return attribute->name();
}

QString ExplorerTreeView::wordAtCaret()
{
    return QString();
}

// ---------------------------------------------------------------------------------------------
// The panel

ExplorerDockWidget::ExplorerDockWidget(const DocumentHandleRef& document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    buildForm();

    // The models are children of the panel, which deletes them. The proxy has no source yet; it
    // gets one from showView() when a view button is first checked below.
    m_positionModel = new ScriptExplorerModel(this);
    m_proxy = new ScriptExplorerSortProxyModel(this);
    m_groupedModel = new ScriptExplorerGroupedModel(this);
    m_tree->setModel(m_proxy);
    m_tree->header()->hide();

    // Connected before the initial button is checked: setChecked() emits toggled, and that signal
    // is what selects the first source model and sorts it. Checking first would leave the tree
    // empty.
    connect(m_alphabeticButton, &QToolButton::toggled, this, &ExplorerDockWidget::onAlphabeticalViewButtonToggled);
    connect(m_positionButton, &QToolButton::toggled, this, &ExplorerDockWidget::onPositionViewButtonToggled);
    connect(m_typeButton, &QToolButton::toggled, this, &ExplorerDockWidget::onTypeViewButtonToggled);
    connect(m_folderButton, &QToolButton::clicked, this, &ExplorerDockWidget::onOpenScriptFolder);

    // Read once: a changed preference applies to panels made afterwards.
    const int mode = VTConfig::instance()->value(VTConfig::DefaultExplorerMode).toInt();
    // A stored value that is neither Position nor Type falls back to the alphabetic view.
    if (mode == ScriptExplorerSortProxyModel::Position)
        m_positionButton->setChecked(true);
    else if (mode == ScriptExplorerSortProxyModel::Type)
        m_typeButton->setChecked(true);
    else
        m_alphabeticButton->setChecked(true);

    // A double click is left to activation, which goes to the element's place in the script, so it
    // does not also open or close the row.
    m_tree->setExpandsOnDoubleClick(false);
    // Every row is an icon and a line of text; a script's tens of thousands of rows are then laid out
    // without asking each for its height.
    m_tree->setUniformRowHeights(true);
    connect(m_tree, &QTreeView::activated, this, &ExplorerDockWidget::onActivated);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &ExplorerDockWidget::onContextMenuRequested);
    // The selection model exists only once setModel() has run, and a further setModel() on the
    // tree would replace it and lose this connection. Switching views is no such case: it changes
    // the proxy's source, not the tree's model.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ExplorerDockWidget::scriptExplorerCurrentChanged);
}

ExplorerDockWidget::~ExplorerDockWidget()
{
    // The connected lambdas use this panel's members, which are destroyed before the QObject base
    // would drop the connections by itself.
    disconnectModel();
}

void ExplorerDockWidget::buildForm()
{
    setObjectName(QStringLiteral("ExplorerDockWidget"));
    setWindowTitle(tr("Script Explorer"));
    resize(405, 305);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    grid->addLayout(column, 0, 0);

    auto* tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("toolArea"));
    tools->setMinimumHeight(44);
    tools->setAutoFillBackground(true);
    auto* toolGrid = new QGridLayout(tools);
    toolGrid->setSpacing(0);
    toolGrid->setContentsMargins(2, 2, 2, 2);

    // Only the checkable buttons are made auto-exclusive. They share the parent tools, so checking
    // one unchecks the others, and a click on the checked one leaves it checked; the folder button
    // stays outside that group.
    const auto makeButton = [tools](const char* name, const QString& text, const QString& tip, const QString& icon,
                                    bool checkable) {
        auto* button = new QToolButton(tools);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setToolTip(tip);
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setMinimumWidth(68);
        button->setCheckable(checkable);
        button->setAutoExclusive(checkable);
        return button;
    };
    m_alphabeticButton = makeButton("alphabeticViewButton", tr("Alphabetic"), tr("Alphabetic View"),
                                    QStringLiteral(":/images/alphabetview.png"), true);
    m_positionButton = makeButton("positionViewButton", tr("Position"), tr("Position View"),
                                  QStringLiteral(":/images/positionview.png"), true);
    m_typeButton = makeButton("typeViewButton", tr("Type"), tr("Type View"), QStringLiteral(":/images/typeview.png"),
                              true);
    m_folderButton = makeButton("openFolderButton", tr("Folder"), tr("Open Script Folder"),
                                QStringLiteral(":/images/openfolder.png"), false);
    toolGrid->addWidget(m_alphabeticButton, 0, 0);
    toolGrid->addWidget(m_positionButton, 0, 1);
    toolGrid->addWidget(m_typeButton, 0, 2);
    toolGrid->addItem(new QSpacerItem(8, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    toolGrid->addWidget(m_folderButton, 0, 4);
    toolGrid->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 5);
    column->addWidget(tools);

    m_tree = new ExplorerTreeView(this);
    m_tree->setObjectName(QStringLiteral("treeView"));
    // Without this policy the tree never emits customContextMenuRequested, which the constructor
    // connects.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_tree);
}

// Cuts both groups of connections. It may be called repeatedly, as both lists are empty
// afterwards, and it leaves the rows and m_scriptModel as they are; callers reset those
// themselves.
void ExplorerDockWidget::disconnectModel()
{
    detachRows();
    for (const QMetaObject::Connection& connection : qAsConst(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
}

namespace {

// In text order.
QList<ElementNode*> elementsOf(const ScriptModel* model)
{
    QList<ElementNode*> elements = model ? model->elements() : QList<ElementNode*>();
    // Sorts a copy of the list, so the script model's own order stays as it is. Elements with the
    // same start keep their order from the model.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const ElementNode* a, const ElementNode* b) { return a->start() < b->start(); });
    return elements;
}

} // namespace

void ExplorerDockWidget::setScriptModel(ScriptModel* model)
{
    // The old model is disconnected before the pointer changes, so no late signal from it can
    // alter rows built for the new one.
    disconnectModel();
    m_scriptModel = model;

    // The rows show the model's nodes: whatever the old model held goes now, and a model that already
    // read its text shows its elements at once.
    const QList<ElementNode*> elements = elementsOf(model);
    m_positionModel->resetTo(elements);
    m_groupedModel->resetTo(elements);
    if (!model)
        return;

    // Row signals are connected after the resets, so each change they report applies to rows that
    // already show the elements read above. attachRows() reads m_scriptModel, which must be set by
    // now.
    attachRows();
    // Rows are detached before the item models are told of the refresh: from here until refreshed,
    // single changes are not passed on to them. The list is read afresh at the end and the rows
    // attached again only after both models have it.
    m_modelConnections << connect(model, &ScriptModel::aboutToRefresh, this, [this] {
        detachRows();
        m_positionModel->aboutToRefresh();
        m_groupedModel->aboutToRefresh();
    });
    m_modelConnections << connect(model, &ScriptModel::refreshed, this, [this] {
        const QList<ElementNode*> elements = elementsOf(m_scriptModel);
        m_positionModel->refreshed(elements);
        m_groupedModel->refreshed(elements);
        attachRows();
    });
    m_modelConnections << connect(model, &ScriptModel::completed, this, &ExplorerDockWidget::scriptModelInitialized);
    // A model that goes takes its nodes with it: the rows must not outlive them.
    m_modelConnections << connect(model, &QObject::destroyed, this, [this] {
        disconnectModel();
        m_positionModel->resetTo({});
        m_groupedModel->resetTo({});
    });
}

void ExplorerDockWidget::attachRows()
{
    ScriptModel* model = m_scriptModel;
    // The second test keeps a repeated call from connecting everything twice, which would apply
    // each change to the rows two times.
    if (!model || !m_rowConnections.isEmpty())
        return;
    // Both item models follow the script, not just the one on show, so changing the view needs no
    // rebuild from the script model.
    for (ScriptExplorerBaseModel* target : {static_cast<ScriptExplorerBaseModel*>(m_positionModel),
                                            static_cast<ScriptExplorerBaseModel*>(m_groupedModel)}) {
        using B = ScriptExplorerBaseModel;
        m_rowConnections << connect(model, &ScriptModel::initializing, target, &B::beginInitialize)
                         << connect(model, &ScriptModel::completed, target, &B::finishInitialize)
                         << connect(model, &ScriptModel::elementAboutToBeUpdated, target, &B::elementAboutToBeUpdated)
                         << connect(model, &ScriptModel::elementUpdated, target, &B::elementUpdated)
                         << connect(model, &ScriptModel::elementRemoved, target, &B::removeElement)
                         << connect(model, &ScriptModel::elementAdded, target, &B::addElement)
                         << connect(model, &ScriptModel::attributeAboutToAddBeRemoved, target,
                                    &B::attributeAboutToAddBeRemoved)
                         << connect(model, &ScriptModel::attributeRemoved, target, &B::attributeRemoved)
                         << connect(model, &ScriptModel::attributeAboutToAddBeAdded, target,
                                    &B::attributeAboutToAddBeAdded)
                         << connect(model, &ScriptModel::attributeAdded, target, &B::attributeAdded)
                         << connect(model, &ScriptModel::attributeUpdated, target, &B::attributeUpdated);
    }
}

// Clearing the list matters as much as disconnecting: attachRows() takes a list with entries as
// proof that the rows are attached.
void ExplorerDockWidget::detachRows()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_rowConnections))
        disconnect(connection);
    m_rowConnections.clear();
}

// Alphabetic and Position both read m_positionModel and differ only in the proxy's mode; Type
// reads m_groupedModel. Going from Alphabetic to Position thus keeps the source, while going on to
// Type replaces it.
void ExplorerDockWidget::showView(int mode)
{
    QAbstractItemModel* source = mode == ScriptExplorerSortProxyModel::Type
                                     ? static_cast<QAbstractItemModel*>(m_groupedModel)
                                     : static_cast<QAbstractItemModel*>(m_positionModel);
    // A new mode changes the sorting rule but neither column nor order, and a dynamically sorting
    // proxy may ignore sort() with both unchanged. invalidate() makes it sort again under the new
    // rule.
    if (m_proxy->mode() != mode) {
        m_proxy->setMode(mode);
        m_proxy->invalidate();
    }
    // Setting a source resets the proxy, and the tree then forgets its expanded and current rows,
    // so the same source is not set again.
    if (m_proxy->sourceModel() != source)
        m_proxy->setSourceModel(source);
    m_proxy->sort(0, Qt::AscendingOrder);
}

void ExplorerDockWidget::onAlphabeticalViewButtonToggled(bool checked)
{
    // Changing views also emits toggled(false) from the button that was checked; acting on that
    // would bring the old view back or sort twice.
    if (checked)
        showView(ScriptExplorerSortProxyModel::Alphabetic);
}

void ExplorerDockWidget::onPositionViewButtonToggled(bool checked)
{
    if (checked)
        showView(ScriptExplorerSortProxyModel::Position);
}

void ExplorerDockWidget::onTypeViewButtonToggled(bool checked)
{
    if (checked)
        showView(ScriptExplorerSortProxyModel::Type);
}

void ExplorerDockWidget::scriptModelInitialized()
{
    m_proxy->sort(0, Qt::AscendingOrder);
}

void ExplorerDockWidget::onActivated(const QModelIndex& index)
{
    const LanguageNode* node = ScriptExplorerBaseModel::nodeAt(index);
    if (!node)
        return;
    int first = 0;
    int elementStart = 0;
    // An attribute row passes its own position and its element's start; an element row passes its
    // start twice. For an element at 100 with an attribute at 120, the attribute gives 120 and
    // 100, the element 100 and 100.
    if (node->isAttribute()) {
        const auto* attribute = static_cast<const AttributeNode*>(node);
        first = attribute->position();
        elementStart = attribute->owner() ? attribute->owner()->start() : first;
    } else if (node->isElement()) {
        first = elementStart = static_cast<const ElementNode*>(node)->start();
    } else {
        return;
    }
    emit goToPosition(DocumentPosition::fromRange(m_document, first, elementStart));
}

void ExplorerDockWidget::onContextMenuRequested(const QPoint& point)
{
    // A scroll area reports this point in viewport coordinates, so it is mapped from the viewport
    // and not from the tree, whose frame would shift it.
    emit scriptExplorerContextMenuRequested(m_tree->viewport()->mapToGlobal(point));
}

void ExplorerDockWidget::onOpenScriptFolder()
{
    // A panel without a document, or a document without a path, opens the last document directory
    // instead.
    const QString path = m_document ? m_document->path() : QString();
    const QString folder = path.isEmpty() ? lastDocumentDirectory().absolutePath() : QFileInfo(path).absolutePath();
    platform::openLocalFile(folder);
}
