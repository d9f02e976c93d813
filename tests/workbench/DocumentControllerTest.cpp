/*
 * Checks how a document controller saves, names and announces its document, mostly against real
 * files in a temporary folder. A test sets the content of a test controller, binds it to a path
 * through its document handle or a Save As answer, and then compares the bytes on disk with what
 * the user would have been shown. An Answers object stands in for the user: it records dialogs and
 * message boxes and hands out queued replies, so replies must be queued before the save that uses
 * them. Enciphered files are read back with their password.
 */
#include "DocumentTestSupport.h"

#include "support/TestSupport.h"
#include "support/Tmpfs.h"
#include "workbench/FileFilters.h"
#include "workbench/SavePasswordDialog.h"
#include "workbench/SearchReplaceWidget.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Types the same password twice and confirms.
std::function<void(QWidget*)> newPassword(const QString& password)
{
    // The password is captured by value, so the action can wait in a queue after the caller's
    // string is gone. A dialog of another type fails the test and returns from the lambda only,
    // leaving that dialog unconfirmed.
    return [password](QWidget* modal) {
        auto* dialog = qobject_cast<SavePasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->savePassEdit->setText(password);
        dialog->confirmPassEdit->setText(password);
        dialog->accept();
    };
}

QByteArray deciphered(const QString& path, const QString& password)
{
    // Reads the file through a fresh handle, so the result depends on the bytes on disk and not on
    // what the controller still holds. The checks are non-fatal because gtest's fatal ones cannot
    // be used in a function that returns a value. A decrypt result of 0 means success.
    const VTFilePtr file = VTFile::create(path);
    EXPECT_TRUE(file->load());
    EXPECT_EQ(file->decrypt(password), 0) << path.toStdString();
    return file->bytes();
}

// An enciphered file whose cipher always fails.
class FailingCipherFile : public VTencryptedFile
{
public:
    using VTencryptedFile::VTencryptedFile;
    // Leaves its reason in the error text before returning false; the controller is expected to
    // show exactly that text in its box.
    bool encrypt(const QString&) override
    {
        m_errorText = QStringLiteral("The cipher is out of order.");
        return false;
    }
};

class FailingCipherController : public TestDocumentController
{
public:
    FailingCipherController() : TestDocumentController(ScriptDocument) {}

protected:
    // The controller gets its files through this hook, so overriding it puts the failing cipher
    // behind whatever path the document is bound to.
    VTFilePtr newFile(const QString& path) const override { return VTFilePtr(new FailingCipherFile(path)); }
};

// The last document directory is shared by the whole process and is where Save As starts. Each
// case points it at its own temporary folder and resets it afterwards, so no later case starts in
// a folder that has been deleted.
class DocumentControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { setLastDocumentDirectory(QDir(dir.path())); }
    void TearDown() override { setLastDocumentDirectory(QDir(QString())); }
    QString file(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(DocumentControllerTest, ANewDocumentIsSavedOnlyThroughSaveAs)
{
    Answers answers;
    TestDocumentController document(DataDocument);
    document.content = QStringLiteral("a\tb\n");
    EXPECT_EQ(document.documentTitle(), QStringLiteral("(new script)"));
    // Without a path, a plain save fails quietly: it writes no file and does not turn into a Save
    // As by itself.
    EXPECT_FALSE(document.save());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(answers.fileDialogs.isEmpty());

    // No file answer is queued, so this dialog counts as cancelled. The request is still recorded,
    // which lets the test check what the user was offered, and the document stays without a path.
    EXPECT_FALSE(document.saveAs());
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(answers.fileDialogs[0].mode, platform::FileDialogRequest::SaveFile);
    EXPECT_EQ(answers.fileDialogs[0].start, file(QStringLiteral("experiment.vtx")));
    EXPECT_EQ(answers.fileDialogs[0].caption, QStringLiteral("Save Vortelan data file"));
    EXPECT_EQ(answers.fileDialogs[0].filter, saveFileFilter());
    EXPECT_TRUE(document.documentPath().isEmpty());

    answers.fileAnswers.enqueue(file(QStringLiteral("d.vtdat")));
    ASSERT_TRUE(document.saveAs());
    EXPECT_EQ(document.documentPath(), file(QStringLiteral("d.vtdat")));
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("d.vtdat"))), QByteArray("a\tb\n"));
    // Only the completed save counts; the refused one and the cancelled one before it do not.
    EXPECT_EQ(document.savedCount, 1);
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(DocumentControllerTest, AnEncipheredDocumentAsksForItsPasswordOnceAFile)
{
    Answers answers;
    TestDocumentController document(ScriptDocument);
    // The accented letter takes two bytes in UTF-8, so the nine characters are ten bytes. The
    // enciphered file is one byte longer than its content, eleven here, and a size worked out from
    // characters would not match.
    document.content = QStringLiteral("<trial é>");
    document.documentHandle()->setPath(file(QStringLiteral("t.vtxc")));
    answers.dialogActions.enqueue(newPassword(QStringLiteral("pw")));
    ASSERT_TRUE(document.save());
    EXPECT_EQ(answers.dialogs, QStringList{QStringLiteral("File password")});
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("t.vtxc"))).size(), document.content.toUtf8().size() + 1);
    EXPECT_EQ(deciphered(file(QStringLiteral("t.vtxc")), QStringLiteral("pw")), document.content.toUtf8());
    EXPECT_EQ(document.password(), QStringLiteral("pw"));

    // The content changes between the saves, so deciphering the file again proves that the second
    // save really wrote it with the remembered password.
    document.content = QStringLiteral("<trial again>");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(answers.dialogs.size(), 1) << "the second save does not ask";
    EXPECT_EQ(deciphered(file(QStringLiteral("t.vtxc")), QStringLiteral("pw")), QByteArray("<trial again>"));

    // The controller already knows a password at this point, but it belongs to the first file. A
    // different answer is queued to show that the new file is enciphered with its own password and
    // not the earlier one.
    answers.fileAnswers.enqueue(file(QStringLiteral("u.vtxc")));
    answers.dialogActions.enqueue(newPassword(QStringLiteral("other")));
    ASSERT_TRUE(document.saveAs());
    EXPECT_EQ(answers.dialogs.size(), 2) << "another file asks again";
    EXPECT_EQ(deciphered(file(QStringLiteral("u.vtxc")), QStringLiteral("other")), QByteArray("<trial again>"));
    EXPECT_TRUE(answers.boxes.isEmpty());
}

// A file on a read-only file system: the save names the system's reason, not a permission, and the
// file stays as it was.
TEST_F(DocumentControllerTest, ASaveOnAReadOnlyFileSystemNamesThatReason)
{
    const QString folder = file(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
    // A read-only mount refuses writes even to root, which permission bits do not, so this case
    // still works with the root rights that mounting needs.
    testsupport::Tmpfs tmpfs(folder);
    if (!tmpfs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.error().toStdString() << "); mounting needs root";
    const QString path = folder + QStringLiteral("/old.vtx");
    // The old file has to be written before the remount, since nothing can be created on the file
    // system after it.
    testsupport::writeFile(path, "old bytes");
    ASSERT_TRUE(tmpfs.remountReadOnly()) << tmpfs.error().toStdString();

    Answers answers;
    TestDocumentController document(ScriptDocument);
    document.content = QStringLiteral("new");
    document.documentHandle()->setPath(path);
    EXPECT_FALSE(document.save());
    EXPECT_EQ(testsupport::readFile(path), QByteArray("old bytes"));
    EXPECT_EQ(answers.boxTexts(),
              QStringList{QStringLiteral("Unable to save file '%1'.\nError: Read-only file system").arg(path)});
}

TEST_F(DocumentControllerTest, AFailedSaveLeavesTheOldFileAsItWas)
{
    const QString path = file(QStringLiteral("old.vtxc"));
    testsupport::writeFile(path, "old bytes");
    {
        // No dialog action is queued, so the password question goes unanswered and the save is
        // given up. That is the user's own choice: no error box appears and no password is
        // remembered.
        Answers answers;
        TestDocumentController cancelled(ScriptDocument);
        cancelled.content = QStringLiteral("new");
        cancelled.documentHandle()->setPath(path);
        EXPECT_FALSE(cancelled.save());
        EXPECT_TRUE(cancelled.password().isEmpty());
        EXPECT_TRUE(answers.boxes.isEmpty());
    }
    {
        Answers answers;
        FailingCipherController failing;
        failing.content = QStringLiteral("new");
        failing.documentHandle()->setPath(path);
        // Setting the password beforehand skips the question, so the save gets as far as the
        // cipher and fails there.
        failing.setPassword(QStringLiteral("pw"));
        EXPECT_FALSE(failing.save());
        EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("The cipher is out of order.")});
        EXPECT_EQ(answers.boxes.value(0).title, QStringLiteral("Vortelan Error"));
    }
    {
        // A folder that takes no new files refuses the save rather than writing over the old file.
        Answers answers;
        const QString plain = file(QStringLiteral("locked/old.vtx"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        testsupport::writeFile(plain, "old bytes");
        // The owner keeps read and enter rights but loses write, so no new file can be created in
        // the folder, although the old file itself could still be written.
        ASSERT_TRUE(QFile::setPermissions(file(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
        TestDocumentController document(ScriptDocument);
        document.content = QStringLiteral("new");
        document.documentHandle()->setPath(plain);
        const bool saved = document.save();
        // The rights are given back before anything is checked. A fatal check would leave the test
        // early, and the temporary folder could not then be emptied.
        QFile::setPermissions(file(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Root is not bound by permission bits, so the outcome is only checked for other users.
        if (::geteuid() != 0) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(testsupport::readFile(plain), QByteArray("old bytes"));
            ASSERT_EQ(answers.boxes.size(), 1);
            EXPECT_EQ(answers.boxes[0].text,
                      QStringLiteral("Unable to save file '%1'.\nError: Permission denied").arg(plain));
        }
    }
    {
        Answers answers;
        TestDocumentController document(ScriptDocument);
        document.content = QStringLiteral("new");
        // The parent folder does not exist. The save has to fail with one box and must not create
        // the folder.
        document.documentHandle()->setPath(file(QStringLiteral("missing/x.vtx")));
        EXPECT_FALSE(document.save());
        EXPECT_EQ(answers.boxes.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("missing"))));
    }
    {
        // Save As into a folder that is not there: the document stays bound to its own file, which
        // the next save still reaches, and its password stays with it.
        Answers answers;
        const QString own = file(QStringLiteral("own.vtxc"));
        TestDocumentController document(ScriptDocument);
        document.content = QStringLiteral("edited");
        document.modified = true;
        document.documentHandle()->setPath(own);
        // Own path, password and the modified mark are all set first, so the checks after the
        // failed Save As can show that each of them survived.
        document.setPassword(QStringLiteral("pw"));
        QStringList announced;
        QObject::connect(&document, &DocumentController::documentPathChanged,
                         [&](const QString& changed) { announced << changed; });
        answers.fileAnswers.enqueue(file(QStringLiteral("missing/x.vtx")));
        EXPECT_FALSE(document.saveAs());
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_TRUE(answers.boxes[0].text.startsWith(
            QStringLiteral("Unable to save file '%1'.").arg(file(QStringLiteral("missing/x.vtx")))))
            << answers.boxes[0].text.toStdString();
        EXPECT_EQ(document.documentPath(), own);
        EXPECT_EQ(document.documentTitle(), QStringLiteral("own.vtxc"));
        EXPECT_EQ(document.password(), QStringLiteral("pw"));
        EXPECT_TRUE(document.isModified());
        EXPECT_EQ(document.savedCount, 0);
        // No path change may be announced, not even one that is taken back later, or listeners
        // would have followed the document to a file that was never written.
        EXPECT_TRUE(announced.isEmpty());
        // No password reply is queued, so this save can only succeed if the document still has its
        // old password.
        ASSERT_TRUE(document.save());
        EXPECT_EQ(deciphered(own, QStringLiteral("pw")), QByteArray("edited"));
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("missing"))));
    }
    // The cancelled save and the failed cipher were both aimed at this file, and neither may have
    // touched it.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("old bytes"));
}

TEST_F(DocumentControllerTest, AnEmptyDocumentSavesAnEmptyFile)
{
    Answers answers;
    const QString path = file(QStringLiteral("e.vtx"));
    testsupport::writeFile(path, "old");
    // The content is left unset. The old three bytes must shrink to none, so an empty document is
    // neither skipped nor treated as an error.
    TestDocumentController document(ScriptDocument);
    document.documentHandle()->setPath(path);
    ASSERT_TRUE(document.save());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

// The new content is written aside under a short name of its own, so the longest name a folder takes
// saves like any other: the file is replaced whole (a link made to the old one keeps the old content),
// keeps its permissions, and nothing is left beside it.
TEST_F(DocumentControllerTest, AnyNameTheFileSystemTakesIsSavedUnderThatName)
{
    // 255 is the usual longest file name on Linux. A seven-character suffix on the target's own
    // name would still fit at 248, giving 255, but no longer at 249, giving 256, so the lengths
    // cover both sides of that edge.
    for (const int length : {5, 248, 249, 255}) {
        SCOPED_TRACE(length);
        const QString folder = file(QString::number(length));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The four characters of the extension count towards the length: 5 gives a single n before
        // it, 255 gives 251 of them.
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".vtx");
        const QString path = folder + QLatin1Char('/') + name;
        testsupport::writeFile(path, "old bytes");
        // Group read without read for others is an unusual mix, so a replacement file created with
        // default rights is unlikely to match it by chance.
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        ASSERT_TRUE(QFile::setPermissions(path, permissions));
        const QString oldLink = folder + QStringLiteral("/old");
        // A hard link names the same file on disk. Had the save written in place, the link would
        // show the new content too; it keeps the old bytes only if a new file took over the name.
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldLink).constData()), 0);

        Answers answers;
        TestDocumentController document(ScriptDocument);
        document.content = QStringLiteral("new content");
        document.modified = true;
        document.documentHandle()->setPath(path);
        EXPECT_TRUE(document.save());
        EXPECT_TRUE(answers.boxTexts().isEmpty()) << answers.boxTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(testsupport::readFile(path), QByteArray("new content"));
        EXPECT_EQ(testsupport::readFile(oldLink), QByteArray("old bytes"));
        // Qt also reports the rights of the current user as separate flags. They are masked out,
        // leaving the owner and group bits that were set above.
        EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser), permissions);
        // Entries come sorted by name, so the document, which starts with n, stands before the
        // link called old. Hidden entries are listed too, so a leftover working file would show
        // up.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({name, QStringLiteral("old")}));
        EXPECT_EQ(document.savedCount, 1);
    }
}

// Where the system refuses a save, the box gives its reason.
TEST_F(DocumentControllerTest, AFailedSaveGivesTheSystemsReason)
{
    // A folder that bears a document's name, so that one of the cases below aims its save at a
    // directory.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.vtx")));
    // The long name has 252 letters and a four-character extension, 256 in all, one more than the
    // usual limit of 255.
    const struct
    {
        QString path;
        const char* reason;
    } cases[] = {
        {file(QStringLiteral("missing/x.vtx")), "No such file or directory"},
        {file(QString(252, QLatin1Char('n')) + QStringLiteral(".vtx")), "File name too long"},
        {file(QStringLiteral("folder.vtx")), "Is a directory"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.reason);
        Answers answers;
        TestDocumentController document(ScriptDocument);
        document.content = QStringLiteral("new");
        document.documentHandle()->setPath(entry.path);
        EXPECT_FALSE(document.save());
        // Both values are filled in by one call, so a percent sign in the path is not taken for
        // the place of the reason.
        const QString expected = QStringLiteral("Unable to save file '%1'.\nError: %2").arg(entry.path, QLatin1String(entry.reason));
        EXPECT_EQ(answers.boxTexts(), QStringList{expected});
    }
    // After all the failures the folder holds just what the test put there: no missing folder was
    // made and no working file stayed behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("folder.vtx")});
    EXPECT_TRUE(QDir(file(QStringLiteral("folder.vtx"))).isEmpty());
}

TEST_F(DocumentControllerTest, ANewPathIsAnnouncedBeforeItsTitle)
{
    TestDocumentController document(ScriptDocument);
    QStringList order;
    QObject::connect(&document, &DocumentController::documentPathChanged,
                     [&](const QString& path) { order << QStringLiteral("path ") + path; });
    QObject::connect(&document, &DocumentController::documentTitleChanged,
                     [&](const QString& title) { order << QStringLiteral("title ") + title; });
    // Only the signals matter here, so the path does not have to exist on disk.
    document.documentHandle()->setPath(QStringLiteral("/a/b.vtx"));
    EXPECT_EQ(order, QStringList({QStringLiteral("path /a/b.vtx"), QStringLiteral("title b.vtx")}));
    // Setting the path it already has announces nothing, and the count stays at 2.
    document.documentHandle()->setPath(QStringLiteral("/a/b.vtx"));
    EXPECT_EQ(order.size(), 2);
    document.setPassword(QStringLiteral("pw"));
    // Reset drops the path, which sends a second pair of signals and brings the count to 4. The
    // title falls back to that of a new document, and the password goes as well.
    EXPECT_TRUE(document.reset());
    EXPECT_EQ(order.size(), 4);
    EXPECT_EQ(document.documentTitle(), QStringLiteral("(new script)"));
    EXPECT_TRUE(document.password().isEmpty());
}

// A position shares the document handle, not the controller. When the controller is destroyed the
// handle lives on with its path, and its link to the controller reads as null instead of dangling,
// so holders of a position must check that link before using it.
TEST_F(DocumentControllerTest, APositionOutlivesItsDocument)
{
    DocumentPosition position;
    DocumentPosition copy;
    {
        TestDocumentController document(ScriptDocument);
        document.documentHandle()->setPath(QStringLiteral("/a/b.vtx"));
        position = DocumentPosition::fromElement(document.documentHandle(), QStringLiteral("trial.t"),
                                                 QStringLiteral("stimulusframes"));
        copy = position;
        EXPECT_EQ(position.document()->controller(), &document);
    }
    EXPECT_EQ(position.kind(), DocumentPosition::Element);
    ASSERT_TRUE(copy.document());
    EXPECT_EQ(copy.document()->path(), QStringLiteral("/a/b.vtx"));
    EXPECT_TRUE(copy.document()->controller().isNull());
    EXPECT_EQ(copy.elementKey(), QStringLiteral("trial.t"));
    // The position was made from an element key and a property name, without a numeric offset, and
    // -1 says that there is none.
    EXPECT_EQ(copy.elementPosition(), -1);
    EXPECT_FALSE(DocumentPosition().document());
}

TEST_F(DocumentControllerTest, SearchNotFoundShowsTheSearchedTextEscaped)
{
    Answers answers;
    SearchReplaceWidget bar;
    // The message takes the searched text from the active search bar, which is reached through a
    // global pointer, so the bar has to be set before the call.
    activeSearchReplaceWidget = &bar;
    bar.setSearchText(QStringLiteral("<b>"));
    TestDocumentController document(ScriptDocument);
    // The flag decides whether a box appears: with true the call stays silent, with false it
    // warns.
    document.showSearchNotFound(true);
    EXPECT_TRUE(answers.boxes.isEmpty());
    document.showSearchNotFound(false);
    // The bar lives on the stack, so the global pointer is cleared before the fatal check below,
    // which could otherwise leave the test with the pointer still set.
    activeSearchReplaceWidget = nullptr;
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Search Not Found"));
    // The box shows rich text. The searched text looks like a bold tag itself and must arrive
    // escaped, or it would be read as markup and vanish from the message.
    EXPECT_EQ(answers.boxes[0].text,
              QStringLiteral("<html>The following searched text was not found:<br/><br/><b>&lt;b&gt;</b><br/></html>"));
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
}

} // namespace
