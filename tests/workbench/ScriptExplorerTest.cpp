#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include "platform/ui/DesktopLauncher.h"
#include "workbench/DocumentHandle.h"
#include "workbench/DocumentPosition.h"
#include "workbench/FileFilters.h"
#include "workbench/VTConfig.h"
#include "workbench/editor/ExplorerDockWidget.h"
#include "workbench/editor/ScriptBeautifier.h"
#include "workbench/editor/ScriptExplorerModels.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editortest::EditorWithModel;

const QByteArray twoTrialsAndABlock = "<trial t1>\n/timeout = 10\n</trial>\n\n"
                                      "<defaults>\n/screencolor = black\n/txcolor = white\n</defaults>\n\n"
                                      "<trial t2>\n/timeout = 20\n/posttrialpause = 5\n</trial>\n\n"
                                      "<block b>\n/trials = [1 = t1; 2 = t2]\n</block>\n\n"
                                      "<include>\n/precondition = (1 == 1)\n/file = \"x.vtx\"\n</include>\n";

// The rows under parent as "text(children)", in the order the view shows them.
QStringList rowsOf(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        rows << QStringLiteral("%1(%2)").arg(index.data().toString()).arg(model->rowCount(index));
    }
    return rows;
}

// The whole tree under parent, depth first, one "depth:text" a row, in the order the view shows them.
QStringList treeOf(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        rows << QStringLiteral("%1:%2").arg(depth).arg(index.data().toString());
        rows << treeOf(model, index, depth + 1);
    }
    return rows;
}

QModelIndex rowNamed(const QAbstractItemModel* model, const QString& text, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text)
            return index;
        const QModelIndex below = rowNamed(model, text, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// An explorer over a real editor and its model, with every item model checked for consistency as the
// text changes (a broken row report stops the process).
struct ScriptExplorerTest : ::testing::Test
{
    EditorWithModel h;
    DocumentHandleRef handle{new DocumentHandle};
    std::unique_ptr<ExplorerDockWidget> explorer;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    QList<platform::LaunchRequest> launches;

    void SetUp() override
    {
        platform::setLaunchRecorder([this](const platform::LaunchRequest& request) {
            launches << request;
            return true;
        });
        open();
    }
    void TearDown() override
    {
        testers.clear();
        explorer.reset();
        platform::setLaunchRecorder(nullptr);
        VTConfig::instance()->setDefaultExplorerMode(0);
    }
    void open()
    {
        testers.clear();
        explorer = std::make_unique<ExplorerDockWidget>(handle);
        explorer->resize(405, 305);
        explorer->setScriptModel(&h.model);
        for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(explorer->positionModel()),
                                          static_cast<QAbstractItemModel*>(explorer->groupedModel()),
                                          static_cast<QAbstractItemModel*>(explorer->proxyModel())})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    QAbstractItemModel* view() const { return explorer->proxyModel(); }
    QToolButton* button(const char* name) const { return explorer->findChild<QToolButton*>(QLatin1String(name)); }
    void styleAll() { h.styleTo(h.length()); }
    // What the explorer shows in this view (its button's name) of a fresh read of the text in the
    // editor now; the model holds what that read gives.
    QStringList freshTree(const char* mode)
    {
        EditorWithModel fresh;
        ExplorerDockWidget freshExplorer(handle);
        freshExplorer.setScriptModel(&fresh.model);
        freshExplorer.findChild<QToolButton*>(QLatin1String(mode))->click();
        fresh.load(h.text());
        fresh.styleTo(fresh.length());
        EXPECT_EQ(editortest::outlineOf(h.model), editortest::outlineOf(fresh.model)) << mode;
        return treeOf(freshExplorer.proxyModel());
    }
    void makeCurrent(const QString& text)
    {
        const QModelIndex index = rowNamed(view(), text);
        ASSERT_TRUE(index.isValid()) << text.toStdString();
        explorer->treeView()->setCurrentIndex(index);
    }
};

TEST_F(ScriptExplorerTest, TheTypeViewGroupsByTypeAndShowsATwiceDefinedSingleInstanceInRed)
{
    VTConfig::instance()->setDefaultExplorerMode(2);
    open();
    h.load(twoTrialsAndABlock + "\n<defaults>\n/txcolor = red\n</defaults>\n");
    ASSERT_TRUE(button("typeViewButton")->isChecked());
    EXPECT_EQ(explorer->proxyModel()->mode(), 2);

    QStringList rows = rowsOf(view());
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"block(1)", "defaults(1)", "defaults(2)", "include(1)", "trial(2)"}));
    EXPECT_EQ(rowsOf(view(), rowNamed(view(), "trial")), (QStringList{"trial.t1(1)", "trial.t2(2)"}));
    for (int row = 0; row < view()->rowCount(); ++row) {
        const QModelIndex index = view()->index(row, 0);
        const QVariant brush = index.data(Qt::ForegroundRole);
        if (index.data().toString() == QLatin1String("defaults"))
            EXPECT_EQ(brush.value<QBrush>().color(), QColor(Qt::red));
        else
            EXPECT_FALSE(brush.isValid()) << index.data().toString().toStdString();
    }
    explorer->treeView()->expandAll();
    EXPECT_TRUE(explorer->grab().save(testsupport::artifactsFolder() + QStringLiteral("/script-explorer-types.png")));

    // Without the second definition the first one is no longer red.
    const int second = h.position("<defaults>", h.position("<defaults>") + 1);
    h.remove(second, h.length() - second);
    styleAll();
    const QModelIndex defaults = rowNamed(view(), "defaults");
    ASSERT_TRUE(defaults.isValid());
    EXPECT_FALSE(defaults.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(rowsOf(view(), defaults), (QStringList{"screencolor(0)", "txcolor(0)"}));
}

TEST_F(ScriptExplorerTest, ViewsSortByNameIgnoringCaseOrByPlaceInTheText)
{
    h.load("<trial zeta>\n</trial>\n<trial B>\n</trial>\n<trial a>\n/timeout = 1\n</trial>\n");
    ASSERT_TRUE(button("alphabeticViewButton")->isChecked());
    EXPECT_EQ(rowsOf(view()), (QStringList{"trial.a(1)", "trial.B(0)", "trial.zeta(0)"}));

    button("positionViewButton")->click();
    EXPECT_EQ(explorer->proxyModel()->mode(), 1);
    EXPECT_EQ(rowsOf(view()), (QStringList{"trial.zeta(0)", "trial.B(0)", "trial.a(1)"}));
    // Text typed above every element moves them all; a new element takes its place in the order.
    h.insert(0, "<text first>\n</text>\n\n");
    styleAll();
    EXPECT_EQ(rowsOf(view()), (QStringList{"text.first(0)", "trial.zeta(0)", "trial.B(0)", "trial.a(1)"}));

    button("alphabeticViewButton")->click();
    EXPECT_EQ(rowsOf(view()), (QStringList{"text.first(0)", "trial.a(1)", "trial.B(0)", "trial.zeta(0)"}));
}

TEST_F(ScriptExplorerTest, EditsMoveRowsBetweenGroupsAndUpdateEveryView)
{
    h.load(twoTrialsAndABlock);
    button("typeViewButton")->click();
    // t2 becomes a block: it leaves the trials and joins the block group.
    const int type = h.position("<trial t2>") + 1;
    h.remove(type, 5);
    h.insert(type, "block");
    styleAll();
    EXPECT_EQ(rowsOf(view(), rowNamed(view(), "trial")), QStringList{"trial.t1(1)"});
    EXPECT_EQ(rowNamed(view(), "block.t2").parent().data().toString(), QStringLiteral("block"));
    EXPECT_EQ(view()->rowCount(rowNamed(view(), "block")), 2);

    // A new setting and a removed one show in the element's children.
    h.insert(h.position("/timeout = 10\n") + 14, "/pretrialpause = 3\n");
    styleAll();
    // The type view sorts the children by their texts, the position view by their places.
    EXPECT_EQ(rowsOf(view(), rowNamed(view(), "trial.t1")), (QStringList{"pretrialpause(0)", "timeout(0)"}));
    button("positionViewButton")->click();
    EXPECT_EQ(rowsOf(view(), rowNamed(view(), "trial.t1")), (QStringList{"timeout(0)", "pretrialpause(0)"}));
    const int line = h.position("/txcolor");
    h.remove(line, h.position("\n", line) + 1 - line);
    styleAll();
    EXPECT_EQ(rowsOf(view(), rowNamed(view(), "defaults")), QStringList{"screencolor(0)"});
    EXPECT_EQ(rowsOf(view()).replaceInStrings(QRegularExpression("\\(.*"), QString()),
              (QStringList{"trial.t1", "defaults", "block.t2", "block.b", "include"}));
    // Removing the last trial removes its group.
    const int t1 = h.position("<trial t1>");
    h.remove(t1, h.position("</trial>") + 8 - t1);
    styleAll();
    button("typeViewButton")->click();
    EXPECT_FALSE(rowNamed(view(), "trial").isValid());
}

// The changes of the rows the tree shows: one by one, or in resets.
struct ChangeCount
{
    int rows = 0;
    int resets = 0;
    QList<QMetaObject::Connection> connections;

    explicit ChangeCount(ExplorerDockWidget& explorer)
    {
        const QAbstractItemModel* model = explorer.proxyModel();
        connections << QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { ++rows; })
                    << QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { ++rows; })
                    << QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
    ~ChangeCount()
    {
        for (const QMetaObject::Connection& connection : qAsConst(connections))
            QObject::disconnect(connection);
    }
};

// Formatting a line of thousands of elements changes nearly all of them; each view follows in a few
// resets rather than thousands of row changes, and shows what a fresh read of the new text gives; so
// does the format's undo. A small edit afterwards still goes row by row.
TEST_F(ScriptExplorerTest, AChangeOfThousandsOfElementsReachesEveryViewAsOneChange)
{
    const QByteArray script = editortest::oneLineElements(500000) + "\n";
    for (const char* mode : {"alphabeticViewButton", "positionViewButton", "typeViewButton"}) {
        open();
        // The testers walk every row at every change: on thousands of rows, minutes. The rows are
        // compared with a fresh read's instead.
        testers.clear();
        button(mode)->click();
        h.load(script);
        styleAll();
        const int elements = h.model.elements().size();
        ASSERT_GT(elements, 3000);
        explorer->treeView()->expandToDepth(0);

        ScriptBeautifier beautifier(&h.editor);
        QSignalSpy completed(&beautifier, &ScriptBeautifier::completed);
        QSignalSpy modified(&h.editor, &VTScintilla::textModified);
        for (int step = 0; step < 2; ++step) {
            const ChangeCount changes(*explorer);
            modified.clear();
            if (step == 0) {
                beautifier.start();
                ASSERT_TRUE(completed.wait(60000)) << mode;
                ASSERT_NE(h.text(), script);
            } else {
                h.editor.undo();
                ASSERT_EQ(h.text(), script);
            }
            styleAll();
            EXPECT_GE(changes.resets, 1) << mode << " step " << step;
            EXPECT_LE(changes.resets, 3 * modified.count()) << mode << " step " << step;
            EXPECT_LT(changes.rows, elements / 4) << mode << " step " << step;
            EXPECT_EQ(treeOf(view()), freshTree(mode)) << mode << " step " << step;
        }

        const ChangeCount changes(*explorer);
        h.insert(h.length(), "<text extra>\n</text>\n");
        styleAll();
        EXPECT_EQ(changes.resets, 0) << mode;
        EXPECT_GE(changes.rows, 1) << mode;
        EXPECT_TRUE(rowNamed(view(), "text.extra").isValid()) << mode;
    }
}

// An undo or a redo that scrolls the shown editor asks for styles before the editor reports the text
// it inserted. The explorer still shows each element once, as a fresh read of the text does.
TEST_F(ScriptExplorerTest, AFormatUndoneAndRedoneInAShownEditorLeavesEachElementOnce)
{
    QByteArray script;
    for (int i = 0; i < 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        script += "<text t" + n + "> /items = (\"word" + n + "\") </text> <trial r" + n + "> /stimulustimes = [0 = t"
                  + n + "] /validresponse = (\" \") </trial> ";
    }
    // The testers would walk every row at every change: the rows are compared with a fresh read's.
    testers.clear();
    h.load(script);
    styleAll();
    // Shown and scrolled to the end of the line, the editor scrolls again at the undo and the redo.
    h.editor.show();
    h.editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QCoreApplication::processEvents();
    ScriptBeautifier beautifier(&h.editor);
    QSignalSpy completed(&beautifier, &ScriptBeautifier::completed);
    beautifier.start();
    ASSERT_TRUE(completed.wait(60000));
    const QByteArray formatted = h.text();
    ASSERT_NE(formatted, script);

    for (const bool undo : {true, false}) {
        if (undo)
            h.editor.undo();
        else
            h.editor.redo();
        ASSERT_EQ(h.text(), undo ? script : formatted);
        styleAll();
        EXPECT_EQ(h.model.elements().size(), 600) << "undo " << undo;
        EXPECT_EQ(treeOf(view()), freshTree("alphabeticViewButton")) << "undo " << undo;
    }
}

TEST_F(ScriptExplorerTest, ActivatingARowGoesToItsPlaceAndTheFolderButtonOpensTheScriptsFolder)
{
    h.load(twoTrialsAndABlock);
    button("typeViewButton")->click();
    QSignalSpy spy(explorer.get(), &ExplorerDockWidget::goToPosition);

    explorer->onActivated(rowNamed(view(), "trial"));
    EXPECT_EQ(spy.count(), 0) << "a type-group row goes nowhere";

    explorer->onActivated(rowNamed(view(), "posttrialpause"));
    ASSERT_EQ(spy.count(), 1);
    auto position = spy.takeFirst().first().value<DocumentPosition>();
    EXPECT_EQ(position.kind(), DocumentPosition::Range);
    EXPECT_EQ(position.document(), handle);
    EXPECT_EQ(position.rangeStart(), h.position("/posttrialpause") + 1);
    EXPECT_EQ(position.rangeEnd(), h.position("<trial t2>"));

    explorer->onActivated(rowNamed(view(), "block.b"));
    position = spy.takeFirst().first().value<DocumentPosition>();
    EXPECT_EQ(position.rangeStart(), h.position("<block b>"));
    EXPECT_EQ(position.rangeEnd(), h.position("<block b>"));

    // Unsaved: the last document folder; saved: the script's own.
    QTemporaryDir last;
    const QDir before = lastDocumentDirectory();
    setLastDocumentDirectory(QDir(last.path()));
    button("openFolderButton")->click();
    handle->setPath(last.path() + QStringLiteral("/sub/s.vtx"));
    button("openFolderButton")->click();
    setLastDocumentDirectory(before);
    ASSERT_EQ(launches.size(), 2);
    EXPECT_EQ(launches[0].kind, platform::LaunchRequest::Open);
    EXPECT_EQ(launches[0].path, QDir(last.path()).absolutePath());
    EXPECT_EQ(launches[1].path, last.path() + QStringLiteral("/sub"));
}

TEST_F(ScriptExplorerTest, TheTreeTellsTheMainWindowAboutItsCurrentRow)
{
    ExplorerTreeView* tree = explorer->treeView();
    int first = -7;
    int second = -7;
    // Nothing to tell about an empty script.
    h.load("");
    EXPECT_EQ(view()->rowCount(), 0);
    EXPECT_EQ(tree->elementName(0), QString());
    EXPECT_EQ(tree->helpTopic(), QString());
    EXPECT_EQ(tree->fileAttribute(0, first, second), QString());
    EXPECT_EQ(first, -7);

    h.load(twoTrialsAndABlock);
    QSignalSpy current(explorer.get(), &ExplorerDockWidget::scriptExplorerCurrentChanged);
    struct Case
    {
        const char* row;
        const char* runnable;
        const char* name;
        const char* topic;
        const char* file;
    };
    const Case cases[] = {
        {"trial.t1", "trial.t1", "trial.t1", "elements/trial", ""},
        {"defaults", "", "defaults", "elements/defaults", ""},
        {"timeout", "", "", "attributes/timeout", ""},
        {"file", "", "", "attributes/file", "file"},
    };
    for (const Case& c : cases) {
        makeCurrent(QLatin1String(c.row));
        EXPECT_EQ(tree->elementName(1), QLatin1String(c.runnable)) << c.row;
        EXPECT_EQ(tree->elementName(0), QLatin1String(c.name)) << c.row;
        EXPECT_EQ(tree->helpTopic(), QLatin1String(c.topic)) << c.row;
        EXPECT_EQ(tree->wordAtCaret(), QString());
    }
    EXPECT_EQ(current.count(), int(std::size(cases)));

    // The setting named "file" is a file attribute; another one answers only when files are not asked for.
    makeCurrent("precondition");
    EXPECT_EQ(tree->fileAttribute(1, first, second), QString());
    EXPECT_EQ(first, -7);
    EXPECT_EQ(tree->fileAttribute(0, first, second), QStringLiteral("precondition"));
    makeCurrent("file");
    EXPECT_EQ(tree->fileAttribute(1, first, second), QStringLiteral("file"));
    EXPECT_EQ(first, h.position("/file") + 1);
    EXPECT_EQ(second, h.model.elementsNamed("include").first()->end());
}

TEST_F(ScriptExplorerTest, TheFormHasItsButtonsAndAGoneModelLeavesNoRows)
{
    EXPECT_EQ(explorer->windowTitle(), QStringLiteral("Script Explorer"));
    struct Button
    {
        const char* name;
        const char* text;
        const char* tip;
    };
    for (const Button& b : {Button{"alphabeticViewButton", "Alphabetic", "Alphabetic View"},
                            Button{"positionViewButton", "Position", "Position View"},
                            Button{"typeViewButton", "Type", "Type View"},
                            Button{"openFolderButton", "Folder", "Open Script Folder"}}) {
        QToolButton* tool = button(b.name);
        ASSERT_TRUE(tool) << b.name;
        EXPECT_EQ(tool->text(), QLatin1String(b.text));
        EXPECT_EQ(tool->toolTip(), QLatin1String(b.tip));
        EXPECT_FALSE(tool->icon().isNull()) << b.name;
    }
    QSignalSpy menu(explorer.get(), &ExplorerDockWidget::scriptExplorerContextMenuRequested);
    explorer->onContextMenuRequested(QPoint(3, 4));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.first().first().toPoint(), explorer->treeView()->viewport()->mapToGlobal(QPoint(3, 4)));

    // A second model replaces the first one's rows; a model that goes takes its rows along.
    h.load(twoTrialsAndABlock);
    auto other = std::make_unique<EditorWithModel>();
    other->load("<text t>\n</text>\n");
    explorer->setScriptModel(&other->model);
    EXPECT_EQ(rowsOf(view()), QStringList{"text.t(0)"});
    other.reset();
    EXPECT_EQ(view()->rowCount(), 0);
    h.load(twoTrialsAndABlock);
    EXPECT_EQ(view()->rowCount(), 0) << "the first model is no longer followed";
}

} // namespace
