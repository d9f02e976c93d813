#pragma once

#include "workbench/VTLineEdit.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QMenu;
class QToolButton;

// The main window's one find/replace strip. It holds the terms and the options and says what the
// user asks for; the current document does the searching and reports back whether it found the
// term (setSearchTextFound), which colours the search field.
class SearchReplaceWidget : public QWidget
{
    Q_OBJECT

public:
    enum Mode { TextMode = 0, TableMode = 1 };
    Q_ENUM(Mode)
    enum Focus { FocusSearch = 0, FocusReplace = 1 };
    Q_ENUM(Focus)

    explicit SearchReplaceWidget(QWidget* parent = nullptr);
    ~SearchReplaceWidget() override;

    QString searchText() const { return findEdit->text(); }
    QString replaceText() const { return replaceEdit->text(); }
    // The options are the check states of the actions below, read when a search runs.
    bool caseSensitive() const { return actionCaseSensitive->isChecked(); }
    bool wholeWords() const { return actionWholeWords->isChecked(); }
    bool useRegExp() const { return actionUseRegExp->isChecked(); }
    bool wholeCells() const { return actionWholeCells->isChecked(); }
    Mode mode() const { return m_mode; }
    QMenu* optionsMenu() const { return m_optionsMenu; }

    // The form. The main window puts the actions into its own menu; the documents read the
    // options' check states; the main window writes the search field directly.
    QAction* actionFindNext;
    QAction* actionFindPrev;
    QAction* actionFindAll;
    QAction* actionCaseSensitive;
    QAction* actionWholeWords;
    QAction* actionUseRegExp;
    QAction* actionReplaceAndFindNext;
    QAction* actionReplaceAndFindPrev;
    QAction* actionReplaceAll;
    QAction* actionFindNextInternal;
    QAction* actionFindPrevInternal;
    QAction* actionCancelInternal;
    QAction* actionWholeCells;
    QAction* actionSearchByRows;
    QAction* actionSearchByColumns;
    QAction* actionFindMode;
    QAction* actionReplaceMode;
    QGridLayout* gridLayout;
    QToolButton* findOptionsToolButton;
    VTLineEdit* findEdit;
    QToolButton* findPrevButton;
    QToolButton* findNextButton;
    QToolButton* findAllButton;
    VTLineEdit* replaceEdit;
    QToolButton* replaceFindButton;
    QToolButton* replaceAllButton;
    QToolButton* closeButton;

signals:
    void canceled();
    void searchHidden();
    void findNext();
    void findPrev();
    void findAll();
    void caseSensitiveToggled(bool checked);
    void wholeWordsToggled(bool checked);
    void useRegExpToggled(bool checked);
    void replaceAndFindNext();
    void replaceAndFindPrev();
    void replaceAll();
    void searchTextChanged(const QString& text);
    void replaceTextChanged(const QString& text);
    void wholeCellsToggled(bool checked);
    void searchOrientationChanged(Qt::Orientation orientation);
    void modeChanged(SearchReplaceWidget::Mode mode);

public slots:
    void open(SearchReplaceWidget::Focus focus);
    void open();
    // Text set here is no user edit: no searchTextChanged or replaceTextChanged follows.
    void setSearchText(const QString& text) { findEdit->setText(text); }
    void setReplaceText(const QString& text) { replaceEdit->setText(text); }
    // A change of state is announced by the matching toggled signal.
    void setCaseSensitive(bool on) { actionCaseSensitive->setChecked(on); }
    void setWholeWords(bool on) { actionWholeWords->setChecked(on); }
    void setUseRegExp(bool on) { actionUseRegExp->setChecked(on); }
    void setSearchTextFound(bool found);
    void setWholeCells(bool on) { actionWholeCells->setChecked(on); }
    void setSearchOrientation(Qt::Orientation orientation);
    void setMode(SearchReplaceWidget::Mode mode);
    void onSearchByRowsToggled(bool checked);
    void updateFindMode();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    // Enables the controls for the term, the visibility and the mode, and colours the search field.
    // It does not follow typing: the document's answer (setSearchTextFound) runs it.
    void updateControls();
    void rebuildOptionsMenu();

    QMenu* m_optionsMenu = nullptr;
    bool m_searchTextFound = false;
    Mode m_mode = TextMode;
};

// The bar of the main window, for the documents; null while there is none.
extern QPointer<SearchReplaceWidget> activeSearchReplaceWidget;
