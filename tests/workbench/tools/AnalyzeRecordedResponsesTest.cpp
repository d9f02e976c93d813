#include "support/MessageRecorder.h"
#include "support/SpokenWords.h"
#include "support/TestSupport.h"
#include "platform/ui/FileDialog.h"
#include "platform/system/Settings.h"
#include "platform/ui/MessageBox.h"
#include "runtime/input/SpeechEngine.h"
#include "workbench/tools/AnalyzeRecordedResponsesDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <iterator>
#include <mutex>

namespace {

QStringList fileNames(const QList<RecordedResponseFile>& files)
{
    QStringList names;
    for (const RecordedResponseFile& file : files)
        names << QFileInfo(file.path).fileName();
    return names;
}

TEST(RecordedResponseOrder, DateTimeBlockAndTrialThenTheRestByPath)
{
    const QStringList names{QStringLiteral("x_y.wav"), QStringLiteral("a_b_010215_093000_1_2.wav"),
                            QStringLiteral("a_b_c_d_e_f_g.wav"), QStringLiteral("a_b_123114_235959_1_1.wav"),
                            QStringLiteral("a_b_010215_093000_1_x.wav"), QStringLiteral("a_b_010215_093000_1_1.wav"),
                            QStringLiteral("b_a.wav")};
    QList<RecordedResponseFile> files;
    for (const QString& name : names) {
        RecordedResponseFile file;
        file.path = QStringLiteral("/r/") + name;
        file.parseName();
        EXPECT_EQ(file.result, QStringLiteral("?"));
        files << file;
    }
    EXPECT_EQ(files.at(1).fields[1], QStringLiteral("15"));
    EXPECT_EQ(files.at(1).fields[2], QStringLiteral("01"));
    EXPECT_EQ(files.at(1).fields[3], QStringLiteral("02"));
    EXPECT_FALSE(files.at(2).followsConvention());
    // Any order of the input gives the same list: the order is total.
    for (int rotation = 0; rotation < files.size(); ++rotation) {
        QList<RecordedResponseFile> rotated = files.mid(rotation) + files.mid(0, rotation);
        std::sort(rotated.begin(), rotated.end(), recordedResponseLessThan);
        EXPECT_EQ(fileNames(rotated),
                  (QStringList{QStringLiteral("a_b_123114_235959_1_1.wav"), QStringLiteral("a_b_010215_093000_1_1.wav"),
                               QStringLiteral("a_b_010215_093000_1_2.wav"), QStringLiteral("a_b_010215_093000_1_x.wav"),
                               QStringLiteral("a_b_c_d_e_f_g.wav"), QStringLiteral("b_a.wav"), QStringLiteral("x_y.wav")}))
            << rotation;
    }
}

TEST(RecordedResponseName, YearIsTheLastTwoCharactersOfTheDate)
{
    const struct
    {
        const char* name;
        const char* year;
        const char* month;
        const char* day;
    } cases[] = {{"a_b_10215_093000_1_2.wav", "15", "10", "21"},
                 {"a_b_010215_093000_1_2.wav", "15", "01", "02"},
                 {"a_b_0102150_093000_1_2.wav", "50", "01", "02"},
                 {"a_b_7_093000_1_2.wav", "7", "7", ""}};
    for (const auto& c : cases) {
        RecordedResponseFile file;
        file.path = QStringLiteral("/r/") + QLatin1String(c.name);
        file.parseName();
        EXPECT_EQ(file.fields[1], QLatin1String(c.year)) << c.name;
        EXPECT_EQ(file.fields[2], QLatin1String(c.month)) << c.name;
        EXPECT_EQ(file.fields[3], QLatin1String(c.day)) << c.name;
    }
}

TEST(RecordedResponses, LabelsCarryTheirFormNames)
{
    AnalyzeRecordedResponsesDialog dialog;
    const std::pair<const char*, const char*> labels[] = {
        {"label", "Specify the folder  containing the recorded responses"},
        {"label_2", "Enter the complete list of possible responses, with each response on a separate line. Specifying a "
                    "list of valid responses will greatly increase speech recognition accuracy."},
        {"label_3", "Double-click to play any of the response files"}};
    for (const auto& [name, text] : labels) {
        const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QLatin1String(text));
    }
}

TEST(RecordedResponses, SpokenWordsComeBackAndAreSaved)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        const char* word;
    } recordings[] = {{"s_1_121526_101500_1_1.wav", "red"}, {"s_1_121526_101500_1_3.wav", "blue"},
                      {"s_1_121526_101500_1_4.wav", "green"}};
    for (const auto& recording : recordings)
        ASSERT_TRUE(testsupport::speakWord(dir.filePath(QLatin1String(recording.name)), QLatin1String(recording.word),
                                           20050, 1.0, 1.0));
    // Not a wave at all, between two good ones.
    testsupport::writeFile(dir.filePath(QStringLiteral("s_1_121526_101500_1_2.wav")), "RIFF junk");

    // Synthetic speech is clear but unnatural: the closed list decides here, not the rejection of
    // answers the recogniser is unsure of.
    platform::openSettings()->setValue(QLatin1String(vortelan::SpeechEngine::rejectionSetting), -1.0e9);
    AnalyzeRecordedResponsesDialog dialog;
    dialog.setFolder(dir.path());
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("possibleResponsesTextEdit"))->setPlainText(QStringLiteral("red\ngreen\nblue"));
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    testsupport::MessageRecorder recorder;
    QSignalSpy finished(&dialog, &AnalyzeRecordedResponsesDialog::analysisFinished);
    dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->click();
    ASSERT_TRUE(finished.wait(60000));

    QStringList results;
    for (const RecordedResponseFile& file : dialog.files())
        results << QFileInfo(file.path).fileName() + QLatin1Char('=') + file.result;
    EXPECT_EQ(results, (QStringList{QStringLiteral("s_1_121526_101500_1_1.wav=red"), QStringLiteral("s_1_121526_101500_1_2.wav=?"),
                                    QStringLiteral("s_1_121526_101500_1_3.wav=blue"),
                                    QStringLiteral("s_1_121526_101500_1_4.wav=green")}));
    ASSERT_EQ(dialog.table()->rowCount(), 4);
    EXPECT_EQ(dialog.table()->item(2, 1)->text(), QStringLiteral("blue"));
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/recorded-responses.png"));

    // Saved twice: the second proposal takes the next free name; a line per file, CR LF.
    QStringList proposed;
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest& request) {
        proposed << request.start;
        return QStringList{request.start};
    });
    dialog.saveButton()->click();
    dialog.saveButton()->click();
    platform::setFileDialogRecorder(nullptr);
    EXPECT_EQ(proposed, (QStringList{dir.filePath(QStringLiteral("voicerecordresponses.vtdat")),
                                     dir.filePath(QStringLiteral("voicerecordresponses0.vtdat"))}));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("voicerecordresponses.vtdat"))),
              "s_1_121526_101500_1_1.wav\tred\r\ns_1_121526_101500_1_2.wav\t?\r\n"
              "s_1_121526_101500_1_3.wav\tblue\r\ns_1_121526_101500_1_4.wav\tgreen\r\n");
    EXPECT_EQ(AnalyzeRecordedResponsesDialog::defaultResultsName(dir.path()), QStringLiteral("voicerecordresponses1.vtdat"));
    platform::openSettings()->remove(QLatin1String(vortelan::SpeechEngine::rejectionSetting));
}

// Runs the analysis over the folder with the list of responses; each file's name, result and the text
// of its row, in the dialog's order. Empty when it did not finish.
struct AnalysedFile
{
    QString name;
    QString result;
    QString shown;
};
QList<AnalysedFile> analyse(const QString& folder, const QString& responses)
{
    AnalyzeRecordedResponsesDialog dialog;
    dialog.setFolder(folder);
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("possibleResponsesTextEdit"))->setPlainText(responses);
    QSignalSpy finished(&dialog, &AnalyzeRecordedResponsesDialog::analysisFinished);
    dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->click();
    QList<AnalysedFile> analysed;
    if (!finished.wait(120000))
        return analysed;
    for (int row = 0; row < dialog.files().size() && row < dialog.table()->rowCount(); ++row) {
        const RecordedResponseFile& file = dialog.files().at(row);
        analysed << AnalysedFile{QFileInfo(file.path).fileName(), file.result, dialog.table()->item(row, 1)->text()};
    }
    return analysed;
}

// Each recording is heard on its own: byte-identical copies of a spoken word give the same answer
// alone, first in a folder, and after other words, wherever they stand. (Heard one after another by
// one recogniser, a copy of "blue" came out as "blue" or "?" by its place in the folder.)
TEST(RecordedResponses, EachRecordingIsHeardOnItsOwnWhereverItStands)
{
    QTemporaryDir spoken;
    const QStringList words{QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("yellow"), QStringLiteral("blue")};
    QHash<QString, QByteArray> recordings;
    for (const QString& word : words) {
        const QString path = spoken.filePath(word + QStringLiteral(".wav"));
        ASSERT_TRUE(testsupport::speakWord(path, word, 22050, 0.5, 0.5));
        recordings.insert(word, testsupport::readFile(path));
    }
    // Each folder's recordings by trial, in the order the analysis takes them.
    const QStringList folders[] = {
        {QStringLiteral("blue")},
        {QStringLiteral("blue"), QStringLiteral("blue"), QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue"),
         QStringLiteral("yellow"), QStringLiteral("red"), QStringLiteral("blue")},
    };
    QHash<QString, QString> answers; // by word, as first heard
    for (const QStringList& folder : folders) {
        QTemporaryDir dir;
        for (int trial = 0; trial < folder.size(); ++trial)
            testsupport::writeFile(dir.filePath(QStringLiteral("s_1_121526_101500_1_%1.wav").arg(trial + 1)),
                                   recordings.value(folder.at(trial)));
        const QList<AnalysedFile> analysed = analyse(dir.path(), words.join(QLatin1Char('\n')));
        ASSERT_EQ(analysed.size(), folder.size()) << folder.join(QLatin1Char(' ')).toStdString();
        for (int trial = 0; trial < folder.size(); ++trial) {
            const QString& word = folder.at(trial);
            if (!answers.contains(word))
                answers.insert(word, analysed.at(trial).result);
            EXPECT_EQ(analysed.at(trial).result, answers.value(word))
                << word.toStdString() << " as trial " << trial + 1 << " of " << folder.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(analysed.at(trial).shown, analysed.at(trial).result);
        }
    }
    // The clear words are heard, not only alike.
    EXPECT_EQ(answers.value(QStringLiteral("red")), QStringLiteral("red"));
    EXPECT_EQ(answers.value(QStringLiteral("yellow")), QStringLiteral("yellow"));
}

// A recording that cannot be heard at all gives "?" as one where nothing was recognised, and is saved
// so, but its row says why: otherwise a broken file would pass for a silent answer.
TEST(RecordedResponses, RecordingsThatCannotBeReadSayWhy)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("s_1_121526_101500_1_1.wav"));
    ASSERT_TRUE(testsupport::speakWord(good, QStringLiteral("red"), 16000, 0.3, 0.3));
    const QByteArray wave = testsupport::readFile(good);
    const int format = wave.indexOf("fmt ");
    const int data = wave.indexOf("data");
    ASSERT_GT(format, 0);
    ASSERT_GT(data, format);
    // A copy of the good recording with the bytes at offset replaced.
    const auto patched = [&wave](int offset, const QByteArray& bytes) {
        QByteArray copy = wave;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    const struct
    {
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {QByteArray(), "The file is empty."},
        {"These are notes on the session, written in place of a recording.\n",
         "The file is not a wave file: it does not begin with a RIFF WAVE header."},
        {"RIFF", "The file is not a wave file: it is too short for a RIFF header."},
        {wave.left(wave.size() / 2), "The sound data is cut short: the file ends before its data chunk does."},
        {patched(data + 4, QByteArray("\xF0\xFF\xFF\x7F", 4)),
         "The sound data is cut short: the file ends before its data chunk does."},
        {patched(format + 4, QByteArray("\x02\0\0\0", 4)), "The format chunk is too short."},
        {patched(data, "junk"), "The file has no data chunk within its RIFF chunk."},
        {wave.left(format + 12), "The format chunk is cut short."},
        {patched(format + 10, QByteArray("\0\0", 2)), "The format has no channels."},
        {patched(format + 22, QByteArray("\0\0", 2)), "The format has no bits per sample."},
        {wave.left(data + 4) + QByteArray(4, '\0'), "The data chunk is empty: the file holds no sound."},
        {patched(format + 8, QByteArray("\x06\0", 2)),
         "The format (tag 6, 1 channels, 16 bits) cannot be read: The format is not played."},
    };
    int trial = 1;
    for (const auto& c : cases)
        testsupport::writeFile(dir.filePath(QStringLiteral("s_1_121526_101500_1_%1.wav").arg(++trial)), c.bytes);

    const testsupport::MessageRecorder messages;
    const QList<AnalysedFile> analysed = analyse(dir.path(), QStringLiteral("red\nblue"));
    ASSERT_EQ(analysed.size(), int(std::size(cases)) + 1);
    // The rows say it all: a recording that cannot be heard is no error of the program.
    EXPECT_TRUE(messages.texts().filter(QStringLiteral("Speech Error")).isEmpty())
        << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(analysed.at(0).result, QStringLiteral("red"));
    EXPECT_EQ(analysed.at(0).shown, QStringLiteral("red"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(analysed.at(i + 1).name.toStdString());
        EXPECT_EQ(analysed.at(i + 1).result, QStringLiteral("?"));
        EXPECT_EQ(analysed.at(i + 1).shown, QStringLiteral("? (%1)").arg(QLatin1String(cases[i].why)));
    }
}

// A folder that is not there is named in a box; one without recordings leaves everything as it was.
TEST(RecordedResponses, AMissingFolderIsNamedAndAnEmptyOneDoesNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    testsupport::writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a folder");
    const struct
    {
        QString folder;
        QString box; // empty: none
    } cases[] = {
        {missing, QStringLiteral("The folder '%1' does not exist.").arg(missing)},
        {dir.filePath(QStringLiteral("notes.txt")),
         QStringLiteral("The folder '%1' does not exist.").arg(dir.filePath(QStringLiteral("notes.txt")))},
        {dir.path(), QString()},
    };
    QList<platform::MessageBoxRequest> boxes;
    platform::setMessageBoxRecorder([&](const platform::MessageBoxRequest& request) {
        boxes << request;
        return platform::escapeAnswer(request.buttons);
    });
    AnalyzeRecordedResponsesDialog dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        boxes.clear();
        dialog.setFolder(c.folder);
        dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->click();
        EXPECT_EQ(dialog.table()->rowCount(), 0);
        EXPECT_FALSE(dialog.saveButton()->isEnabled());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
            continue;
        }
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.at(0).text, c.box);
        EXPECT_EQ(boxes.at(0).title, QStringLiteral("Analyze Recorded Responses"));
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.at(0).parent, &dialog);
    }
    platform::setMessageBoxRecorder({});
}

// Recognition runs beside the window: while a file is recognised the dialog answers, its Cancel
// stops the analysis after that file and keeps what was found, and a close ends it at once. The
// recogniser is held at its first result (whichever file that is) until the dialog has asked it to
// stop, so that what the dialog did meanwhile does not depend on how fast recognition is.
class RecordedResponsesAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::speakWord(dir.filePath(QStringLiteral("s_1_121526_101500_1_1.wav")), QStringLiteral("red"), 16000,
                                           0.2, 0.2));
        const QByteArray wave = testsupport::readFile(dir.filePath(QStringLiteral("s_1_121526_101500_1_1.wav")));
        for (int trial = 2; trial <= files; ++trial)
            testsupport::writeFile(dir.filePath(QStringLiteral("s_1_121526_101500_1_%1.wav").arg(trial)), wave);
        dialog.setFolder(dir.path());
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("possibleResponsesTextEdit"))->setPlainText(QStringLiteral("red\nblue"));
        dialog.show();
    }

    // Starts the analysis and holds the recogniser at its first result; false when there was none to hold.
    bool startHeld()
    {
        dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->click();
        auto* recognizer = dialog.findChild<RecordedResponseRecognizer*>();
        if (!recognizer)
            return false;
        QObject::connect(
            recognizer, &RecordedResponseRecognizer::recognized, recognizer,
            [this, recognizer](int row, const QString&, const QString&) {
                std::unique_lock<std::mutex> lock(mutex);
                if (heldRow >= 0)
                    return;
                heldRow = row;
                held.notify_all();
                while (!recognizer->stopRequested())
                    released.wait_for(lock, std::chrono::milliseconds(5));
            },
            Qt::DirectConnection);
        return true;
    }
    // Turns the event loop until the held result has reached the table; the row it was in.
    int waitForHeldRow()
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (heldRow >= 0 && dialog.table()->rowCount() > heldRow)
                    return heldRow;
            }
            if (timer.elapsed() > 120000)
                return -1;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }

    static constexpr int files = 6;
    QTemporaryDir dir;
    AnalyzeRecordedResponsesDialog dialog;
    std::mutex mutex;
    std::condition_variable held;
    std::condition_variable released;
    int heldRow = -1;
};

TEST_F(RecordedResponsesAnalysis, CancelStopsAfterTheFileInHandAndKeepsTheResults)
{
    QSignalSpy finished(&dialog, &AnalyzeRecordedResponsesDialog::analysisFinished);
    ASSERT_TRUE(startHeld());
    const int row = waitForHeldRow();
    ASSERT_GE(row, 0);
    ASSERT_LT(row, files - 1) << "the recogniser was held too late to leave files unrecognised";

    // Meanwhile the window answers: the progress shows the files done, Cancel can be pressed, a
    // result cannot be saved yet.
    EXPECT_TRUE(dialog.isAnalyzing());
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("analyzeProgress"))->value(), row + 1);
    QPushButton* cancel = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel);
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->isEnabled());
    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/recorded-responses-analysing.png"));
    cancel->click();
    ASSERT_TRUE(finished.wait(60000));

    // The dialog stays, with the files recognised so far; the rest were never started.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isAnalyzing());
    ASSERT_EQ(dialog.table()->rowCount(), row + 1);
    ASSERT_EQ(dialog.files().size(), row + 1);
    for (int i = 0; i <= row; ++i)
        EXPECT_EQ(dialog.table()->item(i, 1)->text(), dialog.files().at(i).result) << i;
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("analyzeButton"))->isEnabled());

    // Saved, the results are those rows; Cancel now closes the dialog.
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest& request) { return QStringList{request.start}; });
    dialog.saveButton()->click();
    platform::setFileDialogRecorder(nullptr);
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("voicerecordresponses.vtdat"))).count("\r\n"), row + 1);
    cancel->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(RecordedResponsesAnalysis, AClosedWindowClosesAtOnceAndStopsTheAnalysis)
{
    ASSERT_TRUE(startHeld());
    const int row = waitForHeldRow();
    ASSERT_GE(row, 0);
    auto* recognizer = dialog.findChild<RecordedResponseRecognizer*>();
    ASSERT_TRUE(recognizer);
    QPointer<RecordedResponseRecognizer> watched(recognizer);

    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isAnalyzing());
    EXPECT_TRUE(!watched || watched->isFinished());
    EXPECT_EQ(dialog.files().size(), row + 1);
}

} // namespace
