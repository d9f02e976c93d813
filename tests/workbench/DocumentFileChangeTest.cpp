// A document's file changed on disk by another program after it was opened (a run appending its
// records, another editor): a save asks before it writes, a document without changes takes the new
// content, and the workbench's own saves never look like another program's.
#include "DocumentTestSupport.h"

#include "runtime/base/Path.h"
#include "runtime/base/VTCrypt_win.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"
#include "workbench/DocumentOpening.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <functional>
#include <memory>

namespace {

class DocumentFileChange : public ::testing::Test
{
protected:
    QString file(const QString& name) const { return dir.filePath(name); }

    // What another program does to the file: the time moves on, as it would a moment later.
    void changeOutside(const QString& path, const std::function<void()>& change) const
    {
        change();
        if (QFileInfo::exists(path)) {
            QFile touched(path);
            ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
            ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        }
    }

    QTemporaryDir dir;
    Answers answers;
    testsupport::MessageRecorder messages;
};

// One opened script, its tab edited, the file changed outside, then Ctrl+S and an answer.
TEST_F(DocumentFileChange, ASaveOverAFileChangedOutsideAsksAndWritesOnlyWhenTold)
{
    const TestControllerMakers makers;
    const QByteArray original = "<text t>\n/items = (\"a\")\n</text>\n";
    const QByteArray appended = original + "<text u>\n/items = (\"b\")\n</text>\n";
    const QByteArray sameSize = QByteArray(original).replace("\"a\"", "\"z\"");
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> outside;
        QMessageBox::StandardButton answer; // NoButton: no question
        bool saved;
        QByteArray onDisk;                 // empty: the tab's text, or no file when gone
        QString message;                   // in the message list, %1 the path
        bool gone = false;                 // asked about a deleted file rather than a changed one
    };
    const QString notSaved = QStringLiteral("'%1' was not saved: it has been changed on disk since it was opened.");
    const auto remove = [](const QString& p) { QFile::remove(p); };
    const QList<Case> cases = {
        {"appended, Escape", [&](const QString& p) { testsupport::writeFile(p, appended); }, QMessageBox::Cancel, false,
         appended, notSaved},
        {"appended, Overwrite", [&](const QString& p) { testsupport::writeFile(p, appended); }, QMessageBox::Save, true, {}, {}},
        {"appended, Reload", [&](const QString& p) { testsupport::writeFile(p, appended); }, QMessageBox::Discard, false,
         appended, {}},
        {"as many other bytes", [&](const QString& p) { testsupport::writeFile(p, sameSize); }, QMessageBox::Cancel, false,
         sameSize, notSaved},
        {"replaced by a rename", [&](const QString& p) {
             testsupport::writeFile(p + QStringLiteral(".new"), appended);
             ::rename(QFile::encodeName(p + QStringLiteral(".new")).constData(), QFile::encodeName(p).constData());
         }, QMessageBox::Cancel, false, appended, notSaved},
        {"touched with the same bytes", [&](const QString& p) { testsupport::writeFile(p, original); }, QMessageBox::NoButton,
         true, {}, {}},
        {"deleted, Save", remove, QMessageBox::Save, true, {}, {}, true},
        {"deleted, Escape", remove, QMessageBox::Cancel, false, {},
         QStringLiteral("'%1' was not saved: it has been deleted or moved away since it was opened."), true},
        {"nothing", [](const QString&) {}, QMessageBox::NoButton, true, {}, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        answers.boxes.clear();
        messages.clear();
        const QString path = file(QStringLiteral("s.vtx"));
        testsupport::writeFile(path, original);
        std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
        auto* document = dynamic_cast<TestDocumentController*>(opened.get());
        ASSERT_TRUE(document);
        document->content = QStringLiteral("<text t>\n/items = (\"typed\")\n</text>\n");
        document->modified = true;
        changeOutside(path, [&] { entry.outside(path); });
        if (entry.answer != QMessageBox::NoButton)
            answers.boxAnswers.enqueue(entry.answer);

        EXPECT_EQ(document->save(), entry.saved);
        if (entry.gone && !entry.saved) {
            EXPECT_FALSE(QFileInfo::exists(path));
        } else {
            EXPECT_EQ(testsupport::readFile(path), entry.onDisk.isEmpty() ? document->content.toUtf8() : entry.onDisk);
        }
        if (entry.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join('\n'));
        } else if (entry.gone) {
            ASSERT_EQ(answers.boxes.size(), 1);
            const Answers::Box& box = answers.boxes.at(0);
            EXPECT_EQ(box.text, QStringLiteral("'s.vtx' has been deleted or moved away since it was opened. Save it anew?"));
            EXPECT_EQ(box.buttons, QMessageBox::Save | QMessageBox::Cancel);
            EXPECT_EQ(box.defaultButton, QMessageBox::Save);
        } else {
            ASSERT_EQ(answers.boxes.size(), 1);
            const Answers::Box& box = answers.boxes.at(0);
            EXPECT_EQ(box.title, QStringLiteral("Vortelan"));
            EXPECT_EQ(box.text, QStringLiteral("'s.vtx' has been changed on disk since it was opened."));
            EXPECT_EQ(box.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
            EXPECT_EQ(box.buttonTexts.value(QMessageBox::Save), QStringLiteral("&Overwrite"));
            EXPECT_EQ(box.buttonTexts.value(QMessageBox::Discard), QStringLiteral("&Reload"));
        }
        // Reloaded, the tab holds the file and has no changes; cancelled, it keeps its own.
        if (entry.answer == QMessageBox::Discard) {
            EXPECT_EQ(document->content.toUtf8(), entry.onDisk);
            EXPECT_FALSE(document->isModified());
        } else {
            EXPECT_EQ(document->isModified(), !entry.saved);
        }
        EXPECT_EQ(messages.texts(), entry.message.isEmpty() ? QStringList() : QStringList{entry.message.arg(path)});

        // A cancelled save leaves the change to be asked about at the next; once the document wrote
        // or read the file, its saves ask nothing.
        const bool stillChanged = entry.answer == QMessageBox::Cancel;
        for (int save = 0; save < 2; ++save) {
            const bool asks = stillChanged && save == 0;
            answers.boxes.clear();
            if (asks)
                answers.boxAnswers.enqueue(QMessageBox::Save);
            document->content = QStringLiteral("again %1").arg(save);
            EXPECT_TRUE(document->save());
            EXPECT_EQ(testsupport::readFile(path), document->content.toUtf8());
            EXPECT_EQ(answers.boxes.size(), asks ? 1 : 0);
        }
    }
}

// While the question about a change on disk is open, the file is replaced by a pipe or a folder:
// Overwrite then says why it does not write there, and what is there stays.
TEST_F(DocumentFileChange, OverwriteAnsweredAfterTheFileBecameAPipeOrAFolderWritesNothing)
{
    const TestControllerMakers makers;
    for (const QString& name : {QStringLiteral("f.vtx"), QStringLiteral("f.vtdat")}) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(qPrintable(name + (pipe ? QStringLiteral(", pipe") : QStringLiteral(", folder"))));
            answers.boxes.clear();
            const QString path = file(name);
            testsupport::writeFile(path, "a\tb\r\n1\t2\r\n");
            std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
            auto* document = dynamic_cast<TestDocumentController*>(opened.get());
            ASSERT_TRUE(document);
            document->content = QStringLiteral("a\tb\r\n7\t8\r\n");
            document->modified = true;
            changeOutside(path, [&] { testsupport::writeFile(path, "a\tb\r\n1\t2\r\n3\t4\r\n"); });
            answers.onBox = [&](const platform::MessageBoxRequest&) {
                if (answers.boxes.size() != 1)
                    return;
                ASSERT_TRUE(QFile::remove(path));
                if (pipe)
                    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                else
                    ASSERT_TRUE(QDir().mkdir(path));
            };
            answers.boxAnswers.enqueue(QMessageBox::Save);

            EXPECT_FALSE(document->save());
            answers.onBox = nullptr;
            EXPECT_EQ(answers.boxTexts(),
                      QStringList({QStringLiteral("'%1' has been changed on disk since it was opened.").arg(name),
                                   QStringLiteral("Unable to save file '%1'.\nError: %2")
                                       .arg(path, pipe ? QStringLiteral("Not a regular file") : QStringLiteral("Is a directory"))}));
            const QFileInfo there(path);
            EXPECT_FALSE(there.isFile());
            EXPECT_EQ(there.isDir(), !pipe);
            EXPECT_TRUE(document->isModified());
            if (pipe)
                QFile::remove(path);
            else
                QDir().rmdir(path);
        }
    }
}

// While the question about a run's records is open, another run appends more: Overwrite answers
// for the records it asked about only, so the newer ones are asked about before anything is written.
TEST_F(DocumentFileChange, RecordsAppendedWhileTheQuestionIsOpenAreAskedAboutBeforeAnyWrite)
{
    const QString path = file(QStringLiteral("w.vtdat"));
    const QByteArray opened = "subject\tlatency\r\n1\t300\r\n";
    const QByteArray fifth = opened + "5\t350\r\n";
    const QByteArray sixth = fifth + "6\t360\r\n";
    const struct
    {
        const char* name;
        QMessageBox::StandardButton second;
        bool saved;
        QByteArray onDisk;
        int rows;
    } cases[] = {
        {"Cancel", QMessageBox::Cancel, false, sixth, 2},
        {"Reload", QMessageBox::Discard, false, sixth, 4},
        // Told twice, the tab's rows go over both runs' records.
        {"Overwrite", QMessageBox::Save, true, "subject\tlatency\r\n1\t999\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.boxes.clear();
        testsupport::writeFile(path, opened);
        std::unique_ptr<DocumentController> document(openDocumentFile(path, nullptr, QString(), true));
        auto* table = qobject_cast<DataController*>(document.get());
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->dataModel()->setData(table->dataModel()->index(1, 1), QStringLiteral("999")));
        changeOutside(path, [&] { testsupport::writeFile(path, fifth); });
        answers.onBox = [&](const platform::MessageBoxRequest&) {
            if (answers.boxes.size() == 1)
                changeOutside(path, [&] { testsupport::writeFile(path, sixth); });
        };
        answers.boxAnswers.enqueue(QMessageBox::Save);
        answers.boxAnswers.enqueue(c.second);

        EXPECT_EQ(table->save(), c.saved);
        answers.onBox = nullptr;
        const QString asked = QStringLiteral("'w.vtdat' has been changed on disk since it was opened.");
        EXPECT_EQ(answers.boxTexts(), (QStringList{asked, asked}));
        EXPECT_EQ(testsupport::readFile(path), c.onDisk);
        EXPECT_EQ(table->dataModel()->rowCount(), c.rows);
        EXPECT_EQ(table->isModified(), c.second == QMessageBox::Cancel);
    }
}

// Save As onto the document's own file asks as Save does; onto a file it never read, it asks nothing
// more than the file dialog did.
TEST_F(DocumentFileChange, SaveAsOntoItsOwnChangedFileAsksAsSaveDoes)
{
    const TestControllerMakers makers;
    const QString path = file(QStringLiteral("w.vtdat"));
    testsupport::writeFile(path, "a\tb\r\n1\t2\r\n");
    std::unique_ptr<DocumentController> document(openDocumentFile(path, nullptr, QString(), true));
    ASSERT_TRUE(document);
    changeOutside(path, [&] { testsupport::writeFile(path, "a\tb\r\n1\t2\r\n3\t4\r\n"); });
    answers.fileAnswers.enqueue(path);
    EXPECT_FALSE(document->saveAs());
    EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("'w.vtdat' has been changed on disk since it was opened.")});
    EXPECT_EQ(testsupport::readFile(path), QByteArray("a\tb\r\n1\t2\r\n3\t4\r\n"));

    const QString other = file(QStringLiteral("other.vtdat"));
    testsupport::writeFile(other, "x\r\n");
    answers.fileAnswers.enqueue(other);
    EXPECT_TRUE(document->saveAs());
    EXPECT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(document->documentPath(), other);
}

// The data editor: records appended by a run come into a tab without changes the next time it is
// looked at; a tab with changes asks once, and its save then asks again before it writes.
TEST_F(DocumentFileChange, AnUnchangedTableTakesAppendedRecordsAndAChangedOneAsksOnce)
{
    const QString path = file(QStringLiteral("w.vtdat"));
    const QByteArray first = "subject\tlatency\r\n1\t300\r\n1\t310\r\n";
    testsupport::writeFile(path, first);
    std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
    auto* table = qobject_cast<DataController*>(opened.get());
    ASSERT_TRUE(table);
    DataEditorModel* model = table->dataModel();
    ASSERT_EQ(model->rowCount(), 3);

    table->followFileOnDisk();
    EXPECT_EQ(model->rowCount(), 3) << "nothing changed, nothing read";
    const QByteArray second = first + "2\t290\r\n2\t295\r\n";
    changeOutside(path, [&] { testsupport::writeFile(path, second); });
    table->followFileOnDisk();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->index(4, 1).data().toString(), QStringLiteral("295"));
    EXPECT_FALSE(table->isModified());
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join('\n'));

    ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("999")));
    ASSERT_TRUE(table->isModified());
    const QByteArray third = second + "3\t280\r\n";
    changeOutside(path, [&] { testsupport::writeFile(path, third); });
    table->followFileOnDisk();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.at(0).text, QStringLiteral("'w.vtdat' has been changed on disk since it was opened. Reload it "
                                                       "and drop the changes made here, or keep them?"));
    EXPECT_EQ(answers.boxes.at(0).buttonTexts.value(QMessageBox::Discard), QStringLiteral("&Reload"));
    EXPECT_EQ(answers.boxes.at(0).buttonTexts.value(QMessageBox::Cancel), QStringLiteral("&Keep"));
    EXPECT_EQ(answers.boxes.at(0).defaultButton, QMessageBox::Cancel);
    // Kept (Escape): the edit stays, and the same change is not asked about again.
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("999"));
    EXPECT_EQ(model->rowCount(), 5);
    table->followFileOnDisk();
    EXPECT_EQ(answers.boxes.size(), 1);

    // The save cannot write the old table over the new record unasked.
    EXPECT_FALSE(table->save());
    EXPECT_EQ(testsupport::readFile(path), third);
    EXPECT_EQ(answers.boxes.size(), 2);
    EXPECT_TRUE(table->isModified());

    // Reload: the edit goes, every record is there, the cell the user was in stays current.
    table->dataView()->setCurrentIndex(model->index(2, 1));
    answers.boxAnswers.enqueue(QMessageBox::Discard);
    EXPECT_FALSE(table->save());
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("300"));
    EXPECT_FALSE(table->isModified());
    EXPECT_EQ(table->dataView()->currentIndex(), model->index(2, 1));

    // An edit now saves every record, without a question.
    ASSERT_TRUE(model->setData(model->index(5, 1), QStringLiteral("281")));
    EXPECT_TRUE(table->save());
    EXPECT_EQ(testsupport::readFile(path), QByteArray(third).replace("3\t280", "3\t281"));
    EXPECT_EQ(answers.boxes.size(), 3);
}

// A tab's file grew outside past what a document can hold (a sparse file here): the tab is not read
// again, says why once, and keeps its table; another tab is not touched.
TEST_F(DocumentFileChange, AFileThatGrewPastWhatADocumentHoldsIsNotReadAgain)
{
    const QString path = file(QStringLiteral("grown.vtdat"));
    const QString other = file(QStringLiteral("other.vtdat"));
    testsupport::writeFile(path, "subject\tlatency\r\n1\t300\r\n1\t310\r\n");
    testsupport::writeFile(other, "a\tb\r\n1\t2\r\n3\t4\r\n");
    std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
    std::unique_ptr<DocumentController> openedOther(openDocumentFile(other, nullptr, QString(), true));
    auto* table = qobject_cast<DataController*>(opened.get());
    auto* otherTable = qobject_cast<DataController*>(openedOther.get());
    ASSERT_TRUE(table && otherTable);
    ASSERT_TRUE(otherTable->dataModel()->setData(otherTable->dataModel()->index(1, 1), QStringLiteral("9")));

    changeOutside(path, [&] {
        QFile grown(path);
        ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
        ASSERT_TRUE(grown.resize(vortelan::documentSizeLimit() + 1));
    });
    for (int activation = 0; activation < 2; ++activation)
        table->followFileOnDisk();
    EXPECT_EQ(answers.boxTexts(),
              QStringList{QStringLiteral("Unable to open file '%1'. The file is larger than the limit of %2 bytes")
                              .arg(path)
                              .arg(vortelan::documentSizeLimit())});
    EXPECT_EQ(table->dataModel()->rowCount(), 3);
    EXPECT_EQ(table->dataModel()->index(2, 1).data().toString(), QStringLiteral("310"));
    EXPECT_FALSE(table->isModified());
    EXPECT_TRUE(otherTable->isModified());
    EXPECT_EQ(otherTable->dataModel()->index(1, 1).data().toString(), QStringLiteral("9"));
    QFile::remove(path);
}

// Where nobody can answer, the question is dismissed as Escape would: nothing is written, the
// document keeps its changes, stderr names the question and the message list says why.
TEST(DocumentFileChangeUnanswered, ASaveOverAChangedFileWritesNothing)
{
    ASSERT_TRUE(platform::isNonInteractive());
    const TestControllerMakers makers;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("w.vtdat"));
    testsupport::writeFile(path, "a\tb\r\n");
    std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
    auto* document = dynamic_cast<TestDocumentController*>(opened.get());
    ASSERT_TRUE(document);
    document->content = QStringLiteral("a\tb\r\n7\t8\r\n");
    document->modified = true;
    testsupport::writeFile(path, "a\tb\r\n1\t2\r\n");
    testsupport::MessageRecorder messages;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(document->save());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Dismissed: Vortelan\n'w.vtdat' has been changed on disk since it was opened."), std::string::npos) << err;
    EXPECT_EQ(testsupport::readFile(path), QByteArray("a\tb\r\n1\t2\r\n"));
    EXPECT_TRUE(document->isModified());
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("'%1' was not saved: it has been changed on disk since it was opened.").arg(path)});
}

// The file became a folder or a pipe: the question (a tab with changes) or the failure to read it (a
// tab without) comes once, however often the window is activated; the tab keeps what it shows until
// the file changes again, a save says why it does not write there, and Save As elsewhere writes.
TEST_F(DocumentFileChange, AFileThatBecameAFolderOrAPipeIsAskedAboutOrReportedOnce)
{
    const TestControllerMakers makers;
    const QByteArray table = "a\tb\r\n1\t2\r\n";
    const QString typed = QStringLiteral("a\tb\r\n1\t2\r\n7\t8\r\n");
    const QString question = QStringLiteral("'g.vtdat' has been changed on disk since it was opened. Reload it and "
                                            "drop the changes made here, or keep them?");
    struct Case
    {
        const char* name;
        bool pipe;
        bool edited;
        QMessageBox::StandardButton answer; // to the question, when edited
    };
    const Case cases[] = {
        {"folder, edited, Keep", false, true, QMessageBox::Cancel},
        {"pipe, edited, Reload", true, true, QMessageBox::Discard},
        {"folder, unedited", false, false, QMessageBox::NoButton},
        {"pipe, unedited", true, false, QMessageBox::NoButton},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        answers.boxes.clear();
        messages.clear();
        const QString path = file(QStringLiteral("g.vtdat"));
        testsupport::writeFile(path, table);
        std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
        auto* document = dynamic_cast<TestDocumentController*>(opened.get());
        ASSERT_TRUE(document);
        if (entry.edited) {
            document->content = typed;
            document->modified = true;
        }
        const QString shown = document->content;
        ASSERT_TRUE(QFile::remove(path));
        if (entry.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        if (entry.edited)
            answers.boxAnswers.enqueue(entry.answer);

        // Every activation looks again.
        for (int activation = 0; activation < 3; ++activation)
            document->followFileOnDisk();
        const QString unreadable = QStringLiteral("Unable to open file '%1'. Not a regular file").arg(path);
        QStringList expected;
        if (entry.edited)
            expected << question;
        if (!entry.edited || entry.answer == QMessageBox::Discard)
            expected << unreadable;
        const QStringList texts = answers.boxTexts();
        ASSERT_EQ(texts.size(), expected.size()) << qPrintable(texts.join('\n'));
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(texts.at(i).startsWith(expected.at(i))) << qPrintable(texts.at(i));
        // The box says why; the message list gets none of the reader's internals.
        EXPECT_TRUE(messages.texts().isEmpty()) << qPrintable(messages.texts().join('\n'));
        EXPECT_EQ(document->content, shown);
        EXPECT_EQ(document->isModified(), entry.edited);

        // A save says why it does not write; the folder or the pipe stays.
        answers.boxes.clear();
        EXPECT_FALSE(document->save());
        EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("Unable to save file '%1'.\nError: %2")
                                                      .arg(path, entry.pipe ? QStringLiteral("Not a regular file")
                                                                            : QStringLiteral("Is a directory"))});
        EXPECT_EQ(QFileInfo(path).isDir(), !entry.pipe);
        EXPECT_EQ(QFileInfo(path).isFile(), false);
        document->followFileOnDisk();
        EXPECT_EQ(answers.boxes.size(), 1) << "nothing more is asked for the same change";

        // Save As elsewhere writes what the tab shows.
        const QString elsewhere = file(QStringLiteral("elsewhere.vtdat"));
        answers.fileAnswers.enqueue(elsewhere);
        EXPECT_TRUE(document->saveAs());
        EXPECT_EQ(testsupport::readFile(elsewhere), shown.toUtf8());
        EXPECT_EQ(document->documentPath(), elsewhere);
        EXPECT_EQ(answers.boxes.size(), 1);
        QFile::remove(elsewhere);
        if (entry.pipe)
            QFile::remove(path);
        else
            QDir().rmdir(path);
    }
}

// The same unreadable change is not asked about again; the file changed once more is.
TEST_F(DocumentFileChange, AKeptChangeIsAskedAboutAgainOnlyWhenTheFileChangesAgain)
{
    const TestControllerMakers makers;
    const QString path = file(QStringLiteral("g.vtdat"));
    testsupport::writeFile(path, "a\tb\r\n");
    std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
    auto* document = dynamic_cast<TestDocumentController*>(opened.get());
    ASSERT_TRUE(document);
    document->content = QStringLiteral("typed");
    document->modified = true;
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    document->followFileOnDisk();
    document->followFileOnDisk();
    EXPECT_EQ(answers.boxes.size(), 1);

    // The folder goes, a file comes back in its place: a change of its own, asked about once more.
    ASSERT_TRUE(QDir().rmdir(path));
    changeOutside(path, [&] { testsupport::writeFile(path, "a\tb\r\n3\t4\r\n"); });
    document->followFileOnDisk();
    document->followFileOnDisk();
    EXPECT_EQ(answers.boxes.size(), 2);
    EXPECT_EQ(document->content, QStringLiteral("typed"));
}

// A data file in a language chosen in "Select a Language" is read in it again when another program
// appends to it, without a question; a reload that needs one asks once for that change, and Cancel
// leaves the tab as it was.
TEST_F(DocumentFileChange, ADataFileKeepsItsLanguageThroughItsReloads)
{
    const TestControllerMakers makers;
    for (const char* name : {"w.vtdat", "w.dat"}) {
        SCOPED_TRACE(name);
        answers.dialogs.clear();
        const QString path = file(QString::fromLatin1(name));
        testsupport::writeFile(path, "name\tval\ncaf\xe9\t1\n");
        QStringList labels;
        answers.dialogActions.enqueue(chooseEncoding(QStringLiteral("Western European (Windows)"), &labels));
        // Open in Language asks for any file; a current-format file that is not UTF-8 asks when opened.
        std::unique_ptr<DocumentController> opened(
            openDocumentFile(path, nullptr, QString(), vortelan::isCurrentFormatFile(path)));
        auto* document = dynamic_cast<TestDocumentController*>(opened.get());
        ASSERT_TRUE(document);
        ASSERT_EQ(answers.dialogs.size(), 1);
        EXPECT_EQ(document->content, QStringLiteral("name\tval\ncaf\u00e9\t1\n"));

        struct Step
        {
            const char* appended;
            bool asks;    // "Select a Language" comes (and is cancelled)
            QString shown; // what the tab shows then
        };
        const Step steps[] = {
            {"th\xe9\t2\n", false, QStringLiteral("name\tval\ncaf\u00e9\t1\nth\u00e9\t2\n")},
            {"th\xe9\t3\n", false, QStringLiteral("name\tval\ncaf\u00e9\t1\nth\u00e9\t2\nth\u00e9\t3\n")},
            // A byte the Western page has no character for.
            {"\x81\t4\n", true, QStringLiteral("name\tval\ncaf\u00e9\t1\nth\u00e9\t2\nth\u00e9\t3\n")},
        };
        int asked = 1;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.appended);
            changeOutside(path, [&] {
                QFile appending(path);
                ASSERT_TRUE(appending.open(QIODevice::Append));
                appending.write(step.appended);
            });
            for (int activation = 0; activation < 3; ++activation)
                document->followFileOnDisk();
            asked += step.asks ? 1 : 0;
            EXPECT_EQ(answers.dialogs.size(), asked);
            EXPECT_EQ(document->content, step.shown);
            EXPECT_FALSE(document->isModified());
        }
        EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join('\n'));
    }
}

} // namespace
