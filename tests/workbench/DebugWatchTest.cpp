// The debug watch over a built script, in process: what it lists, how it filters and sorts, and that
// looking changes nothing in the run.
#include "runtime/display/RunWindow.h"
#include "runtime/model/Property.h"
#include "runtime/script/BuildTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "support/TestSupport.h"
#include "workbench/DebugWatchDialog.h"
#include "workbench/DebugWatchTableModel.h"
#include "workbench/VTRuntimeProxy.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The password is the text the masking checks later search for in the rows and in the message box.
// The list runs in sequence over 1, 2, 3, so its next value is known to be 1 until something draws
// from it.
const QByteArray kWatchedScript = "<data>\n/password = \"s3cret\"\n</data>\n"
                                  "<text t>\n/items = (\"a\")\n</text>\n"
                                  "<list l>\n/items = (1, 2, 3)\n/selectionmode = sequence\n</list>\n"
                                  "<trial tr>\n/stimulusframes = [1 = t]\n/timeout = 1000\n</trial>\n";

// The rows of the view, in the order it shows them.
QList<QPair<QString, QString>> shownRows(const DebugWatchDialog& dialog)
{
    // Reads through the view's own model, the filtering and sorting proxy, rather than the source
    // model, so the result follows the filter and the clicked sort column. Column 0 is the name,
    // column 1 the value.
    QList<QPair<QString, QString>> rows;
    const QAbstractItemModel* model = dialog.watchTableView->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append({model->index(row, 0).data().toString(), model->index(row, 1).data().toString()});
    return rows;
}

// Gives the value of the first row with that name. A missing row gives a marker text instead of an
// empty string, so a property that is listed with an empty value can be told from one that is not
// listed.
QString valueOf(const QList<QPair<QString, QString>>& rows, const QString& name)
{
    for (const auto& row : rows)
        if (row.first == name)
            return row.second;
    return QStringLiteral("<absent>");
}

// Builds the script anew for each case, so a list position moved by one case cannot reach the
// next. The filter text is the state that does outlive a dialog, which is why TearDown has to
// clear it.
struct DebugWatchTest : ::testing::Test
{
    void SetUp() override
    {
        script = folder.write(QStringLiteral("watched.vtx"), kWatchedScript);
        build = std::make_unique<Build>(script);
        // A fatal failure here makes gtest skip the test body, so the bodies can use the built
        // script without checking it again. The build's own lines become the failure message.
        ASSERT_TRUE(build->result) << build->lines.join(QLatin1Char('\n')).toStdString();
    }
    void TearDown() override
    {
        // The next case starts without a filter.
        DebugWatchDialog dialog;
        // Clearing the edit of a throwaway dialog also replaces the remembered filter. Without it,
        // the filter case would leave its text behind and later cases would open on a reduced
        // list.
        dialog.filterEdit->clear();
    }

    ScriptFolder folder;
    QString script;
    // Declared last, so it is destroyed first, before the folder object its script was written
    // through.
    std::unique_ptr<Build> build;
};

} // namespace

TEST_F(DebugWatchTest, ListsTheScriptsPropertiesSortedWithSecretsMasked)
{
    DebugWatchDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Debug Watch Window"));
    EXPECT_EQ(dialog.label->text(), QStringLiteral("Filter:"));
    EXPECT_EQ(dialog.watchTableView->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property Name"));
    EXPECT_EQ(dialog.watchTableView->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Property Value"));
    const auto rows = shownRows(dialog);
    ASSERT_FALSE(rows.isEmpty());
    QStringList names;
    for (const auto& row : rows)
        names << row.first;
    // Sorted with QString's plain comparison, by code unit and not by locale, so this fixes the
    // order in which the watch opens. The value column further down is compared by locale instead.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    // The mask has eight characters while the password has six, so its length does not show the
    // length of the secret.
    EXPECT_EQ(valueOf(rows, QStringLiteral("data.password")), QStringLiteral("********"));
    // A missing row would give the marker from valueOf, so this also proves that the property is
    // listed.
    EXPECT_EQ(valueOf(rows, QStringLiteral("data.encryptionkey")), QString()) << "an empty secret stays empty";
    EXPECT_EQ(valueOf(rows, QStringLiteral("text.t.name")), QStringLiteral("t"));
    for (const auto& row : rows) {
        EXPECT_FALSE(row.second.contains(QLatin1String("s3cret"))) << row.first.toStdString();
        // The text's own counter is made by the text: it is nobody's to watch.
        EXPECT_FALSE(row.first.contains(QLatin1String("text_t_counter"))) << row.first.toStdString();
        EXPECT_FALSE(row.first.startsWith(QLatin1String("trial.__"))) << row.first.toStdString();
    }

    // Showing the dialog lays out the header, whose section position the click below is computed
    // from. The click lands five pixels inside the second section.
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/debug-watch.png")));

    // "Property Value" sorts by value.
    QTest::mouseClick(dialog.watchTableView->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(dialog.watchTableView->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
    QStringList values;
    for (const auto& row : shownRows(dialog))
        values << row.second;
    // A stable sort leaves a list that is already in order untouched, even where different texts
    // collate as equal. The comparison below therefore fails only if some value is really out of
    // place.
    QStringList byValue = values;
    std::stable_sort(byValue.begin(), byValue.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    EXPECT_EQ(dialog.watchTableView->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(values, byValue);
}

TEST_F(DebugWatchTest, TheFilterIgnoresCaseAndTheNextWatchOpensWithIt)
{
    {
        // The inner scope destroys this dialog before the remembered filter is read, so the text
        // must be kept outside the dialog itself.
        DebugWatchDialog dialog;
        QTest::keyClicks(dialog.filterEdit, QStringLiteral("TEXT."));
        const auto rows = shownRows(dialog);
        ASSERT_FALSE(rows.isEmpty());
        for (const auto& row : rows)
            EXPECT_TRUE(row.first.contains(QLatin1String("text."), Qt::CaseInsensitive)) << row.first.toStdString();
        EXPECT_EQ(valueOf(rows, QStringLiteral("data.password")), QStringLiteral("<absent>"));
    }
    EXPECT_EQ(DebugWatchDialog::lastFilter(), QStringLiteral("TEXT."));
    DebugWatchDialog second;
    EXPECT_EQ(second.filterEdit->text(), QStringLiteral("TEXT."));
    // The restored text must also be applied, not just displayed: the proxy has to hold fewer rows
    // than the source model although nobody typed into this dialog.
    EXPECT_EQ(shownRows(second).size(), second.proxyModel->rowCount());
    EXPECT_LT(second.proxyModel->rowCount(), second.model->rowCount());
}

TEST_F(DebugWatchTest, LookingDrawsNothingFromAList)
{
    QString first;
    // Two dialogs are opened in turn on the same run. If showing the value drew an item, the
    // second would show a different one from the first.
    for (int i = 0; i < 2; ++i) {
        DebugWatchDialog dialog;
        const QString seen = valueOf(shownRows(dialog), QStringLiteral("list.l.nextvalue"));
        if (i == 0)
            first = seen;
        EXPECT_EQ(seen, first);
    }
    // Asks the property itself, after both dialogs are gone. Had each of them drawn one item, the
    // sequence would have reached 3 here.
    vortelan::Property* next = build->script->propertyMap.value(QStringLiteral("list.l.nextvalue"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->getValue().toString(), QStringLiteral("1")) << "the sequence still starts at its first item";
}

// The runtime asks for the watch during a run; without anyone to answer, it is dismissed, and the run
// window gets its cursor and its keyboard back as they were.
TEST_F(DebugWatchTest, TheProxyShowsTheWatchOverTheRunWindowAndPutsItBack)
{
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    int debugs = 0;
    // The proxy is a shared instance that outlives this test, while the lambda refers to a local
    // counter, so the connection has to be cut before the test ends.
    const auto connection = QObject::connect(proxy, &VTRuntimeProxy::debug, proxy, [&](void*, void*) { ++debugs; });

    // The watch needs both a window and a script. With either one null, the call returns without
    // emitting the signal.
    proxy->onDebug(nullptr, build->script.get());
    EXPECT_EQ(debugs, 0);

    auto* window = new vortelan::RunWindow(0);
    proxy->onDebug(window, nullptr);
    EXPECT_EQ(debugs, 0);

    // Runs once without and once with the keyboard hook, because the proxy must restore the state
    // it found rather than always install the hook.
    for (const bool hooked : {false, true}) {
        window->setCursor(false, false);
        if (hooked)
            vortelan::installKeyboardHook();
        else
            vortelan::removeKeyboardHook();
        // The two flags start as the opposite of what is expected, so the checks fail if the
        // recorder is never called.
        QStringList titles;
        bool cursorShownMeanwhile = false;
        bool hookMeanwhile = true;
        // The recorder answers in place of a user and samples the window and hook while the watch
        // is up. It refers to locals of this pass, so it is removed right after the call.
        platform::setMessageBoxRecorder([&](const platform::MessageBoxRequest& request) {
            titles << request.title;
            cursorShownMeanwhile = window->cursorVisible;
            hookMeanwhile = vortelan::isKeyboardHookInstalled();
            EXPECT_FALSE(request.text.contains(QLatin1String("s3cret")));
            return QMessageBox::Cancel;
        });
        proxy->onDebug(window, build->script.get());
        platform::setMessageBoxRecorder({});
        EXPECT_EQ(titles, QStringList{QStringLiteral("Debug Watch Window")}) << hooked;
        EXPECT_TRUE(cursorShownMeanwhile) << hooked;
        EXPECT_FALSE(hookMeanwhile) << hooked;
        EXPECT_FALSE(window->cursorVisible) << hooked;
        EXPECT_EQ(vortelan::isKeyboardHookInstalled(), hooked);
    }
    // One signal for each pass of the loop; the two calls with a null argument added none.
    EXPECT_EQ(debugs, 2);
    // The second pass ends with the hook installed again, as it should, so the test has to remove
    // it.
    vortelan::removeKeyboardHook();
    delete window;
    QObject::disconnect(connection);
}
