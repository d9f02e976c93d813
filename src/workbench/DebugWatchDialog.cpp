/*
 * Shows the watch model's rows in a sortable table with a filter box above it. Rows pass from the
 * model through a sort and filter proxy to the view, so row numbers in the view are the proxy's,
 * not the model's. The filter text outlives the dialog in a function-local static: the destructor
 * saves it and the next constructor restores it.
 */
#include "workbench/DebugWatchDialog.h"

#include "platform/ui/MessageBox.h"
#include "workbench/DebugWatchTableModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// GUI thread only, as the watch itself.
QString& lastFilterText()
{
    static QString text;
    return text;
}

} // namespace

DebugWatchDialog::DebugWatchDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("DebugWatchDialog"));
    resize(564, 393);
    setWindowTitle(tr("Debug Watch Window"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* row = new QHBoxLayout(frame);
    label = new QLabel(tr("Filter:"), frame);
    label->setObjectName(QStringLiteral("label"));
    filterEdit = new QLineEdit(frame);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    label->setBuddy(filterEdit);
    row->addWidget(label);
    row->addWidget(filterEdit);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(frame);
    layout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));

    watchTableView = new QTableView(this);
    watchTableView->setObjectName(QStringLiteral("watchTableView"));
    watchTableView->setMinimumSize(600, 400);
    layout->addWidget(watchTableView);

    model = new DebugWatchTableModel(this);
    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter looks at the first column alone; text that occurs only in another column hides
    // the row.
    proxyModel->setFilterKeyColumn(0);
    proxyModel->setDynamicSortFilter(true);
    watchTableView->setModel(proxyModel);
    watchTableView->setSortingEnabled(true);
    watchTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    watchTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    watchTableView->sortByColumn(0, Qt::AscendingOrder);

    model->resetModel();
    // Connected before the saved text is restored, because setText() applies the filter through
    // textChanged. In the other order the box would show the old text above an unfiltered table.
    connect(filterEdit, &QLineEdit::textChanged, proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    if (!lastFilterText().isEmpty())
        filterEdit->setText(lastFilterText());
    resize(sizeHint());
}

DebugWatchDialog::~DebugWatchDialog()
{
    // Child widgets are deleted only after this body, in the base destructor, so filterEdit is
    // still valid. An emptied box is saved too, which clears the remembered filter.
    lastFilterText() = filterEdit->text();
}

// The count comes from the model, not the proxy: with 40 rows and a restored filter that leaves 3,
// it reports 40.
int DebugWatchDialog::exec()
{
    // The count says what the watch held; values stay out of logs and terminals.
    if (platform::dismissDialogIfNonInteractive(windowTitle(),
                                                tr("%1 properties listed.").arg(model->rowCount())))
        return Rejected;
    return QDialog::exec();
}

// Text typed into an open dialog does not appear here until that dialog is destroyed.
QString DebugWatchDialog::lastFilter()
{
    return lastFilterText();
}
