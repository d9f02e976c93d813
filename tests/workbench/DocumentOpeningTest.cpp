/*
 * Drives the opening of documents from the caller's side and checks what comes back: the
 * controller, its text, the message boxes and the dialogs shown on the way. A test writes its
 * input into a temporary folder, queues the replies a user would give in an Answers object, then
 * calls openDocumentFile, reopenDocument, rereadDocumentFile or mergeDataDocuments. Replies are
 * used up in the order they were queued, so they must be queued before the call that shows the
 * dialog. The last document folder, the makers of controllers and the network options are state
 * shared by the whole process, so a test that changes them relies on the fixture, or on its own
 * code, to put them back.
 */
#include "DocumentTestSupport.h"

#include "platform/net/NetOptions.h"
#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"
#include "workbench/CodePageDialog.h"
#include "workbench/DocumentOpening.h"
#include "workbench/FileFilters.h"
#include "workbench/OpenPasswordDialog.h"
#include "workbench/editor/ScriptController.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a queued reply that fills in the password dialog and accepts it. The password is captured
// by value because the reply runs later, from inside openDocumentFile or mergeDataDocuments.
std::function<void(QWidget*)> typePassword(const QString& password)
{
    return [password](QWidget* modal) {
        auto* dialog = qobject_cast<OpenPasswordDialog*>(modal);
        // A failed ASSERT leaves only this lambda, not the test around it; the check keeps a
        // dialog of another kind from being dereferenced as null.
        ASSERT_NE(dialog, nullptr);
        dialog->openPassEdit->setText(password);
        dialog->accept();
    };
}

// Builds a queued reply that cancels the dialog. The label is noted only for an encoding dialog,
// so an empty list afterwards means that another kind of dialog came up or none at all. The list
// is held by pointer and must outlive the call that shows the dialog.
std::function<void(QWidget*)> cancelRecordingLabel(QStringList* labels)
{
    return [labels](QWidget* modal) {
        if (auto* dialog = qobject_cast<CodePageDialog*>(modal))
            *labels << dialog->label->text();
        qobject_cast<QDialog*>(modal)->reject();
    };
}

// Gives null both for a null controller and for one that is not the test double, such as a
// built-in editor made after a test cleared the maker of its kind. Check the result before use
// wherever the kind of controller is itself in question.
TestDocumentController* asTest(DocumentController* controller)
{
    return dynamic_cast<TestDocumentController*>(controller);
}

// GoogleTest builds a new fixture object for each test, so each has a folder of its own and no
// test sees another's files.
class DocumentOpeningTest : public ::testing::Test
{
protected:
    // Points the process-wide last folder at the test folder. The merge test depends on this when
    // it checks which path Save As proposes.
    void SetUp() override { setLastDocumentDirectory(QDir(dir.path())); }
    // Runs before the members are destroyed, so the shared setting stops naming the temporary
    // folder before that folder is removed.
    void TearDown() override { setLastDocumentDirectory(QDir(QString())); }

    QString file(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        // Names may hold subfolders, as in "content/media/a.txt", so the parent folders are made
        // first. mkpath also succeeds when the folder is already there.
        QDir().mkpath(QFileInfo(file(name)).path());
        testsupport::writeFile(file(name), bytes);
    }
    // Writes an enciphered file. As ASSERT_TRUE returns from this helper only, a failed encryption
    // leaves no file behind and the calling test goes on to its own checks.
    void enciphered(const QString& name, const QByteArray& plain, const QByteArray& password) const
    {
        QByteArray cipher;
        // One NUL byte is added after the text before it is enciphered. The tests expect the
        // document's contents without it: "A\n1\n" goes in as five bytes and comes back as four
        // characters.
        ASSERT_TRUE(vortelan::encryptData(plain + QByteArray(1, '\0'), password, cipher));
        write(name, cipher);
    }
    // zip run in `folder` (below the test folder) with the arguments.
    void zip(const QString& folder, const QStringList& arguments) const
    {
        QProcess process;
        // zip stores names relative to the folder it runs in, so running it inside "content" gives
        // entries such as "study.vtx" with no leading "content/". The archive itself is passed as
        // a full path and so lands outside that folder.
        process.setWorkingDirectory(file(folder));
        process.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} << arguments);
        // The limit is in milliseconds, one minute. The wait also fails when zip cannot be
        // started, so these tests need the zip program on the path.
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QTemporaryDir dir;
    // With this member in place the script and data tests get a TestDocumentController, which
    // records what it was handed. A test that wants the built-in editor clears the maker for that
    // kind with setMaker(kind, {}).
    TestControllerMakers makers;
};

TEST_F(DocumentOpeningTest, APlainScriptOpensLoaded)
{
    Answers answers;
    write(QStringLiteral("s.vtx"), "<trial t>\n</trial>\n");
    // The third argument is a password to try first. The last one decides whether a plain file may
    // open without the question about its encoding: true opens it quietly, false asks.
    std::unique_ptr<DocumentController> opened(openDocumentFile(file(QStringLiteral("s.vtx")), nullptr, QString(), true));
    TestDocumentController* document = asTest(opened.get());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->documentType(), ScriptDocument);
    // contents lists the texts handed to the controller, one entry for each source file, so a
    // single file gives a list of one.
    EXPECT_EQ(document->contents, QStringList{QStringLiteral("<trial t>\n</trial>\n")});
    EXPECT_EQ(document->documentPath(), file(QStringLiteral("s.vtx")));
    EXPECT_EQ(document->savedCount, 1);
    EXPECT_EQ(document->loadedCount, 1);
    // Reading a file into its document may take a while: the wait cursor shows meanwhile, and goes.
    EXPECT_EQ(document->cursorsAtContent, QList<Qt::CursorShape>{Qt::WaitCursor});
    // Qt keeps override cursors on a stack. Null here means that each one set during opening was
    // also restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(answers.boxes.isEmpty());
    EXPECT_TRUE(answers.dialogs.isEmpty());
}

TEST_F(DocumentOpeningTest, NothingToOpenSaysAtMostOneThing)
{
    // Answers collects boxes and dialogs for as long as it lives, so a test that makes several
    // calls must clear the lists or count on top of what is already there.
    Answers answers;
    write(QStringLiteral("Vortelan.log"), "log line\n");
    write(QStringLiteral("notes.txt"), "text\n");
    write(QStringLiteral("empty.vtx"), "");
    // A pipe would be waited on for ever, a device read for ever, a folder not at all: each is refused
    // at once, and says why.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {file(QStringLiteral("pipe.vtdat"))}), 0);
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("folder.vtx"))));
    const QString irregular = QStringLiteral("Unable to open file '%1'. Not a regular file");
    // One byte more than a text can hold characters: refused before a byte is read (the file is
    // sparse, and reading it would take a GiB).
    {
        // The block ends the life of the QFile, which closes it before the cases below open the
        // same path.
        QFile big(file(QStringLiteral("big.vtdat")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(vortelan::documentSizeLimit() + 1));
    }
    const QString tooLarge = QStringLiteral("Unable to open file '%1'. The file is larger than the limit of %2 bytes").arg(file(QStringLiteral("big.vtdat")))
                                 .arg(vortelan::documentSizeLimit());
    // boxes is the full list of texts expected, so {} claims silence. The .log and .txt files are
    // turned down without a box, while the empty script opens: a length of zero is no error.
    const struct { QString path; QStringList boxes; bool opens; } cases[] = {
        {file(QStringLiteral("big.vtdat")), {tooLarge}, false},
        {file(QStringLiteral("pipe.vtdat")), {irregular.arg(file(QStringLiteral("pipe.vtdat")))}, false},
        {QStringLiteral("/dev/zero"), {irregular.arg(QStringLiteral("/dev/zero"))}, false},
        {file(QStringLiteral("folder.vtx")), {irregular.arg(file(QStringLiteral("folder.vtx")))}, false},
        {file(QStringLiteral("Vortelan.log")), {}, false},
        {file(QStringLiteral("notes.txt")), {}, false},
        {file(QStringLiteral("missing.vtx")),
         {QStringLiteral("Unable to open file '%1'. No such file or directory").arg(file(QStringLiteral("missing.vtx")))}, false},
        {file(QStringLiteral("empty.vtx")), {}, true},
    };
    for (const auto& c : cases) {
        // Without this the boxes of earlier cases would count against the later ones, starting
        // with the one about big.vtdat.
        answers.boxes.clear();
        std::unique_ptr<DocumentController> opened(openDocumentFile(c.path, nullptr, QString(), true));
        EXPECT_EQ(opened != nullptr, c.opens) << c.path.toStdString();
        EXPECT_EQ(answers.boxTexts(), c.boxes) << c.path.toStdString();
    }
}

TEST_F(DocumentOpeningTest, EveryKindOpensInItsBuiltInEditorWithoutAWord)
{
    // Clearing both makers brings the built-in editors back in place of the test double, so the
    // checks below see the text as the real editors hold it.
    DocumentController::setMaker(ScriptDocument, {});
    DocumentController::setMaker(DataDocument, {});
    Answers answers;
    write(QStringLiteral("s.vtx"), "<trial t>\n</trial>\n");
    write(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n");
    // A script opens in the script editor, unmodified.
    const std::unique_ptr<DocumentController> script(openDocumentFile(file(QStringLiteral("s.vtx")), nullptr, QString(), true));
    ASSERT_TRUE(script);
    EXPECT_NE(qobject_cast<ScriptController*>(script.get()), nullptr);
    EXPECT_EQ(script->documentType(), int(ScriptDocument));
    EXPECT_EQ(script->text(0), QStringLiteral("<trial t>\n</trial>\n"));
    EXPECT_FALSE(script->isModified());
    const std::unique_ptr<DocumentController> data(openDocumentFile(file(QStringLiteral("d.vtdat")), nullptr, QString(), true));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->documentType(), int(DataDocument));
    // The data editor holds its lines with CR LF between them and drops the line end that closes
    // the file: "a\tb\n1\t2\n" becomes "a\tb\r\n1\t2". That change of form must not mark the
    // document as modified.
    EXPECT_EQ(data->text(0), QStringLiteral("a\tb\r\n1\t2"));
    EXPECT_FALSE(data->isModified());
    // The start page needs no editor of its own.
    const std::unique_ptr<DocumentController> startPage(openDocumentFile(QStringLiteral("Start Page"), nullptr, QString(), true));
    ASSERT_TRUE(startPage);
    EXPECT_EQ(startPage->documentType(), int(StartPageDocument));
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join(QLatin1Char('\n')));
}

TEST_F(DocumentOpeningTest, ADataFileOpensWithEveryValueWhole)
{
    DocumentController::setMaker(DataDocument, {});
    Answers answers;
    // A byte-order mark, letters beyond ASCII, a character outside the basic plane, a noncharacter,
    // a lone CR ending a line and an empty cell.
    write(QStringLiteral("odd.vtdat"), "\xef\xbb\xbfname\tvalue\r\ncaf\xc3\xa9\t\xf0\x9f\x98\x80\r\xef\xbf\xbe\t\n");
    const std::unique_ptr<DocumentController> data(
        openDocumentFile(file(QStringLiteral("odd.vtdat")), nullptr, QString(), true));
    ASSERT_TRUE(data);
    // Three lines come out of three different line ends. CR LF stays, the lone CR becomes CR LF,
    // and the closing LF goes. The byte-order mark is gone from the front, U+FFFE is kept as it
    // is, and the tab at the end stands for the empty last cell.
    EXPECT_EQ(data->text(0), QString::fromUcs4(U"name\tvalue\r\ncaf\u00e9\t\U0001f600\r\n\ufffe\t"));
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join(QLatin1Char('\n')));
    EXPECT_TRUE(answers.dialogs.isEmpty());
}

// A byte-order mark names the file's encoding, whatever the suffix: the document opens in it without a
// question, holds no mark in its text, and is saved in it, mark and all; reread after another program
// changed it, it is read by the mark again.
TEST_F(DocumentOpeningTest, AMarkedFileOpensInItsEncodingAndIsSavedInItMarkAndAll)
{
    DocumentController::setMaker(DataDocument, {});
    // Encodes by hand, so that the expected bytes do not come from the code under test. Each QChar
    // is one 16-bit unit: the arrow U+2192 becomes 21 92 in big-endian order and 92 21 in
    // little-endian order.
    const auto utf16 = [](const QString& text, bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xff);
            bytes += bigEndian ? QByteArray{1, high} + low : QByteArray{1, low} + high;
        }
        return bytes;
    };
    const QString script = QStringLiteral("<text t>\n/ items = (\"Gr\u00fc\u00dfe \u2192\")\n</text>\n");
    const QString table = QStringLiteral("name\tvalue\r\ncaf\u00e9\t1\r\nna\u00efve\t2\r\n");
    // bigEndian matters only when utf8 is false, since encoded() then goes through utf16().
    struct Case
    {
        const char* name;
        QByteArray mark;
        QString text;
        bool bigEndian;
        bool utf8;
    };
    const Case cases[] = {
        {"m8.vtx", "\xef\xbb\xbf", script, false, true},
        {"m16.vtx", "\xff\xfe", script, false, false},
        {"m16be.vtx", "\xfe\xff", script, true, false},
        {"u.vtdat", "\xff\xfe", table, false, false},
    };
    for (const Case& c : cases) {
        // Gives the bytes of the file both as written and as expected after saving, so the round
        // trip is compared with its own input.
        const auto encoded = [&](const QString& text) {
            return c.mark + (c.utf8 ? text.toUtf8() : utf16(text, c.bigEndian));
        };
        Answers answers;
        write(QLatin1String(c.name), encoded(c.text));
        // The last argument is false, the setting under which an unmarked plain ASCII script
        // brings up the encoding dialog. It is the mark that makes the question needless here.
        const std::unique_ptr<DocumentController> document(
            openDocumentFile(file(QLatin1String(c.name)), nullptr, QString(), false));
        ASSERT_TRUE(document) << c.name;
        EXPECT_TRUE(answers.dialogs.isEmpty()) << c.name << ": no language is asked for";
        EXPECT_TRUE(document->hasByteOrderMark()) << c.name;
        const QString shown = document->text(0);
        // Four characters are enough to show that no mark stands in front of the text. The whole
        // is not compared because the data editor leaves out the closing line end.
        EXPECT_TRUE(shown.startsWith(c.text.left(4))) << c.name << ": " << qPrintable(shown);
        ASSERT_TRUE(document->save()) << c.name;
        // Compares byte for byte, which covers the mark, the byte order and, for the table, the
        // closing CR LF that is absent from the editor's text.
        EXPECT_EQ(testsupport::readFile(file(QLatin1String(c.name))), encoded(c.text)) << c.name;
        EXPECT_TRUE(answers.boxes.isEmpty()) << c.name << ": " << qPrintable(answers.boxTexts().join('\n'));

        // Another program writes it without a mark: reread so, and saved so.
        write(QLatin1String(c.name), c.text.toUtf8());
        QString reread;
        FileStamp stamp;
        // The document was opened with a mark and the file now has none. Rereading must renew what
        // the document knows about its encoding, not only fetch the text.
        ASSERT_TRUE(rereadDocumentFile(*document, reread, stamp)) << c.name;
        EXPECT_FALSE(document->hasByteOrderMark()) << c.name;
    }
}

TEST_F(DocumentOpeningTest, AnEncipheredFileAsksUntilThePasswordIsRight)
{
    Answers answers;
    // The suffix is that of an enciphered script, but the text inside is a table. The kind can be
    // settled only after deciphering.
    enciphered(QStringLiteral("t.vtxc"), "a\tb\n1\t2\n3\t4\n5\t6\n", "right");
    answers.dialogActions.enqueue(typePassword(QStringLiteral("wrong")));
    answers.dialogActions.enqueue(typePassword(QStringLiteral("right")));
    std::unique_ptr<DocumentController> opened(
        openDocumentFile(file(QStringLiteral("t.vtxc")), nullptr, QStringLiteral("given-but-wrong"), true));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->documentType(), DataDocument) << "a table inside a script file opens as data";
    // The document keeps the password that worked, not the one passed in.
    EXPECT_EQ(opened->password(), QStringLiteral("right"));
    EXPECT_EQ(asTest(opened.get())->contents, QStringList{QStringLiteral("a\tb\n1\t2\n3\t4\n5\t6\n")});
    EXPECT_EQ(answers.dialogs, QStringList({QStringLiteral("Enter File Password"), QStringLiteral("Enter File Password")}));
    // Two wrong passwords were tried, the one passed in and the one typed first, yet only one box
    // appears.
    EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("Failed to read '%1'. The password is incorrect.")
                                                  .arg(file(QStringLiteral("t.vtxc")))});

    // The right password given up front opens without a word; a cancelled dialog opens nothing.
    answers.boxes.clear();
    answers.dialogs.clear();
    std::unique_ptr<DocumentController> given(
        openDocumentFile(file(QStringLiteral("t.vtxc")), nullptr, QStringLiteral("right"), true));
    EXPECT_NE(given, nullptr);
    // No reply is queued for this dialog, and it counts as cancelled. Cancelling gives null
    // without a box.
    EXPECT_EQ(openDocumentFile(file(QStringLiteral("t.vtxc")), nullptr, QString(), true), nullptr);
    EXPECT_EQ(answers.dialogs.size(), 1);
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(DocumentOpeningTest, APackageUnpacksBesideItselfIntoAFreeFolder)
{
    Answers answers;
    write(QStringLiteral("content/study.vtx"), "<expt>\n</expt>\n");
    write(QStringLiteral("content/media/a.txt"), "media");
    zip(QStringLiteral("content"), {QStringLiteral("-r"), file(QStringLiteral("study.vtzip")), QStringLiteral(".")});
    // Takes the folder name the package would use first, which forces the numbered name "study
    // (1)".
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("study")));

    std::unique_ptr<DocumentController> opened(
        openDocumentFile(file(QStringLiteral("study.vtzip")), nullptr, QString(), true));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->documentPath(), file(QStringLiteral("study (1)/study.vtx")));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("study (1)/media/a.txt"))));
    // The package is removed once its contents have been unpacked and opened.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("study.vtzip"))));
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(DocumentOpeningTest, APackageWithoutAnExperimentOrWithAnEscapingNameOpensNothing)
{
    Answers answers;
    write(QStringLiteral("content/readme.txt"), "no experiment");
    // The folder for the contents takes the name up to the first dot, so "empty.study.vtzip"
    // unpacks into "empty", as the box text below confirms.
    zip(QStringLiteral("content"), {file(QStringLiteral("empty.study.vtzip")), QStringLiteral("readme.txt")});
    EXPECT_EQ(openDocumentFile(file(QStringLiteral("empty.study.vtzip")), nullptr, QString(), true), nullptr);

    write(QStringLiteral("content/evil.txt"), "outside");
    zip(QStringLiteral("content"), {file(QStringLiteral("evil.vtzip")), QStringLiteral("evil.txt")});
    QProcess rename;
    rename.setWorkingDirectory(dir.path());
    rename.start(QStringLiteral("zipnote"), {QStringLiteral("-w"), file(QStringLiteral("evil.vtzip"))});
    ASSERT_TRUE(rename.waitForStarted());
    // zipnote -w reads entry names from its input: "@ name" picks an entry and the "@=" line after
    // it gives the new name. zip was run inside the folder and stored plain "evil.txt", so the
    // path with ".." has to be put in afterwards.
    rename.write("@ evil.txt\n@=../evil.txt\n");
    // zipnote reads until its input ends; with the channel left open it would go on waiting and
    // the wait below would run out.
    rename.closeWriteChannel();
    ASSERT_TRUE(rename.waitForFinished(60000));
    ASSERT_EQ(rename.exitCode(), 0) << rename.readAllStandardError().toStdString();
    write(QStringLiteral("deep/evil.vtzip"), testsupport::readFile(file(QStringLiteral("evil.vtzip"))));

    EXPECT_EQ(openDocumentFile(file(QStringLiteral("deep/evil.vtzip")), nullptr, QString(), true), nullptr);
    EXPECT_EQ(answers.boxTexts(),
              QStringList({QStringLiteral("Failed to find any experiments in '%1' extracted from %2.")
                               .arg(file(QStringLiteral("empty")), file(QStringLiteral("empty.study.vtzip"))),
                           QStringLiteral("Failed to extract experiment from '%1'.\nError: Unsafe file name "
                                          "'../evil.txt' in archive.")
                               .arg(file(QStringLiteral("deep/evil.vtzip")))}));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("evil.txt"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("deep/evil.vtzip"))));

    answers.boxes.clear();
    // A zip archive keeps its directory of entries at the end, so the first 30 bytes alone cannot
    // be read as a package. The box then names the file and gives no further reason.
    write(QStringLiteral("truncated.vtzip"), testsupport::readFile(file(QStringLiteral("evil.vtzip"))).left(30));
    EXPECT_EQ(openDocumentFile(file(QStringLiteral("truncated.vtzip")), nullptr, QString(), true), nullptr);
    EXPECT_EQ(answers.boxTexts(),
              QStringList{QStringLiteral("Unable to open file '%1'.").arg(file(QStringLiteral("truncated.vtzip")))});
}

TEST_F(DocumentOpeningTest, TheEncodingIsAskedForOnlyWhenNeeded)
{
    write(QStringLiteral("x.exp"), "plain ascii");
    // As UTF-8 the byte E9 begins a character of three bytes, and here nothing follows it, so the
    // text cannot be decoded that way.
    write(QStringLiteral("e9.vtx"), "caf\xe9");
    {
        Answers answers;
        QStringList labels;
        answers.dialogActions.enqueue(chooseEncoding(QStringLiteral("UTF-8"), &labels));
        std::unique_ptr<DocumentController> opened(openDocumentFile(file(QStringLiteral("x.exp")), nullptr, QString(), false));
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(labels, QStringList{QStringLiteral("Select the language for the document: x.exp")});
        std::unique_ptr<DocumentController> quiet(openDocumentFile(file(QStringLiteral("x.exp")), nullptr, QString(), true));
        EXPECT_NE(quiet, nullptr);
        // Still one dialog after two openings: the second, with true as its last argument, asked
        // nothing.
        EXPECT_EQ(answers.dialogs.size(), 1);
    }
    {
        Answers answers;
        QStringList labels;
        answers.dialogActions.enqueue(cancelRecordingLabel(&labels));
        // The last argument is true, yet the question comes, because a text that does not decode
        // cannot be opened quietly. Cancelling it gives null and no box.
        EXPECT_EQ(openDocumentFile(file(QStringLiteral("e9.vtx")), nullptr, QString(), true), nullptr);
        EXPECT_EQ(labels, QStringList{QStringLiteral(
                              "Vortelan could not decode all characters from this file using the default language for "
                              "this computer.\n\nSelect the language in which this document was encoded.")});
        EXPECT_TRUE(answers.boxes.isEmpty());
    }
}

TEST_F(DocumentOpeningTest, AScriptOpensFromAWebServer)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(R"({"/web.vtx": {"body": "<trial web>\n"}})").object(), true))
        << peer.error().toStdString();
    platform::NetOptions options = platform::netOptions();
    const platform::NetOptions saved = options;
    // The local peer has a certificate of its own, which must be among the accepted authorities
    // for the connection to succeed.
    options.caBundle = peer.certificate();
    platform::setNetOptions(options);
    Answers answers;
    std::unique_ptr<DocumentController> opened(
        openDocumentFile(peer.url(QStringLiteral("/web.vtx")), nullptr, QString(), true));
    // One the server does not have: the box gives the server's reason.
    const QString missing = peer.url(QStringLiteral("/missing.vtx"));
    EXPECT_EQ(openDocumentFile(missing, nullptr, QString(), true), nullptr);
    // Restored before the first ASSERT that follows, since a failed ASSERT returns at once and
    // would leave the changed options to later tests.
    platform::setNetOptions(saved);
    ASSERT_EQ(answers.boxes.size(), 1);
    const QString said = QStringLiteral("Unable to open file '%1'. ").arg(vortelan::shownLocation(missing));
    // The reason's wording is left open; the text need only go on after the fixed beginning.
    EXPECT_TRUE(answers.boxes.at(0).text.startsWith(said) && answers.boxes.at(0).text.size() > said.size())
        << qPrintable(answers.boxes.at(0).text);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(asTest(opened.get())->contents, QStringList{QStringLiteral("<trial web>\n")});
    EXPECT_EQ(opened->documentTitle(), QStringLiteral("web.vtx"));
}

TEST_F(DocumentOpeningTest, ReopeningHandsTheOldHandleToTheNewDocument)
{
    Answers answers;
    write(QStringLiteral("s.vtx"), "<trial t>\n");
    std::unique_ptr<DocumentController> first(openDocumentFile(file(QStringLiteral("s.vtx")), nullptr, QString(), true));
    ASSERT_NE(first, nullptr);
    // The position refers to the document's handle, not to its controller, so it stays usable
    // after the controller is destroyed on the next line.
    const DocumentPosition position = DocumentPosition::fromLineColumn(first->documentHandle(), 0, 3);
    first.reset();
    EXPECT_TRUE(position.document()->controller().isNull());

    std::unique_ptr<DocumentController> again(reopenDocument(position.document(), nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(position.document()->controller(), again.get());
    // The handle is the same object as before, so positions taken from the first controller now
    // lead to the second.
    EXPECT_EQ(again->documentHandle(), position.document());
    QStringList paths;
    QObject::connect(again.get(), &DocumentController::documentPathChanged, [&](const QString& p) { paths << p; });
    // Changes the path held by the handle; no file of that name exists. The new controller must
    // pass the change on exactly once, which shows that it is connected to the old handle.
    position.document()->setPath(file(QStringLiteral("moved.vtx")));
    EXPECT_EQ(paths, QStringList{file(QStringLiteral("moved.vtx"))});

    const DocumentHandleRef gone(new DocumentHandle);
    gone->setPath(file(QStringLiteral("gone.vtx")));
    // A failed reopening must leave the handle without a controller, so that it does not point at
    // one that was never delivered.
    EXPECT_EQ(reopenDocument(gone, nullptr), nullptr);
    EXPECT_TRUE(gone->controller().isNull());
}

TEST_F(DocumentOpeningTest, MergedTablesFollowEachOtherInANewUnsavedDocument)
{
    Answers answers;
    write(QStringLiteral("a.vtdat"), "A\tB\n1\t2\n");
    write(QStringLiteral("b.vtdat"), "B\tA\n4\t3\n");
    std::unique_ptr<DocumentController> merged(
        mergeDataDocuments({file(QStringLiteral("a.vtdat")), file(QStringLiteral("b.vtdat"))}, nullptr));
    ASSERT_NE(merged, nullptr);
    // Each file arrives as its own entry, in the order given and unaltered. The second keeps its
    // columns as B, A, so no columns have been matched up at this stage.
    EXPECT_EQ(asTest(merged.get())->contents,
              QStringList({QStringLiteral("A\tB\n1\t2\n"), QStringLiteral("B\tA\n4\t3\n")}));
    EXPECT_EQ(merged->documentTitle(), QStringLiteral("MergedData.vtdat"));
    EXPECT_FALSE(merged->isModified());
    EXPECT_TRUE(answers.boxes.isEmpty());

    // Save goes through Save As, which proposes the name in the last folder.
    EXPECT_FALSE(merged->save());
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(answers.fileDialogs[0].start, file(QStringLiteral("MergedData.vtdat")));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("MergedData.vtdat"))));
}

TEST_F(DocumentOpeningTest, MergingAsksForEachNewPassword)
{
    Answers answers;
    enciphered(QStringLiteral("a.vtdatc"), "A\n1\n", "one");
    enciphered(QStringLiteral("b.vtdatc"), "A\n2\n", "one");
    enciphered(QStringLiteral("c.vtdatc"), "A\n3\n", "two");
    answers.dialogActions.enqueue(typePassword(QStringLiteral("one")));
    answers.dialogActions.enqueue(typePassword(QStringLiteral("wrong")));
    answers.dialogActions.enqueue(typePassword(QStringLiteral("two")));
    // The password "one" is typed for the first file and reused for the second. It fails for the
    // third, which asks again, gets "wrong", shows the box, asks once more and gets "two": three
    // dialogs and one box.
    std::unique_ptr<DocumentController> merged(mergeDataDocuments(
        {file(QStringLiteral("a.vtdatc")), file(QStringLiteral("b.vtdatc")), file(QStringLiteral("c.vtdatc"))}, nullptr));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(asTest(merged.get())->contents,
              QStringList({QStringLiteral("A\n1\n"), QStringLiteral("A\n2\n"), QStringLiteral("A\n3\n")}));
    EXPECT_EQ(answers.dialogs.size(), 3) << "once for the shared password, then for c.vtdatc until it is right";
    EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("Failed to read '%1'. The password is incorrect.")
                                                  .arg(file(QStringLiteral("c.vtdatc")))});
    // The merged document is a new one and takes over no password from its sources.
    EXPECT_TRUE(merged->password().isEmpty());
}

TEST_F(DocumentOpeningTest, AMissingFileInAMergeOffersIgnoreOrAbort)
{
    Answers answers;
    write(QStringLiteral("a.vtdat"), "A\n1\n");
    const QStringList files = {file(QStringLiteral("missing.vtdat")), file(QStringLiteral("a.vtdat"))};
    // With no reply queued for the box the merge is given up and returns null, in line with Abort
    // being the default button.
    EXPECT_EQ(mergeDataDocuments(files, nullptr), nullptr);
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("Unable to open file '%1'. No such file or directory").arg(files[0]));
    EXPECT_EQ(answers.boxes[0].buttons, QMessageBox::Ignore | QMessageBox::Abort);
    EXPECT_EQ(answers.boxes[0].defaultButton, QMessageBox::Abort);

    answers.boxAnswers.enqueue(QMessageBox::Ignore);
    std::unique_ptr<DocumentController> merged(mergeDataDocuments(files, nullptr));
    ASSERT_NE(merged, nullptr);
    // An ignored file leaves an empty text in its place, so the entries still match the list of
    // files by index.
    EXPECT_EQ(asTest(merged.get())->contents, QStringList({QString(), QStringLiteral("A\n1\n")}));
}

TEST_F(DocumentOpeningTest, ALegacyScriptIsSavedInItsOwnEncoding)
{
    const QByteArray original = testsupport::readFile(QStringLiteral(VORTELAN_FIXTURES "/documents/greeting-1251.exp"));
    write(QStringLiteral("greeting.exp"), original);
    Answers answers;
    QStringList labels;
    answers.dialogActions.enqueue(chooseEncoding(QStringLiteral("1251"), &labels));
    std::unique_ptr<DocumentController> opened(
        openDocumentFile(file(QStringLiteral("greeting.exp")), nullptr, QString(), false));
    ASSERT_NE(opened, nullptr);
    TestDocumentController* document = asTest(opened.get());
    // The Cyrillic word appears only if the bytes were decoded with the code page that was chosen.
    EXPECT_TRUE(document->content.contains(QStringLiteral("Привет")));

    // Written over by the user's choice: the file takes the document in its own encoding again.
    write(QStringLiteral("greeting.exp"), "changed on disk");
    // Answers the box that save() shows because the file no longer matches what was read when the
    // document was opened.
    answers.boxAnswers.enqueue(QMessageBox::Save);
    ASSERT_TRUE(document->save());
    // Comparing with the original bytes shows that the document was encoded in 1251 again and not,
    // for instance, in UTF-8.
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("greeting.exp"))), original);
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("'greeting.exp' has been changed on disk since it was opened."));

    // This letter is not in code page 1251, so the text can no longer be saved there without loss.
    document->content += QStringLiteral("ą");
    // No reply is queued, so the question ends as No, its default, and save() gives false.
    EXPECT_FALSE(document->save());
    ASSERT_EQ(answers.boxes.size(), 2);
    EXPECT_EQ(answers.boxes[1].title, QStringLiteral("Vortelan"));
    EXPECT_TRUE(answers.boxes[1].text.startsWith(QStringLiteral("Some characters cannot be saved in ")));
    EXPECT_TRUE(answers.boxes[1].text.endsWith(QStringLiteral(" and would be replaced. Save anyway?")));
    EXPECT_EQ(answers.boxes[1].defaultButton, QMessageBox::No);
    // The question comes before anything is written, so a refusal leaves the file from the earlier
    // save as it was.
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("greeting.exp"))), original);
}

} // namespace
