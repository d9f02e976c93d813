#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFontComboBox;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;

namespace vortelan {
class GraphicsBase;
}

// The workbench's settings: editor fonts, line numbers, the explorer's default view and web links
// on the General tab (kept by VTConfig), and on the Advanced tab each display's physical size, which
// the runtime uses to turn millimetres into pixels. Nothing is stored before Apply or OK.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed as cancelled.
    int exec() override;

    QTabWidget* tabWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QWidget* generalPage = nullptr;
    QCheckBox* scriptLineNumbersCheckbox = nullptr;
    QFontComboBox* scriptFontComboBox = nullptr;
    QSpinBox* scriptPointSizeEdit = nullptr;
    QFontComboBox* dataFontComboBox = nullptr;
    QSpinBox* dataPointSizeEdit = nullptr;
    QComboBox* scriptExplorerModeComboBox = nullptr;
    QCheckBox* urlLaunchEnableCheckBox = nullptr;
    QCheckBox* urlLaunchPromptCheckBox = nullptr;
    QWidget* advancedTab = nullptr;
    QComboBox* displayComboBox = nullptr;
    QDoubleSpinBox* widthSpinBox = nullptr;
    QDoubleSpinBox* heightSpinBox = nullptr;
    QToolButton* resetToolButton = nullptr;

public slots:
    void applyChanges();
    void onOk();
    void preferenceChanged();
    void screenPreferenceChanged();
    void displayComboChanged(int index);
    void onReset();

private:
    void buildLayout();
    void fillGeneral();
    void fillDisplays();
    int monitorCount() const;
    int selectedMonitor() const;

    // The display whose monitors are listed: the runtime's when one exists, else one of our own that
    // only learns the monitors.
    vortelan::GraphicsBase* graphics = nullptr;
    std::unique_ptr<vortelan::GraphicsBase> ownGraphics;
    // Set while the dialog fills the size boxes itself: those changes are no edits.
    bool loading = false;
    // A display size was edited and not applied yet.
    bool screenChanged = false;
};
