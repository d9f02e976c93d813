// The bottom docks: the message list, the output and the search results.
#include "platform/system/Console.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/DocumentController.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/MessageListModel.h"
#include "workbench/OutputDockWidget.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/SearchResultsDockWidget.h"
#include "workbench/SearchResultsModel.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest/QTest>

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using vortelan::DiagnosticMessage;

namespace {

// Shared by all tests of this file: recordLine appends here, and each new ConsoleRecorder empties
// it. Two recorders alive at once would mix their lines.
QStringList s_lines;

void recordLine(const QString& text, platform::ConsoleColour colour)
{
    // The colour goes in front as its number, so one string comparison covers the colour, the text
    // and the order of the lines.
    s_lines << QStringLiteral("%1:%2").arg(int(colour)).arg(text);
}

// Collects what the docks write to the console while it lives.
struct ConsoleRecorder
{
    // The writer is swapped before the list is cleared, and the former writer is kept for the
    // destructor to put back. Lines stay readable after the recorder is gone, until the next one
    // is made.
    ConsoleRecorder() : previous(platform::setConsoleWriter(&recordLine)) { s_lines.clear(); }
    ~ConsoleRecorder() { platform::setConsoleWriter(previous); }
    platform::ConsoleWriter previous;
};

// Builds a message that belongs to no named element. The attribute comes before the script path
// here, while the factory takes them the other way round, so keep the two apart when adding
// arguments.
RuntimeMessage message(int type, const QString& text, const QString& attribute = QString(), const QString& scriptPath = QString())
{
    return RuntimeMessage(DiagnosticMessage::forPropertyBag(type, text, nullptr, scriptPath, attribute));
}

// The element is always of type text, which is why a name such as "word" is listed as "text.word".
RuntimeMessage elementMessage(int type, const QString& text, const QString& name, const QString& attribute)
{
    return RuntimeMessage(DiagnosticMessage::create(type, text, vortelan::ElementType::text, name, attribute));
}

// A value that is missing altogether also comes out as an empty string.
QString cell(const MessageListModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role).toString();
}

// A document that only holds a path, for the handles the messages carry.
DocumentHandleRef handleFor(const QString& path)
{
    DocumentHandleRef handle(new DocumentHandle(nullptr));
    handle->setPath(path);
    return handle;
}

} // namespace

TEST(MessageList, ErrorsWarningsAndDebugOutputReachTheConsoleAndOnlyListedKindsBecomeRows)
{
    QMainWindow window;
    auto* dock = new MessageListDockWidget(&window);
    ConsoleRecorder console;
    // Each text is "t" followed by the number of its kind, so the expected lists below show which
    // kinds came through: "t2" is a script error, "t5" an execution error.
    const int types[] = {DiagnosticMessage::Text,          DiagnosticMessage::ScriptBold, DiagnosticMessage::ScriptError,
                         DiagnosticMessage::ScriptWarning, DiagnosticMessage::Message,    DiagnosticMessage::ExecutionError,
                         DiagnosticMessage::Debug,         DiagnosticMessage::Data,       DiagnosticMessage::DebugTrace};
    for (int type : types)
        dock->processMessage(message(type, QStringLiteral("t%1").arg(type)));
    const int red = int(platform::ConsoleColour::BrightRed);
    const int yellow = int(platform::ConsoleColour::BrightYellow);
    // Errors of both sorts are written in red, warnings and debug output in yellow. The plain
    // message (4) and the data message (7) become rows but write nothing here.
    EXPECT_EQ(s_lines, QStringList({QStringLiteral("%1:t2").arg(red), QStringLiteral("%1:t3").arg(yellow),
                                    QStringLiteral("%1:t5").arg(red), QStringLiteral("%1:t6").arg(yellow)}));
    QStringList rows;
    for (int row = 0; row < dock->model()->rowCount(); ++row)
        rows << dock->model()->message(dock->model()->index(row, 0)).text();
    // Debug output (6) is the opposite case: it reaches the console but gets no row. Text,
    // ScriptBold and DebugTrace appear in neither list.
    EXPECT_EQ(rows, QStringList({QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"), QStringLiteral("t5"),
                                 QStringLiteral("t7")}));
}

TEST(MessageList, ARunsReportsBecomeRowsWithIconsAndTheDataSentence)
{
    QMainWindow window;
    auto* dock = new MessageListDockWidget(&window);
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    ConsoleRecorder console;
    dock->processMessage(elementMessage(DiagnosticMessage::ScriptError, QStringLiteral("first"), QStringLiteral("word"),
                                        QStringLiteral("StimulusTimes")));
    dock->processMessage(message(DiagnosticMessage::ScriptError, QStringLiteral("second")));
    dock->processMessage(message(DiagnosticMessage::ScriptWarning, QStringLiteral("careful")));
    dock->processMessage(message(DiagnosticMessage::Data, QStringLiteral("/d/rt.vtdat")));
    const MessageListModel& model = *dock->model();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Script"));
    // The element column joins the type and the name with a dot.
    EXPECT_EQ(cell(model, 0, 2), QStringLiteral("text.word"));
    // The cell shows the attribute in lower case, while the message behind the row keeps the
    // spelling it was given. Code that needs the real name must take it from the message, not from
    // the cell.
    EXPECT_EQ(cell(model, 0, 3), QStringLiteral("stimulustimes"));
    EXPECT_EQ(model.message(model.index(0, 3)).attributeName(), QStringLiteral("StimulusTimes"));
    // The message itself holds just the path; the model builds the sentence around it for display.
    EXPECT_EQ(cell(model, 3, 4), QStringLiteral("The data were saved to /d/rt.vtdat. Double-click to open this file."));
    // Turned into images so that the icons are compared by their pixels.
    const auto iconKey = [&](int row) { return model.data(model.index(row, 0), Qt::DecorationRole).value<QPixmap>().toImage(); };
    EXPECT_EQ(iconKey(0), QPixmap(QStringLiteral(":/images/error.png")).toImage());
    EXPECT_EQ(iconKey(1), iconKey(0));
    EXPECT_EQ(iconKey(2), QPixmap(QStringLiteral(":/images/warning.png")).toImage());
    EXPECT_EQ(iconKey(3), QPixmap(QStringLiteral(":/images/data.png")).toImage());
    EXPECT_EQ(model.data(model.index(0, 0), MessageListModel::MessageRole).value<RuntimeMessage>().text(), QStringLiteral("first"));
    // There are four rows, so row 9 does not exist and must offer no flags at all.
    EXPECT_EQ(model.flags(model.index(9, 0)), Qt::NoItemFlags);
    // 37 is 1 + 4 + 32: selectable, draggable and enabled. The flags for editing (2) and for
    // dropping onto a row (8) are not set.
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 37);
}

TEST(MessageList, TheFirstErrorShowsAndRaisesTheHiddenListAPlainMessageDoesNot)
{
    QMainWindow window;
    auto* list = new MessageListDockWidget(&window);
    auto* output = new OutputDockWidget(&window);
    window.addDockWidget(Qt::BottomDockWidgetArea, list);
    window.addDockWidget(Qt::BottomDockWidgetArea, output);
    // Both docks share one tabbed area, with the output raised in front, so the list has to be
    // shown and also brought forward to be seen.
    window.tabifyDockWidget(list, output);
    window.show();
    output->raise();
    list->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isHidden(); }));

    list->processMessage(message(DiagnosticMessage::Message, QStringLiteral("note")));
    // Gives the event loop time to carry out a delayed show, so that the check does not pass
    // merely because it came too early.
    QTest::qWait(20);
    EXPECT_TRUE(list->isHidden());

    // Needed only from here on: a plain message writes nothing to the console, an error does.
    ConsoleRecorder console;
    list->processMessage(message(DiagnosticMessage::ScriptError, QStringLiteral("bad")));
    EXPECT_FALSE(list->isHidden());
    // The dock stops being hidden at once, but the change of tabs may need the event loop, hence
    // the wait. Both halves count: the list must be in front and the output covered by it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->visibleRegion().isEmpty() && output->visibleRegion().isEmpty(); }));
}

TEST(MessageList, ActivationLeadsToTheDocumentAnIncludedFileOrTheDataFile)
{
    QMainWindow window;
    auto* dock = new MessageListDockWidget(&window);
    // One spy for each place an activation can lead to: the open document, another script file, or
    // a data file.
    QSignalSpy positions(dock, &MessageListDockWidget::goToPosition);
    QSignalSpy inFile(dock, &MessageListDockWidget::goToPositionInFile);
    QSignalSpy files(dock, &MessageListDockWidget::goToFile);
    const DocumentHandleRef document = handleFor(QStringLiteral("/s/Main.vtx"));
    ConsoleRecorder console;
    struct Case
    {
        RuntimeMessage message;
        // Says whether the message is given the document's handle before it is processed.
        bool stamped;
    };
    const QList<Case> cases = {
        {message(DiagnosticMessage::ScriptError, QStringLiteral("own"), QStringLiteral("StimulusTimes"), QStringLiteral("/s/Main.vtx")), true},
        {message(DiagnosticMessage::ScriptError, QStringLiteral("included"), QStringLiteral("items"), QStringLiteral("/s/inc.vtx")), true},
        // Another letter case names another file.
        {message(DiagnosticMessage::ScriptWarning, QStringLiteral("case"), QStringLiteral("items"), QStringLiteral("/s/main.vtx")), true},
        {message(DiagnosticMessage::Data, QStringLiteral("/s/main_raw.vtdat")), true},
        {message(DiagnosticMessage::ScriptError, QStringLiteral("unstamped"), QString(), QStringLiteral("/s/Main.vtx")), false},
    };
    // Taken by value, because setDocument changes the message and the list of cases is const.
    for (Case entry : cases) {
        if (entry.stamped)
            entry.message.setDocument(document);
        dock->processMessage(entry.message);
    }
    // All five rows are activated, but just four signals follow: one position, two positions in a
    // file and one file. The row without a document handle leads nowhere, although its script path
    // is that of the document.
    for (int row = 0; row < dock->model()->rowCount(); ++row)
        dock->onActivated(dock->model()->index(row, 1));
    // Only the first case names exactly the path its document holds, so it alone becomes a
    // position inside that document, found by its attribute.
    ASSERT_EQ(positions.size(), 1);
    const auto position = positions.at(0).at(0).value<DocumentPosition>();
    EXPECT_EQ(position.kind(), int(DocumentPosition::Element));
    EXPECT_EQ(position.elementAttribute(), QStringLiteral("StimulusTimes"));
    EXPECT_EQ(position.document().data(), document.data());
    // "/s/inc.vtx" and "/s/main.vtx" both differ from "/s/Main.vtx", so they are reported as files
    // to be opened, in the order of their rows.
    ASSERT_EQ(inFile.size(), 2);
    EXPECT_EQ(inFile.at(0).at(0).toString(), QStringLiteral("/s/inc.vtx"));
    EXPECT_EQ(inFile.at(1).at(0).toString(), QStringLiteral("/s/main.vtx"));
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).at(0).toString(), QStringLiteral("/s/main_raw.vtdat"));
}

TEST(MessageList, AWarningDragsAsTabSeparatedTextAndADataRowAsItsFile)
{
    MessageListModel model;
    model.addRuntimeMessage(elementMessage(DiagnosticMessage::ScriptWarning, QStringLiteral("a < b"), QStringLiteral("word"),
                                           QStringLiteral("Items")));
    model.addRuntimeMessage(message(DiagnosticMessage::Data, QStringLiteral("/d/r.vtdat")));
    EXPECT_EQ(model.mimeTypes(), QStringList({QStringLiteral("text/uri-list"), QStringLiteral("text/plain"),
                                              QStringLiteral("text/tab-separated-values")}));

    // Two cells of one row are passed and must give one line, not two. The caller owns the
    // returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> warning(model.mimeData({model.index(0, 0), model.index(0, 3)}));
    ASSERT_TRUE(warning);
    // A header line comes first and each line ends in CR LF. The kind is written as its number, 3
    // for a script warning; the attribute keeps its capital letter and the text is not escaped.
    const QString expected = QStringLiteral("Type\tElement\tAttribute\tMessage\r\n3\ttext.word\tItems\ta < b\r\n");
    EXPECT_EQ(warning->text(), expected);
    EXPECT_EQ(warning->data(QStringLiteral("text/tab-separated-values")), expected.toUtf8());
    EXPECT_FALSE(warning->hasUrls());

    // With a data row in the selection, only the file's URL is carried: the warning row beside it
    // adds no text, and the text formats are absent.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0), model.index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/d/r.vtdat"))}));
    EXPECT_EQ(data->formats(), QStringList({QStringLiteral("text/uri-list")}));

    // No valid row means no drag, shown by a null result instead of empty data.
    EXPECT_EQ(model.mimeData({model.index(7, 0)}), nullptr);
}

TEST(OutputDock, MessagesAreEscapedParagraphsWithTheirPrefixes)
{
    struct Case
    {
        RuntimeMessage message;
        QString html;
    };
    // An attribute is put after the prefix as "/items"; without one the colon follows the prefix
    // directly. Bold text is escaped first and then wrapped, so its own "<run>" stays text. Debug
    // output has no prefix, and a data message gives an empty string.
    const QList<Case> cases = {
        {message(DiagnosticMessage::ScriptWarning, QStringLiteral("a < b"), QStringLiteral("items")),
         QStringLiteral("WARNING /items: a &lt; b")},
        {message(DiagnosticMessage::ScriptError, QStringLiteral("x \"y\" & z")), QStringLiteral("ERROR: x &quot;y&quot; &amp; z")},
        {message(DiagnosticMessage::ScriptBold, QStringLiteral("<run>")), QStringLiteral("<b>&lt;run&gt;</b>")},
        {message(DiagnosticMessage::Debug, QStringLiteral("d")), QStringLiteral("d")},
        {message(DiagnosticMessage::Data, QStringLiteral("/d/r.vtdat")), QString()},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(OutputDockWidget::formatMessage(entry.message.message()), entry.html);

    OutputDockWidget dock;
    dock.processMessage(cases.at(0).message);
    // The browser turns the entities back into characters, so the reader sees "a < b" and not "a
    // &lt; b".
    EXPECT_EQ(dock.browser()->toPlainText(), QStringLiteral("WARNING /items: a < b"));
    dock.clear();
    EXPECT_TRUE(dock.browser()->toPlainText().isEmpty());
}

// What the runtime posts shows in the output as the message list shows it: escaped once, never as
// markup, whether or not the text holds a character that looks like the start of a tag.
TEST(OutputDock, PostedTextsShowAsTheMessageListShowsThem)
{
    testsupport::MessageRecorder recorder;
    vortelan::reportAssertion(QStringLiteral("pStimulus->prepare() failed"), 1355, QStringLiteral("Trial"));
    vortelan::postExecutionError(QStringLiteral("Tom & Jerry say \"hi\""));
    vortelan::postExecutionError(QStringLiteral("<h1>BIG<u>under.vtdat"));
    vortelan::postExecutionError(QStringLiteral("a < b > c"));

    OutputDockWidget dock;
    MessageListModel model;
    // The same posted messages go to both views in the same order, so any difference between them
    // comes from the views.
    for (const DiagnosticMessage& posted : recorder.messages()) {
        dock.processMessage(RuntimeMessage(posted));
        model.addRuntimeMessage(RuntimeMessage(posted));
    }
    ASSERT_EQ(model.rowCount(), 4);
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row)
        listed << cell(model, row, 4);
    EXPECT_EQ(listed.at(0), QStringLiteral("Vortelan Error: pStimulus->prepare() failed, Line 1355, File Trial. "));
    // Each message is a paragraph of its own, so splitting the plain text at line breaks gives one
    // entry per message. Even the trailing space of the assertion text has to survive.
    EXPECT_EQ(dock.browser()->toPlainText().split(QLatin1Char('\n')), listed);
    // Nothing turned into a heading or underlining.
    for (QTextBlock block = dock.browser()->document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().headingLevel(), 0) << block.text().toStdString();
        // Underlining belongs to the runs of characters in a block, not to the block itself, so
        // the fragments are walked as well. The third message, with its unclosed h1 and u tags,
        // would show up in these two checks.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            EXPECT_FALSE(fragment.fragment().charFormat().fontUnderline()) << block.text().toStdString();
    }
}

TEST(SearchResultsDock, ListsTheHitsInOrderAndLeadsToTheActivatedOne)
{
    QMainWindow window;
    auto* dock = new SearchResultsDockWidget(&window);
    const DocumentHandleRef document = handleFor(QStringLiteral("/s/a.vtx"));
    SearchResultList hits;
    for (int line : {3, 7, 12})
        hits << SearchResult{DocumentPosition::fromLineSelection(document, line, 1, 4), QStringLiteral("line %1").arg(line)};
    dock->setSearchResults(hits);
    const SearchResultsModel& model = *dock->model();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("line 3"));
    EXPECT_EQ(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("line 12"));
    // The results are a flat list, so neither a header nor expanders are shown.
    EXPECT_TRUE(dock->view()->isHeaderHidden());
    EXPECT_FALSE(dock->view()->rootIsDecorated());

    QSignalSpy activated(dock, &SearchResultsDockWidget::searchResultActivated);
    dock->onSearchResultActivated(model.index(1, 0));
    dock->onSearchResultActivated(QModelIndex());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).value<DocumentPosition>().selectionLine(), 7);
}
