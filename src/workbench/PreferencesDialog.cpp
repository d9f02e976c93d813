/*
 * Lets the user edit stored preferences on one tab and the physical size of the displays on
 * another. The general widgets are filled from VTConfig before they are connected, so that filling
 * does not look like an edit; the display boxes are filled after the connections and are shielded
 * by the loading flag instead. An edit enables Apply, and a size edit also sets screenChanged.
 * applyChanges writes the values back and disables Apply only when nothing was refused. Monitor
 * data come from the running graphics or, without one, from a graphics object the dialog makes for
 * itself.
 */
#include "workbench/PreferencesDialog.h"

#include "platform/graphics/ScreenSource.h"
#include "platform/ui/MessageBox.h"
#include "runtime/display/Direct2DGraphics.h"
#include "workbench/VTConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A section's heading: a bold label above a sunken line.
QWidget* heading(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, box);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(label);
    layout->addWidget(line);
    return box;
}

QLabel* rightAligned(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    return label;
}

// Whole millimetres from 0 to 1500; a larger value set by code is cut to 1500. Zero can be entered
// and is given its meaning in applyChanges.
QDoubleSpinBox* sizeBox(QWidget* parent, const char* name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setDecimals(0);
    box->setRange(0, 1500);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    buildLayout();
    buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    // Runs before the connections: a value set after them would enable Apply with nothing edited.
    fillGeneral();

    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PreferencesDialog::applyChanges);
    // Ok is wired to onOk rather than to accept, as pending changes have to be saved before the
    // dialog closes.
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &PreferencesDialog::onOk);
    for (QFontComboBox* box : {scriptFontComboBox, dataFontComboBox})
        connect(box, &QFontComboBox::currentFontChanged, this, &PreferencesDialog::preferenceChanged);
    for (QSpinBox* box : {scriptPointSizeEdit, dataPointSizeEdit})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &PreferencesDialog::preferenceChanged);
    for (QCheckBox* box : {scriptLineNumbersCheckbox, urlLaunchEnableCheckBox, urlLaunchPromptCheckBox})
        connect(box, &QCheckBox::toggled, this, &PreferencesDialog::preferenceChanged);
    // The prompt box can be used only while launching is enabled. Greyed out, it keeps its check
    // mark, and applyChanges still saves it.
    connect(urlLaunchEnableCheckBox, &QCheckBox::toggled, urlLaunchPromptCheckBox, &QCheckBox::setEnabled);
    connect(scriptExplorerModeComboBox, &QComboBox::currentTextChanged, this, &PreferencesDialog::preferenceChanged);
    // This has to be connected before fillDisplays runs, because choosing the first display there
    // is what fills the two size boxes.
    connect(displayComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::displayComboChanged);
    for (QDoubleSpinBox* box : {widthSpinBox, heightSpinBox})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                &PreferencesDialog::screenPreferenceChanged);
    connect(resetToolButton, &QToolButton::clicked, this, &PreferencesDialog::onReset);

    // The size boxes change while the displays are filled in; loading keeps
    // screenPreferenceChanged from taking that for the user's edit.
    loading = true;
    fillDisplays();
    loading = false;
    resize(sizeHint());
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::buildLayout()
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    resize(489, 412);
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabWidget);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);

    generalPage = new QWidget;
    generalPage->setObjectName(QStringLiteral("generalPage"));
    auto* grid = new QGridLayout(generalPage);
    grid->addWidget(heading(tr("Script Editor"), generalPage), 0, 0, 1, 3);
    scriptLineNumbersCheckbox = new QCheckBox(tr("Show line numbers"), generalPage);
    scriptLineNumbersCheckbox->setObjectName(QStringLiteral("scriptLineNumbersCheckbox"));
    grid->addWidget(scriptLineNumbersCheckbox, 1, 1);
    grid->addWidget(rightAligned(tr("Font:"), generalPage), 2, 0);
    scriptFontComboBox = new QFontComboBox(generalPage);
    scriptFontComboBox->setObjectName(QStringLiteral("scriptFontComboBox"));
    scriptFontComboBox->setFontFilters(QFontComboBox::MonospacedFonts);
    scriptFontComboBox->setEditable(false);
    grid->addWidget(scriptFontComboBox, 2, 1);
    scriptPointSizeEdit = new QSpinBox(generalPage);
    scriptPointSizeEdit->setObjectName(QStringLiteral("scriptPointSizeEdit"));
    scriptPointSizeEdit->setRange(1, 99);
    scriptPointSizeEdit->setSuffix(QStringLiteral(" pt"));
    scriptPointSizeEdit->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    grid->addWidget(scriptPointSizeEdit, 2, 2);

    grid->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
    grid->addWidget(heading(tr("Data Editor"), generalPage), 4, 0, 1, 3);
    grid->addWidget(rightAligned(tr("Font:"), generalPage), 5, 0);
    dataFontComboBox = new QFontComboBox(generalPage);
    dataFontComboBox->setObjectName(QStringLiteral("dataFontComboBox"));
    dataFontComboBox->setEditable(false);
    grid->addWidget(dataFontComboBox, 5, 1);
    dataPointSizeEdit = new QSpinBox(generalPage);
    dataPointSizeEdit->setObjectName(QStringLiteral("dataPointSizeEdit"));
    dataPointSizeEdit->setRange(1, 99);
    dataPointSizeEdit->setSuffix(QStringLiteral(" pt"));
    grid->addWidget(dataPointSizeEdit, 5, 2);

    grid->addWidget(heading(tr("Script Explorer"), generalPage), 6, 0, 1, 3);
    grid->addWidget(rightAligned(tr("Default view mode:"), generalPage), 7, 0);
    scriptExplorerModeComboBox = new QComboBox(generalPage);
    scriptExplorerModeComboBox->setObjectName(QStringLiteral("scriptExplorerModeComboBox"));
    // The position in this list is the stored value: applyChanges saves the index and fillGeneral
    // restores it. Reordering the entries would give saved settings another meaning.
    scriptExplorerModeComboBox->addItems({tr("Alphabetic"), tr("Position"), tr("Type")});
    grid->addWidget(scriptExplorerModeComboBox, 7, 1);

    grid->addWidget(heading(tr("Launch Local Experiment by URL"), generalPage), 9, 0, 1, 2);
    urlLaunchEnableCheckBox = new QCheckBox(tr("Enable"), generalPage);
    urlLaunchEnableCheckBox->setObjectName(QStringLiteral("urlLaunchEnableCheckBox"));
    urlLaunchEnableCheckBox->setToolTip(tr("Enabling launching of experiments via URL has security implications."));
    grid->addWidget(urlLaunchEnableCheckBox, 10, 0);
    urlLaunchPromptCheckBox = new QCheckBox(tr("Prompt before running"), generalPage);
    urlLaunchPromptCheckBox->setObjectName(QStringLiteral("urlLaunchPromptCheckBox"));
    grid->addWidget(urlLaunchPromptCheckBox, 10, 1);
    grid->setRowStretch(11, 1);
    tabWidget->addTab(generalPage, tr("&General"));

    advancedTab = new QWidget;
    advancedTab->setObjectName(QStringLiteral("advancedTab"));
    auto* advanced = new QGridLayout(advancedTab);
    advanced->addWidget(heading(tr("Display Size"), advancedTab), 0, 0, 1, 3);
    QLabel* labels[] = {rightAligned(tr("Display:"), advancedTab), rightAligned(tr("Width:"), advancedTab),
                        rightAligned(tr("Height"), advancedTab)};
    // Row 0 holds the heading, so label i goes to row i + 1: Width, at i = 1, lands in row 2
    // beside widthSpinBox.
    for (int i = 0; i < 3; ++i) {
        labels[i]->setMinimumWidth(81);
        advanced->addWidget(labels[i], i + 1, 0);
    }
    displayComboBox = new QComboBox(advancedTab);
    displayComboBox->setObjectName(QStringLiteral("displayComboBox"));
    advanced->addWidget(displayComboBox, 1, 1, 1, 2);
    widthSpinBox = sizeBox(advancedTab, "widthSpinBox");
    heightSpinBox = sizeBox(advancedTab, "heightSpinBox");
    advanced->addWidget(widthSpinBox, 2, 1);
    advanced->addWidget(heightSpinBox, 3, 1);
    resetToolButton = new QToolButton(advancedTab);
    resetToolButton->setObjectName(QStringLiteral("resetToolButton"));
    resetToolButton->setText(tr("&Reset"));
    advanced->addWidget(resetToolButton, 2, 2, 2, 1);
    advanced->setRowStretch(4, 1);
    advanced->setColumnStretch(3, 1);
    tabWidget->addTab(advancedTab, tr("Advanced"));
    tabWidget->setCurrentIndex(0);

    // Tab order can only link widgets of one window, so the chain is made after the pages have
    // joined the dialog.
    setTabOrder(scriptLineNumbersCheckbox, scriptFontComboBox);
    setTabOrder(scriptFontComboBox, scriptPointSizeEdit);
    setTabOrder(scriptPointSizeEdit, dataFontComboBox);
    setTabOrder(dataFontComboBox, dataPointSizeEdit);
    setTabOrder(dataPointSizeEdit, scriptExplorerModeComboBox);
    setTabOrder(scriptExplorerModeComboBox, buttonBox);
}

void PreferencesDialog::fillGeneral()
{
    const VTConfig* config = VTConfig::instance();
    scriptLineNumbersCheckbox->setChecked(config->value(VTConfig::EnableLineNumbers).toBool());
    scriptFontComboBox->setCurrentFont(QFont(config->scriptEditorFontFamily()));
    scriptPointSizeEdit->setValue(config->value(VTConfig::ScriptEditorFontSize).toInt());
    dataFontComboBox->setCurrentFont(QFont(config->dataEditorFontFamily()));
    dataPointSizeEdit->setValue(config->value(VTConfig::DataEditorFontSize).toInt());
    scriptExplorerModeComboBox->setCurrentIndex(config->value(VTConfig::DefaultExplorerMode).toInt());
    const bool enabled = config->value(VTConfig::LocalURLLaunchEnable).toBool();
    urlLaunchEnableCheckBox->setChecked(enabled);
    urlLaunchPromptCheckBox->setChecked(config->localURLLaunchPrompt());
    // Set by hand, as the connection that ties the two boxes is not yet made when the constructor
    // calls this.
    urlLaunchPromptCheckBox->setEnabled(enabled);
}

// Fills the display list from a graphics object: the runtime's current one if it is set, else one
// made here and kept in ownGraphics. On an early return graphics stays null and the list empty,
// which the other methods read as no display.
void PreferencesDialog::fillDisplays()
{
    graphics = vortelan::currentGraphics;
    if (!graphics) {
        // Without a screen there is nothing to size; learning the monitors needs no vertical blank.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()
            || platform::ScreenSource::screens().isEmpty())
            return;
        auto display = std::make_unique<vortelan::Direct2DGraphics>();
        if (!display->enumerateMonitors(false))
            return;
        // The pointer is taken before the move, which leaves display empty. It stays good because
        // ownGraphics then holds the object.
        graphics = display.get();
        ownGraphics = std::move(display);
    }
    // Monitors are added in order, so a combo index is also a monitor index. The text counts from
    // 1: monitor 0 named Main reads 1: Main.
    for (int i = 0; i < graphics->monitorCount(); ++i)
        displayComboBox->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(graphics->monitorName(i)), i);
    if (displayComboBox->count() > 0)
        displayComboBox->setCurrentIndex(0);
}

// Gives 0 without a graphics object, so an index that passes a check against this count also
// proves that graphics is not null.
int PreferencesDialog::monitorCount() const
{
    return graphics ? graphics->monitorCount() : 0;
}

// Yields -1 when no display is chosen or known, and callers test for that before they use
// graphics.
int PreferencesDialog::selectedMonitor() const
{
    const int index = displayComboBox->currentIndex();
    return index >= 0 && index < monitorCount() ? index : -1;
}

int PreferencesDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), QString()))
        return Rejected;
    return QDialog::exec();
}

void PreferencesDialog::applyChanges()
{
    VTConfig* config = VTConfig::instance();
    // Every setter is tried, whatever an earlier one answered: one failed write must not hold back
    // the others.
    bool saved = config->setEnableLineNumbers(scriptLineNumbersCheckbox->isChecked());
    // The & form matters: it calls the setter even when saved is already false, which && would
    // skip.
    saved &= config->setScriptEditorFontFamily(scriptFontComboBox->currentText());
    saved &= config->setScriptEditorFontSize(scriptPointSizeEdit->value());
    saved &= config->setDataEditorFontFamily(dataFontComboBox->currentText());
    saved &= config->setDataEditorFontSize(dataPointSizeEdit->value());
    saved &= config->setDefaultExplorerMode(scriptExplorerModeComboBox->currentIndex());
    saved &= config->setLocalURLLaunchEnable(urlLaunchEnableCheckBox->isChecked());
    saved &= config->setLocalURLLaunchPrompt(urlLaunchPromptCheckBox->isChecked());

    if (screenChanged) {
        const int index = selectedMonitor();
        if (vortelan::GraphicsBase::MonitorInfoBase* monitor = index >= 0 ? graphics->monitor(index) : nullptr) {
            // A side of 0 mm would make the runtime divide by zero when it converts millimetres: such
            // a side keeps the size the display layer found.
            const int width = int(widthSpinBox->value());
            const int height = int(heightSpinBox->value());
            // With 0 entered for the width and 300 for the height, a display detected as 520 by
            // 290 becomes 520 by 300. The monitor entry is changed before the save is tried, not
            // after it has succeeded.
            monitor->_screenSizeX = width > 0 ? width : monitor->detectedSizeX;
            monitor->_screenSizeY = height > 0 ? height : monitor->detectedSizeY;
            // A size the store refused stays an edit: the next Apply tries it again.
            if (monitor->saveSizeOverride())
                screenChanged = false;
            else
                saved = false;
        } else {
            // With no monitor to take the size, the edit is dropped and does not count as a failed
            // save.
            screenChanged = false;
        }
    }

    // One refusal is enough to leave Apply enabled, so the user can try again after the message
    // below.
    if (saved) {
        buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
        return;
    }
    platform::MessageBoxRequest request;
    request.title = tr("Changes not saved");
    const QString reason = VTConfig::unsavedReason();
    request.text = reason.isEmpty() ? tr("Not Saved") : tr("Not Saved") + QStringLiteral("\n\n") + reason;
    request.icon = QMessageBox::Information;
    request.parent = this;
    platform::showMessageBox(request);
}

// Apply's enabled state doubles as the mark of unsaved changes, so Ok writes nothing when there
// are none. The dialog closes after the attempt whatever its outcome.
void PreferencesDialog::onOk()
{
    if (buttonBox->button(QDialogButtonBox::Apply)->isEnabled())
        applyChanges();
    accept();
}

void PreferencesDialog::preferenceChanged()
{
    buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

// Ignores changes made by code under loading, and changes with no display to apply them to. Others
// mark the size as edited, which applyChanges looks at separately from the general preferences.
void PreferencesDialog::screenPreferenceChanged()
{
    if (loading || selectedMonitor() < 0)
        return;
    screenChanged = true;
    buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void PreferencesDialog::displayComboChanged(int index)
{
    // An index of -1, sent when nothing is selected, stops here.
    if (index < 0 || index >= monitorCount())
        return;
    const vortelan::GraphicsBase::MonitorInfoBase* monitor = graphics->monitor(index);
    // The earlier value is put back rather than false: when the constructor fills the list,
    // loading is already true and must stay so until the filling is done.
    const bool wasLoading = loading;
    loading = true;
    widthSpinBox->setValue(monitor->_screenSizeX);
    heightSpinBox->setValue(monitor->_screenSizeY);
    loading = wasLoading;
}

// Brings the detected size back into the boxes only. As loading is false here, a value that
// differs counts as an edit and is stored by applyChanges later; a box that already shows the
// detected value sends no signal.
void PreferencesDialog::onReset()
{
    const int index = selectedMonitor();
    if (index < 0)
        return;
    const vortelan::GraphicsBase::MonitorInfoBase* monitor = graphics->monitor(index);
    widthSpinBox->setValue(monitor->detectedSizeX);
    heightSpinBox->setValue(monitor->detectedSizeY);
}
