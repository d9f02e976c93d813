#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

// The workbench's preferences: each setting has a fixed id, a key in the settings store and a
// default, and every successful change is announced by a signal named after its key. Values are
// stored and synchronised before the signal goes out, so a listener finds the new value in the file.
class VTConfig : public QObject
{
    Q_OBJECT

public:
    // Stored files and other parts rely on these numbers; 10 to 18 are unassigned.
    enum SettingId {
        MainFramePerspective = 0,
        ScriptExplorerPaneInfo = 1,
        EnableLineNumbers = 2,
        TabWidth = 3,
        EnableIndent = 4,
        EnableFolding = 5,
        ViewEOL = 6,
        ShowIndentationGuides = 7,
        ViewWhiteSpace = 8,
        WordWrap = 9,
        EnableScriptExplorer = 19,
        EnableScriptEditor = 20,
        ScriptEditorFontFamily = 21,
        ScriptEditorFontSize = 22,
        DataEditorFontFamily = 23,
        DataEditorFontSize = 24,
        DefaultExplorerMode = 25,
        ShowAnnotations = 26,
        LocalURLLaunchEnable = 27,
        LocalURLLaunchPrompt = 28,
        SearchUseRegExp = 29,
    };

    // The process's one instance, made on first use.
    static VTConfig* instance();

    // Opens the store and enters the group of the application's version. Besides the instance,
    // only tests make their own, to look at a store in a given state.
    explicit VTConfig(QObject* parent = nullptr);
    ~VTConfig() override;

    // The stored value, or the id's default when the store has none; an unknown id gives an invalid
    // value. Reading never writes.
    QVariant value(int id) const;
    int tabWidth() const;
    QString scriptEditorFontFamily() const;
    QString dataEditorFontFamily() const;
    bool localURLLaunchPrompt() const;

    // The group every key lives in, for other readers of the same store (the recent files).
    QString group() const { return m_group; }
    // The store itself, already inside that group: the script editor's lexer reads its stored styles
    // from it under "/Scintilla".
    QSettings* settings() const { return m_settings.get(); }
    // The group a version text gives: its part before the first "." (trimmed), else the whole text.
    static QString groupForVersion(const QString& version);

    // Why settings cannot be stored now, as the workbench says it; empty when they can.
    static QString unsavedReason();
    // The sentence that gives that reason.
    static QString unsavedText(const QString& reason);

    static QString key(int id);
    static QVariant defaultValue(int id);

signals:
    void EnableLineNumbersChanged(bool);
    void TabWidthChanged(int);
    void EnableIndentChanged(bool);
    void EnableFoldingChanged(bool);
    void ViewEOLChanged(bool);
    void ShowIndentationGuidesChanged(bool);
    void ViewWhiteSpaceChanged(bool);
    void WordWrapChanged(bool);
    void ScriptEditorFontFamilyChanged(QString);
    void ScriptEditorFontSizeChanged(int);
    void DataEditorFontFamilyChanged(QString);
    void DataEditorFontSizeChanged(int);
    void DefaultExplorerModeChanged(int);
    void ShowAnnotationsChanged(bool);
    void LocalURLLaunchEnableChanged(bool);
    void LocalURLLaunchPromptChanged(bool);
    void SearchUseRegExpChanged(bool);

public slots:
    // Each answers false when the store reports an error; nothing is announced then.
    bool setEnableLineNumbers(bool value);
    bool setTabWidth(int value);
    bool setEnableIndent(bool value);
    bool setEnableFolding(bool value);
    bool setViewEOL(bool value);
    bool setShowIndentationGuides(bool value);
    bool setViewWhiteSpace(bool value);
    bool setWordWrap(bool value);
    bool setScriptEditorFontFamily(QString value);
    bool setScriptEditorFontSize(int value);
    bool setDataEditorFontFamily(QString value);
    bool setDataEditorFontSize(int value);
    bool setDefaultExplorerMode(int value);
    bool setShowAnnotations(bool value);
    bool setLocalURLLaunchEnable(bool value);
    bool setLocalURLLaunchPrompt(bool value);
    bool setSearchUseRegExp(bool value);

private:
    template <typename T>
    bool store(int id, const T& value, bool skipWhenEqual, void (VTConfig::*changed)(T));

    std::unique_ptr<QSettings> m_settings;
    QString m_group;
};
