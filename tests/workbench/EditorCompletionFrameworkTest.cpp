// The completion framework: what an entry shows and inserts, how lists of entries are released, and
// how the popup list takes its keys and clicks.
#include "support/TestSupport.h"

#include "workbench/editor/VTSciAutoComplete.h"
#include "workbench/editor/VTSciTip.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Filled by collectFrameworkWarnings. It is a global because a Qt message handler is a plain
// function pointer and can carry no captures. It outlives each test, so a test that counts
// warnings clears it before installing the handler.
QStringList g_frameworkWarnings;

// Keeps warnings and drops messages of other types without passing them on to the previous
// handler. That is why the tests install it around a few calls only and then put the earlier
// handler back.
void collectFrameworkWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_frameworkWarnings << message;
}

// Delivers the pending deleteLater() events of all objects at once. The tests run no event loop
// that would do it, so without this call a QPointer to an object released that way would still be
// set.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An editor with a text, the caret at the end.
std::unique_ptr<QsciScintilla> makeEditor(const QString& text)
{
    // UTF-8 is switched on before the text goes in, so that Scintilla's positions count UTF-8
    // bytes. In "é ab" the space is at position 2, not 1.
    auto editor = std::make_unique<QsciScintilla>();
    editor->setUtf8(true);
    editor->setText(text);
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    return editor;
}

// The caret as a Scintilla position, which counts bytes of the document's encoding rather than
// characters.
int caretOf(const QsciScintilla& editor)
{
    return int(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

TEST(EditorCompletionFramework, AnEntryAnswersEveryRoleAndAnEmptyDescriptionIsItsLabel)
{
    QIcon icon(QStringLiteral(":/images/instance.png"));
    // The last argument marks an entry as temporary; the overload with a help topic, used for the
    // second entry, leaves it out and the flag is then false. Both entries live on the stack, so
    // they get no owner that would delete them.
    VTSciAutoCompleteEntry plain(QStringLiteral("trial1"), QString(), icon, nullptr, true);
    VTSciAutoCompleteEntry documented(QStringLiteral("abs"), QStringLiteral("Absolute value."),
                                      QStringLiteral("functions/abs"), icon, nullptr);
    EXPECT_TRUE(plain.isTemporary);
    EXPECT_FALSE(documented.isTemporary);

    struct Case
    {
        int role;
        QVariant plain;
        QVariant documented;
    };
    // A default QVariant stands for a role the entry does not answer. That differs from the plain
    // entry's help topic, which is answered with an empty string.
    const QList<Case> cases = {
        {Qt::DisplayRole, QStringLiteral("trial1"), QStringLiteral("abs")},
        {Qt::EditRole, QStringLiteral("trial1"), QStringLiteral("abs")},
        {Qt::WhatsThisRole, QStringLiteral("trial1"), QStringLiteral("Absolute value.")},
        {VTSciAutoCompleteBase::DescriptionRole, QStringLiteral("trial1"), QStringLiteral("Absolute value.")},
        {VTSciAutoCompleteBase::HelpTopicRole, QString(), QStringLiteral("functions/abs")},
        {Qt::ToolTipRole, QVariant(), QVariant()},
        {Qt::UserRole, QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain.data(c.role), c.plain) << c.role;
        EXPECT_EQ(documented.data(c.role), c.documented) << c.role;
    }
    EXPECT_TRUE(plain.data(Qt::DecorationRole).canConvert<QIcon>());
    // The variant holds the entry's address under the base class's pointer type, so a reader gets
    // back the very same object whatever kind of entry it is.
    const QVariant carried = plain.data(VTSciAutoCompleteBase::EntryRole);
    EXPECT_STREQ(carried.typeName(), "VTSciAutoCompleteBase*");
    EXPECT_EQ(carried.value<VTSciAutoCompleteBase*>(), &plain);

    QObject owner;
    // The action becomes a child of the object passed in and is deleted with it. Its data points
    // to the entry instead of holding a copy, so the entry has to outlive any use of that pointer.
    QAction* action = plain.createAction(&owner);
    EXPECT_EQ(action->parent(), &owner);
    EXPECT_EQ(action->text(), QStringLiteral("trial1"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("trial1"));
    EXPECT_EQ(action->statusTip(), QStringLiteral("trial1"));
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_EQ(action->data().value<VTSciAutoCompleteBase*>(), &plain);

    // A name from the script that looks like markup stays text in the action's tool tip too.
    VTSciAutoCompleteEntry tagged(QStringLiteral("<b>x</b>"), QString(), QIcon(), nullptr, true);
    QAction* taggedAction = tagged.createAction(&owner);
    // Qt renders a tool tip that looks like markup as rich text, so the angle brackets have to
    // arrive escaped. The status tip, checked next, carries the raw characters.
    EXPECT_TRUE(taggedAction->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_EQ(taggedAction->statusTip(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(taggedAction->icon().isNull());
}

TEST(EditorCompletionFramework, ReleasingWarnsOncePerDeletedEntryAndDeletesTheTemporaries)
{
    QObject owner;
    // The QPointers turn null when their object is destroyed, which is how the test sees who was
    // released. This entry is built without the temporary flag and must survive.
    QPointer<VTSciAutoCompleteBase> kept = new VTSciAutoCompleteEntry(QStringLiteral("kept"), QString(),
                                                                      QString(), QIcon(), &owner);
    QPointer<VTSciAutoCompleteBase> first =
        new VTSciAutoCompleteEntry(QStringLiteral("a"), QString(), QIcon(), &owner, true);
    QPointer<VTSciAutoCompleteBase> second =
        new VTSciAutoCompleteEntry(QStringLiteral("b"), QString(), QIcon(), &owner, true);
    // A plain pointer, because the test deletes this one itself. Deleting a child takes it off its
    // parent's list, so owner does not delete it a second time.
    auto* gone = new VTSciAutoCompleteEntry(QStringLiteral("gone"), QString(), QIcon(), &owner, true);

    VTSciAutoCompleteModel model;
    ASSERT_TRUE(model.setEntries({kept, first, gone, second}));
    // The model still lists the entry after it dies and must notice that rather than read through
    // the old pointer. The row stays in place, so "b" is still found at row 3 and later indexes do
    // not shift.
    delete gone;
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.data(model.index(2), Qt::DisplayRole).isValid()) << "a deleted entry is an empty row";
    EXPECT_EQ(model.data(model.index(3), Qt::DisplayRole).toString(), QStringLiteral("b"));
    // A refused empty list is reported by the false result. Emptying the model is the task of
    // clear(), used below.
    EXPECT_FALSE(model.setEntries({})) << "an empty list leaves the rows";
    EXPECT_EQ(model.rowCount(), 4);
    // The model is a flat list: a row used as a parent has no rows of its own.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    g_frameworkWarnings.clear();
    // The handler covers the clear() call alone, so the single expected warning can only come from
    // releasing the four entries, one of which is dead.
    const QtMessageHandler previous = qInstallMessageHandler(collectFrameworkWarnings);
    model.clear();
    qInstallMessageHandler(previous);
    // The checks on the temporaries come after this, so they hold whether an entry is deleted
    // directly or through deleteLater().
    runDeferredDeletes();

    EXPECT_EQ(g_frameworkWarnings, QStringList{QStringLiteral("Found an already deleted entry in autocomplete list!")});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);

    // The engine's own lists are released the same way.
    VTSciAutoCompleteList list{new VTSciAutoCompleteEntry(QStringLiteral("c"), QString(), QIcon(), &owner, true),
                               kept};
    // Taken before the release, since the list is empty afterwards and first() would have nothing
    // to return.
    QPointer<VTSciAutoCompleteBase> temporary = list.first();
    releaseAutoCompleteEntries(list);
    runDeferredDeletes();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(temporary);
    EXPECT_TRUE(kept);
}

TEST(EditorCompletionFramework, ApplyReplacesTheTypedTextOrTheSelectionCountingUtf8Bytes)
{
    // Four characters but five UTF-8 bytes, so a caret placed by counting characters would end up
    // one position short.
    VTSciAutoCompleteEntry entry(QStringLiteral("abçd"), QString(), QIcon(), nullptr, false);
    // Without an editor there is nothing to change, and the entry answers false.
    EXPECT_FALSE(entry.apply(nullptr, false));

    // From the menu: the selection is replaced, wherever its anchor lies.
    auto editor = makeEditor(QStringLiteral("x = ab"));
    // The anchor is at 6 and the caret at 4, so "ab" is selected backwards. The replacement must
    // begin at the smaller of the two: 4 plus the label's 5 bytes puts the caret at 9.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, 6, 4);
    ASSERT_TRUE(entry.apply(editor.get(), false));
    EXPECT_EQ(editor->text(), QStringLiteral("x = abçd"));
    EXPECT_EQ(caretOf(*editor), 4 + 5) << "ç takes two bytes";
    EXPECT_FALSE(editor->hasSelectedText());

    // From the list, in an editor where no list was opened, nothing happens.
    editor = makeEditor(QStringLiteral("é ab"));
    g_frameworkWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectFrameworkWarnings);
    // The second argument says that the choice came from the list, which needs a place where the
    // typed text begins. A plain QsciScintilla and a VTScintilla without an open list both lack
    // one, so each refuses, warns once and keeps its text.
    EXPECT_FALSE(entry.apply(editor.get(), true));
    VTScintilla noList(nullptr);
    EXPECT_FALSE(entry.apply(&noList, true));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_frameworkWarnings.size(), 2);
    EXPECT_EQ(editor->text(), QStringLiteral("é ab"));
    EXPECT_TRUE(noList.text().isEmpty());

    // A document that is not UTF-8 counts characters.
    auto latin = std::make_unique<QsciScintilla>();
    // Outside UTF-8 mode "ç" is stored as one byte, so inserting the label into the empty document
    // moves the caret from 0 to 4, not 5.
    latin->setUtf8(false);
    ASSERT_TRUE(entry.apply(latin.get(), false));
    EXPECT_EQ(caretOf(*latin), 4);
}

// A shown popup over an editor in a window, listing the given labels.
struct ShownList
{
    // Builds the whole arrangement and leaves the list open with its first row current. The editor
    // holds "ab" with the caret behind it, so anything a test types appears after those letters.
    explicit ShownList(const QStringList& labels) : editor(makeEditor(QStringLiteral("ab")))
    {
        // The window now counts the editor among its children while the unique_ptr still owns it.
        // The editor is declared after the window and so is destroyed first, which removes it from
        // the window before the window deletes its children.
        editor->setParent(&window);
        editor->resize(400, 300);
        window.resize(400, 300);
        window.show();
        tip = new VTSciTip(editor.get(), editor->font());
        view = new VTSciAutoCompleteView(tip, editor.get());
        VTSciAutoCompleteList entries;
        for (const QString& label : labels)
            entries << new VTSciAutoCompleteEntry(label, QStringLiteral("About %1.").arg(label), QIcon(), &owner, true);
        model.setEntries(entries);
        view->setModel(&model);
        // The list is placed in screen coordinates because it is a window of its own, not a child
        // drawn inside the editor.
        view->move(editor->mapToGlobal(QPoint(0, 20)));
        view->resize(150, 120);
        view->show();
        // Makes row 0 the starting point, so one press of Down leads to row 1. Becoming current
        // also brings up the tip with that row's description.
        view->setCurrentIndex(model.index(0));
    }

    QWidget window;
    // Parent of the labels' entries. It is declared before the editor and the model, so the
    // entries still exist while those two are torn down.
    QObject owner;
    std::unique_ptr<QsciScintilla> editor;
    VTSciAutoCompleteModel model;
    VTSciTip* tip;
    VTSciAutoCompleteView* view;
};

// With one row, Return is not taken as a choice: the list closes and the key goes on to the
// editor, turning "ab" into "ab" and a line break. With two rows it chooses the current one, and
// the editor never sees the key.
TEST(EditorCompletionFramework, ReturnPassesOnWithOneRowAndAppliesWithTwo)
{
    ShownList one({QStringLiteral("alpha")});
    QSignalSpy appliedOne(one.view, &VTSciAutoCompleteView::applyAutoComplete);
    QTest::keyClick(one.view, Qt::Key_Return);
    EXPECT_EQ(appliedOne.count(), 0);
    EXPECT_FALSE(one.view->isVisible());
    EXPECT_EQ(one.editor->text(), QStringLiteral("ab\n")) << "the editor got the line break";

    ShownList two({QStringLiteral("alpha"), QStringLiteral("beta")});
    QSignalSpy appliedTwo(two.view, &VTSciAutoCompleteView::applyAutoComplete);
    QTest::keyClick(two.view, Qt::Key_Down);
    EXPECT_EQ(two.view->currentIndex().row(), 1) << "the list moves";
    QTest::keyClick(two.view, Qt::Key_Return);
    // An ASSERT, because the next line reads the first recorded signal and would fail on an empty
    // spy.
    ASSERT_EQ(appliedTwo.count(), 1);
    EXPECT_EQ(appliedTwo.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_FALSE(two.view->isVisible());
    // The view announces the choice through its signal and leaves the text alone. Nothing is
    // connected to the signal here, so "ab" stays.
    EXPECT_EQ(two.editor->text(), QStringLiteral("ab"));
}

TEST(EditorCompletionFramework, TypingGoesToTheEditorAndEscapeOnlyCloses)
{
    ShownList list({QStringLiteral("alpha"), QStringLiteral("beta")});
    QSignalSpy applied(list.view, &VTSciAutoCompleteView::applyAutoComplete);
    // The keys are sent to the list, not to the editor. "ab" grows to "abc." and Backspace, passed
    // on in the same way, takes the point off again.
    QTest::keyClicks(list.view, QStringLiteral("c."));
    QTest::keyClick(list.view, Qt::Key_Backspace);
    EXPECT_EQ(list.editor->text(), QStringLiteral("abc"));
    EXPECT_TRUE(list.view->isVisible());
    QTest::keyClick(list.view, Qt::Key_Escape);
    EXPECT_FALSE(list.view->isVisible());
    EXPECT_EQ(list.editor->text(), QStringLiteral("abc"));
    EXPECT_EQ(applied.count(), 0);
}

TEST(EditorCompletionFramework, ADoubleClickAppliesAndHides)
{
    ShownList list({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    QSignalSpy applied(list.view, &VTSciAutoCompleteView::applyAutoComplete);
    // visualRect() answers in the viewport's coordinates, so the clicks below are sent to the
    // viewport and not to the view around it.
    const QPoint row = list.view->visualRect(list.model.index(2)).center();
    // A double click is a click and then the second press.
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    // The first click of a double click must not close the list, or the second press would have no
    // row to land on.
    EXPECT_TRUE(list.view->isVisible());
    QTest::mouseDClick(list.view->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    // QTest::mouseDClick sends presses and releases of its own around the double click, so the
    // test asks for at least one signal and reads the last.
    ASSERT_GE(applied.count(), 1);
    EXPECT_EQ(applied.last().at(0).value<QModelIndex>().row(), 2);
    EXPECT_FALSE(list.view->isVisible());
}

TEST(EditorCompletionFramework, PressesOutsideCloseTheListUnlessTheyAreOnItsTip)
{
    ShownList list({QStringLiteral("alpha"), QStringLiteral("beta")});
    ASSERT_TRUE(list.tip->isVisible());
    QSignalSpy topics(list.tip, &VTSciTip::clicked);
    // Gives the tip a help topic while keeping it where it already is. The topic is what its
    // clicked signal is expected to carry.
    list.tip->showTip(list.tip->shownPosition(), QStringLiteral("The alpha page."), QStringLiteral("attributes/alpha"),
                      QRect());
    // An open popup receives mouse presses made outside it too, with positions relative to itself.
    // The event is therefore sent to the view with the screen point mapped into its coordinates,
    // which may be negative or beyond its size.
    const auto pressAt = [&list](const QPoint& global) {
        QMouseEvent press(QEvent::MouseButtonPress, list.view->mapFromGlobal(global), global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.view, &press);
    };
    // Three pixels inside the tip. The view has to recognise the tip under the screen point, hand
    // the press over as a click and stay open.
    pressAt(list.tip->mapToGlobal(QPoint(3, 3)));
    ASSERT_EQ(topics.count(), 1);
    EXPECT_EQ(topics.first().at(0).toString(), QStringLiteral("attributes/alpha"));
    EXPECT_TRUE(list.view->isVisible());

    // Up and to the left of the list, while the tip sits at its right edge, so the point belongs
    // to neither.
    pressAt(list.view->mapToGlobal(QPoint(-30, -30)));
    EXPECT_FALSE(list.view->isVisible());
    EXPECT_FALSE(list.tip->isVisible()) << "the tip goes with the list";
}

TEST(EditorCompletionFramework, WhileItIsOpenTheListTakesTheEditorsChoosingKeys)
{
    ShownList list({QStringLiteral("alpha"), QStringLiteral("beta")});
    QSignalSpy applied(list.view, &VTSciAutoCompleteView::applyAutoComplete);
    // Keys that reach the editor itself: Down moves in the list, Return chooses.
    QTest::keyClick(list.editor.get(), Qt::Key_Down);
    EXPECT_EQ(list.view->currentIndex().row(), 1);
    QTest::keyClick(list.editor.get(), Qt::Key_Return);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.first().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(list.editor->text(), QStringLiteral("ab")) << "the editor did not get them";

    // A press on the editor closes the list.
    list.view->show();
    QTest::mousePress(list.editor.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(list.view->isVisible());
}

// While the list is open the popup is the active window to Qt, and the window's shortcuts never
// match: a key that one command of the window answers closes the list and runs that command. The
// list's own keys, typing, the editor's own bound keys and keys of no single enabled window-wide
// command keep going where they went.
TEST(EditorCompletionFramework, TheWindowsCommandsAnswerTheirKeysWhileTheListIsOpen)
{
    // One key press with the state expected after it. The first member names the case in failure
    // messages, and the last is the editor's whole text.
    struct Case
    {
        const char* what;
        QKeySequence key;
        QString ran;  // the command that ran, empty for none
        bool listOpen;
        int row;  // the list's current row, -1 when it is not asked about
        QString text;
    };
    // The first four keys run a command and close the list; the other six run nothing and leave it
    // open. A row of 0 shows that the key did not move the list, while Down must reach row 1 even
    // though a window command has the same key.
    const Case cases[] = {
        {"an action of the window", QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("save"), false, -1,
         QStringLiteral("ab")},
        {"an action of a menu", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), QStringLiteral("save as"), false, -1,
         QStringLiteral("ab")},
        {"a shortcut of the window", QKeySequence(Qt::Key_F5), QStringLiteral("run"), false, -1, QStringLiteral("ab")},
        {"a menu title's letter", QKeySequence(Qt::ALT | Qt::Key_T), QStringLiteral("tools menu"), false, -1,
         QStringLiteral("ab")},
        {"a list key a window command also has", QKeySequence(Qt::Key_Down), QString(), true, 1, QStringLiteral("ab")},
        {"typing a key a window command also has", QKeySequence(Qt::Key_X), QString(), true, -1, QStringLiteral("abx")},
        {"a key the editor binds", QKeySequence(Qt::CTRL | Qt::Key_A), QString(), true, -1, QStringLiteral("ab")},
        {"a disabled action", QKeySequence(Qt::CTRL | Qt::Key_P), QString(), true, 0, QStringLiteral("ab")},
        {"an action of another widget alone", QKeySequence(Qt::CTRL | Qt::Key_G), QString(), true, 0,
         QStringLiteral("ab")},
        {"a key two commands have", QKeySequence(Qt::CTRL | Qt::Key_K), QString(), true, 0, QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since a key may close the list, move its row or change the
        // text.
        ShownList list({QStringLiteral("alpha"), QStringLiteral("beta")});
        QStringList ran;
        QWidget* window = &list.window;
        // Every action is a child of the window, but holder is the widget it is added to, and that
        // decides where its shortcut counts. The name is captured by value because the connection
        // outlives this call.
        const auto command = [&ran, window](const QString& name, const QKeySequence& key, QWidget* holder) {
            auto* action = new QAction(name, window);
            action->setShortcut(key);
            QObject::connect(action, &QAction::triggered, [&ran, name] { ran << name; });
            holder->addAction(action);
            return action;
        };
        command(QStringLiteral("save"), QKeySequence(Qt::CTRL | Qt::Key_S), window);
        // Belongs to the window but is neither shown nor put in the menu bar; the shortcuts of its
        // actions must be found all the same.
        auto* menu = new QMenu(window);
        command(QStringLiteral("save as"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), menu);
        command(QStringLiteral("next"), QKeySequence(Qt::Key_Down), window);
        command(QStringLiteral("ex"), QKeySequence(Qt::Key_X), window);
        command(QStringLiteral("select all"), QKeySequence(Qt::CTRL | Qt::Key_A), window);
        command(QStringLiteral("print"), QKeySequence(Qt::CTRL | Qt::Key_P), window)->setEnabled(false);
        // With this context the shortcut counts only while the window widget itself has the focus,
        // so it must not answer from the list.
        command(QStringLiteral("go to"), QKeySequence(Qt::CTRL | Qt::Key_G), window)
            ->setShortcutContext(Qt::WidgetShortcut);
        command(QStringLiteral("kill"), QKeySequence(Qt::CTRL | Qt::Key_K), window);
        // The same key as "kill", held by another widget. With two candidates the key is ambiguous
        // and neither may run.
        command(QStringLiteral("keep"), QKeySequence(Qt::CTRL | Qt::Key_K), menu);
        auto* bar = new QMenuBar(window);
        // The ampersand makes T the title's letter, so Alt+T opens this menu. The opening is
        // observed through aboutToShow, as no action is triggered by it.
        QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
        tools->addAction(QStringLiteral("Port monitor"));
        QObject::connect(tools, &QMenu::aboutToShow, [&ran] { ran << QStringLiteral("tools menu"); });
        // The window is already on screen, and a child added to a shown window stays hidden until
        // it is shown explicitly.
        bar->show();
        auto* run = new QShortcut(QKeySequence(Qt::Key_F5), window);
        QObject::connect(run, &QShortcut::activated, [&ran] { ran << QStringLiteral("run"); });

        // The first element of the sequence packs key and modifiers into one number, and the mask
        // separates them. Ctrl+Shift+S becomes Key_S with the control and shift modifiers.
        const int key = c.key[0];
        QTest::keyClick(list.view, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        // An empty name has to become an empty list. A list holding one empty string would not
        // equal it.
        EXPECT_EQ(ran, c.ran.isEmpty() ? QStringList() : QStringList{c.ran});
        EXPECT_EQ(list.view->isVisible(), c.listOpen);
        if (c.row >= 0) {
            EXPECT_EQ(list.view->currentIndex().row(), c.row);
        }
        EXPECT_EQ(list.editor->text(), c.text);
    }
}

TEST(EditorCompletionFramework, TheSelectedRowDescribesItselfInTheTipBesideTheList)
{
    // Declared before the list so that the two entries made below outlive the model that shows
    // them.
    QObject owner;
    ShownList list({QStringLiteral("alpha"), QStringLiteral("beta")});
    EXPECT_TRUE(list.tip->isVisible());
    EXPECT_EQ(list.tip->text(), QStringLiteral("About alpha."));
    EXPECT_TRUE(list.view->isTipTimerActive());
    // The tip's left edge meets the list's right edge, so it covers none of the rows.
    EXPECT_EQ(list.tip->shownPosition().x(), list.view->mapToGlobal(QPoint(list.view->width(), 0)).x());

    // Catalogue help keeps its markup; a name from the script shows its characters.
    auto* help = new VTSciAutoCompleteEntry(QStringLiteral("trial"), QStringLiteral("The <i>trial</i>."),
                                            QStringLiteral("elements/trial"), QIcon(), &owner);
    auto* tagged = new VTSciAutoCompleteEntry(QStringLiteral("<b>x</b>"), QString(), QIcon(), &owner, true);
    list.model.setEntries({help, tagged});
    // Row 1 is the name from the script. Its description is empty, so the tip falls back to the
    // label and must show it as plain text, or the tags would vanish and a bold x appear.
    list.view->setCurrentIndex(list.model.index(1));
    EXPECT_EQ(list.tip->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(list.tip->textFormat(), Qt::PlainText);
    // Leaves a picture for a person to look at. The result of save() is not checked, so a failure
    // to write does not fail the test.
    list.tip->grab().save(testsupport::artifactsFolder() + QStringLiteral("/editor-completion-tip-plain.png"));

    // When the delay runs out with nothing selected, the tip goes.
    list.view->selectionModel()->clearSelection();
    EXPECT_FALSE(list.tip->isVisible());
    // The tip is put up by hand, so that the next check can only pass if the timer's handling
    // takes it down.
    list.tip->showTip(QPoint(1, 1), QStringLiteral("left over"), QString(), QRect());
    // A timer event made with the view's own timer id and delivered directly stands in for waiting
    // out the delay.
    QTimerEvent delay(list.view->tipTimerId());
    QApplication::sendEvent(list.view, &delay);
    EXPECT_FALSE(list.tip->isVisible());
    // Handling the event also stops the timer, which would otherwise keep firing at every
    // interval.
    EXPECT_FALSE(list.view->isTipTimerActive());

    list.view->hide();
    EXPECT_FALSE(list.tip->isVisible());
}

} // namespace
