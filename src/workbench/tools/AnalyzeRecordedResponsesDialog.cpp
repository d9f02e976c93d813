/*
 * Lists the wave files of a folder, has a worker thread recognise them in turn, fills a table with
 * what comes back and saves the results as tab-separated text. An analysis starts in
 * onAnalyzeClicked, which fixes the order of m_files; from then on a file's index there, its index
 * in the worker's path list and its table row are the same number. The worker's signals are
 * queued, so widgets and m_files are touched in the dialog's thread alone. m_recognizer is set
 * while an analysis runs; m_busy covers that and playback too. onRecognitionFinished clears both,
 * whether the run was completed or stopped.
 */
#include "workbench/tools/AnalyzeRecordedResponsesDialog.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Path.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/input/SpeechEngine.h"
#include "runtime/stimuli/Wave.h"
#include "workbench/FileFilters.h"
#include "workbench/SavePasswordDialog.h"
#include "workbench/VTFile.h"
#include "workbench/WidgetHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <memory>

namespace {

const QIcon& playIcon()
{
    // Built at the first call, because a QIcon needs the application object, which does not exist
    // yet when namespace-scope statics are constructed.
    static const QIcon icon(QStringLiteral(":/images/play.png"));
    return icon;
}

} // namespace

AnalyzeRecordedResponsesDialog::AnalyzeRecordedResponsesDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AnalyzeRecordedResponsesDialog"));
    setWindowTitle(tr("Analyze Recorded Responses"));
    resize(566, 584);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    int left = 0, right = 0;
    grid->getContentsMargins(&left, nullptr, &right, nullptr);
    // The style's left and right margins stay; only the top and bottom ones are replaced.
    grid->setContentsMargins(left, 19, right, 19);

    auto* folderLabel = new QLabel(tr("Specify the folder  containing the recorded responses"), this);
    folderLabel->setObjectName(QStringLiteral("label"));
    grid->addWidget(folderLabel, 0, 0, 1, 3);
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName(QStringLiteral("folderEdit"));
    grid->addWidget(m_folderEdit, 1, 0, 1, 2);
    m_browseButton = new QPushButton(tr("Browse..."), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    grid->addWidget(m_browseButton, 1, 2);
    auto* explanation = new QLabel(tr("Enter the complete list of possible responses, with each response on a separate "
                                      "line. Specifying a list of valid responses will greatly increase speech "
                                      "recognition accuracy."),
                                   this);
    explanation->setObjectName(QStringLiteral("label_2"));
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 2, 0, 1, 3);
    m_possibleResponses = new QPlainTextEdit(this);
    m_possibleResponses->setObjectName(QStringLiteral("possibleResponsesTextEdit"));
    grid->addWidget(m_possibleResponses, 3, 0, 1, 3);
    m_analyzeButton = new QPushButton(tr("Analyze"), this);
    m_analyzeButton->setObjectName(QStringLiteral("analyzeButton"));
    grid->addWidget(m_analyzeButton, 4, 0);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("analyzeProgress"));
    m_progress->setValue(0);
    grid->addWidget(m_progress, 4, 1, 1, 2);
    auto* playLabel = new QLabel(tr("Double-click to play any of the response files"), this);
    playLabel->setObjectName(QStringLiteral("label_3"));
    grid->addWidget(playLabel, 5, 0, 1, 2);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("responsesTableWidget"));
    m_table->setHorizontalHeaderLabels({tr("File Name"), tr("Result")});
    m_table->setMinimumSize(550, 0);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(m_table, 6, 0, 1, 3);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setCenterButtons(true);
    grid->addWidget(m_buttonBox, 7, 1);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The layout's size hint becomes the fixed size, in place of the size given to resize above.
    setFixedSize(sizeHint());

    m_saveButton = new QPushButton(tr("Save..."), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // With ActionRole a click neither accepts nor rejects, so the dialog stays open after saving;
    // onButtonClicked does the work.
    m_buttonBox->addButton(m_saveButton, QDialogButtonBox::ActionRole);
    m_saveButton->setEnabled(false);

    connect(m_browseButton, &QPushButton::clicked, this, &AnalyzeRecordedResponsesDialog::onBrowseClicked);
    connect(m_analyzeButton, &QPushButton::clicked, this, &AnalyzeRecordedResponsesDialog::onAnalyzeClicked);
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            &AnalyzeRecordedResponsesDialog::onResponsesCellDoubleClicked);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &AnalyzeRecordedResponsesDialog::onButtonClicked);
}

AnalyzeRecordedResponsesDialog::~AnalyzeRecordedResponsesDialog()
{
    // The thread object is a child of the dialog, and destroying a QThread that still runs aborts
    // the program, so the worker has to end before the base destructor deletes it. Disconnecting
    // first keeps its last signals from reaching a dialog that is half destroyed.
    if (RecordedResponseRecognizer* recognizer = m_recognizer) {
        recognizer->disconnect(this);
        recognizer->requestStop();
        recognizer->wait();
    }
}

int AnalyzeRecordedResponsesDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), m_folderEdit->text()))
        return QDialog::Rejected;
    return QDialog::exec();
}

void AnalyzeRecordedResponsesDialog::done(int result)
{
    // Cancel during an analysis is the analysis's: the dialog stays with what was found so far.
    if (m_recognizer) {
        // This only asks for the stop. The file being recognised is finished first, then
        // onRecognitionFinished clears m_recognizer, and from then on Cancel closes the dialog.
        m_recognizer->requestStop();
        return;
    }
    // Playback runs inside its slot: the dialog cannot go away under it.
    if (m_busy)
        return;
    QDialog::done(result);
}

void AnalyzeRecordedResponsesDialog::closeEvent(QCloseEvent* event)
{
    // This has to come first: QDialog::closeEvent calls reject(), which ends in done(), and done()
    // refuses to close while m_recognizer is set.
    stopAnalysis();
    QDialog::closeEvent(event);
}

void AnalyzeRecordedResponsesDialog::setFolder(const QString& folder)
{
    m_folderEdit->setText(folder);
}

void AnalyzeRecordedResponsesDialog::onBrowseClicked()
{
    const QString folder =
        platform::getExistingDirectory(this, tr("Select Folder Containing Voice Responses"), m_folderEdit->text());
    if (!folder.isEmpty())
        m_folderEdit->setText(folder);
}

bool AnalyzeRecordedResponsesDialog::collectFiles()
{
    m_files.clear();
    const QDir folder(m_folderEdit->text());
    // QDir takes an empty path as the current directory, so the test below checks the text itself
    // as well; otherwise an empty field would list whatever folder the program runs in.
    const QFileInfo info(folder.path());
    if (m_folderEdit->text().isEmpty() || !info.isDir() || !info.isReadable())
        return false;
    // Without QDir::CaseSensitive the filter ignores letter case, so "TAKE1.WAV" is found too. The
    // listing is left unsorted because the order is set below.
    const QFileInfoList waves =
        folder.entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::Readable, QDir::Unsorted);
    for (const QFileInfo& wave : waves) {
        RecordedResponseFile file;
        file.path = wave.absoluteFilePath();
        file.parseName();
        m_files.append(file);
    }
    // This order is final for the analysis: the worker reports results by index into it, and those
    // indexes become table rows.
    std::sort(m_files.begin(), m_files.end(), recordedResponseLessThan);
    return !m_files.isEmpty();
}

void AnalyzeRecordedResponsesDialog::onAnalyzeClicked()
{
    // A second start would rebuild m_files while the running worker still reports indexes into the
    // old list.
    if (m_recognizer)
        return;
    const QString folder = m_folderEdit->text();
    // Only a name that is not a folder gets a message. An empty field, an unreadable folder or one
    // without wave files ends at collectFiles below, with nothing said.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Warning;
        box.title = windowTitle();
        box.text = tr("The folder '%1' does not exist.").arg(QDir::toNativeSeparators(folder));
        box.parent = this;
        platform::showMessageBox(box);
        return;
    }
    if (!collectFiles())
        return;
    m_progress->setRange(0, m_files.size());
    m_progress->setValue(0);
    m_table->clearContents();
    // The table must be empty before the worker starts, since addResultRow takes a result only
    // when its index equals the current row count.
    m_table->setRowCount(0);
    m_browseButton->setEnabled(false);
    m_analyzeButton->setEnabled(false);
    m_saveButton->setEnabled(false);
    // Keeps a double click from playing a file until onRecognitionFinished resets it.
    m_busy = true;

    // The worker gets its own list of paths and never reads m_files, so the dialog may write
    // results there without a lock.
    QStringList paths;
    for (const RecordedResponseFile& file : qAsConst(m_files))
        paths << file.path;
    recognizeRecordedResponses(paths, m_possibleResponses->toPlainText());
}

void AnalyzeRecordedResponsesDialog::recognizeRecordedResponses(const QStringList& paths, const QString& responses)
{
    // Reset before the start, because onRecognitionFinished cuts m_files down to this count. If
    // the engine fails to load, it stays 0 and no file is kept.
    m_recognizedCount = 0;
    auto* recognizer = new RecordedResponseRecognizer(paths, responses, this);
    m_recognizer = recognizer;
    // The signals are emitted in the worker thread while the slots change widgets, hence the
    // queued connections. Qt delivers events queued from one thread to one receiver in the order
    // they were posted, so the last result arrives before the end of the run.
    connect(recognizer, &RecordedResponseRecognizer::recognized, this, &AnalyzeRecordedResponsesDialog::addResultRow,
            Qt::QueuedConnection);
    connect(recognizer, &QThread::finished, this, &AnalyzeRecordedResponsesDialog::onRecognitionFinished,
            Qt::QueuedConnection);
    recognizer->start();
}

RecordedResponseRecognizer::RecordedResponseRecognizer(const QStringList& paths, const QString& responses,
                                                       QObject* parent)
    : QThread(parent), m_paths(paths), m_responses(responses)
{
}

void RecordedResponseRecognizer::run()
{
    QString rule = QStringLiteral("VoiceRecordGrammar");
    // Created here and not in the constructor, so that the engine is made, used and destroyed in
    // the worker thread.
    auto engine = std::make_unique<vortelan::SpeechEngine>();
    // A failure here emits no result, but QThread still emits finished, so the dialog leaves its
    // busy state with an empty table.
    if (!engine->load(false) || !engine->setGrammar(rule, m_responses))
        return;
    // Without a list of responses, setGrammar above still gets the rule's name, but the files are
    // recognised with an empty one.
    if (m_responses.isEmpty())
        rule.clear();
    // The stop flag is read between files only, so a stop takes effect once the current file is
    // done. One signal goes out per file, failed ones included, so the indexes arrive as 0, 1, 2
    // without gaps, which addResultRow relies on.
    for (int i = 0; i < m_paths.size() && !m_stop.load(); ++i) {
        QString text;
        QString problem;
        engine->recognizeFile(m_paths.at(i), rule, text, &problem);
        emit recognized(i, text, problem);
    }
}

// Ends a completed and a stopped run alike. With 10 files and a stop after 4 results, m_files is
// cut to 4 entries to match the table's 4 rows, and Save is enabled; with no result it stays
// disabled.
void AnalyzeRecordedResponsesDialog::onRecognitionFinished()
{
    RecordedResponseRecognizer* recognizer = m_recognizer;
    // The end of an earlier worker must not be taken for the end of the current one.
    if (!recognizer || sender() != recognizer)
        return;
    m_recognizer = nullptr;
    // QThread emits finished shortly before the thread has really ended, so wait for it before the
    // object is deleted.
    recognizer->wait();
    recognizer->deleteLater();
    // A stopped analysis lists, and saves, the files it recognised.
    while (m_files.size() > m_recognizedCount)
        m_files.removeLast();
    m_busy = false;
    m_browseButton->setEnabled(true);
    m_analyzeButton->setEnabled(true);
    m_saveButton->setEnabled(m_recognizedCount > 0);
    emit analysisFinished();
}

void AnalyzeRecordedResponsesDialog::stopAnalysis()
{
    RecordedResponseRecognizer* recognizer = m_recognizer;
    if (!recognizer)
        return;
    recognizer->requestStop();
    // Blocking the dialog's thread here cannot deadlock with the worker's signals: they are
    // queued, so the worker never waits for the dialog.
    recognizer->wait();
    // Its last results and its end are still queued: taken now, the dialog is in order at once.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void AnalyzeRecordedResponsesDialog::addResultRow(int row, const QString& text, const QString& problem)
{
    // Accepts just the next row: with 3 rows in the table, index 3 is taken, while a repeated 2 or
    // an early 4 is dropped.
    if (row < 0 || row >= m_files.size() || row != m_table->rowCount())
        return;
    m_files[row].result = text;
    m_files[row].problem = problem;
    m_recognizedCount = row + 1;
    m_progress->setValue(m_progress->value() + 1);
    m_table->insertRow(row);
    auto* name = new QTableWidgetItem(playIcon(), QFileInfo(m_files.at(row).path).fileName());
    // Leaves out ItemIsEditable, so that a double click plays the file instead of opening a cell
    // editor.
    name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_table->setItem(row, 0, name);
    // A file that could not be heard is saved with "?" as one where nothing was recognised, but the row
    // says why: otherwise a broken recording would pass for a silent one.
    auto* result = new QTableWidgetItem(problem.isEmpty() ? text : tr("%1 (%2)").arg(text, problem));
    result->setToolTip(problem);
    result->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_table->setItem(row, 1, result);
}

void AnalyzeRecordedResponsesDialog::onResponsesCellDoubleClicked(int row, int)
{
    // Either column will do, since the row number is also the index into m_files.
    if (m_busy || row < 0 || row >= m_files.size())
        return;
    // Held for the whole of the playback: another double click is ignored and done() keeps the
    // dialog open until the call returns.
    m_busy = true;
    playRecordedResponse(m_files.at(row).path);
    m_busy = false;
}

bool AnalyzeRecordedResponsesDialog::playRecordedResponse(const QString& path)
{
    vortelan::Wave wave(nullptr, path);
    return wave.playAndWait(nullptr);
}

void AnalyzeRecordedResponsesDialog::onButtonClicked(QAbstractButton* button)
{
    // The box reports each of its buttons here; Cancel is already handled through rejected.
    if (button == m_saveButton)
        saveResults();
}

QString AnalyzeRecordedResponsesDialog::defaultResultsName(const QString& folder)
{
    const QDir dir(folder);
    QString name = QStringLiteral("voicerecordresponses%1.vtdat").arg(QString());
    // Tries the plain name first, then numbers from 0. If the plain name and
    // "voicerecordresponses0.vtdat" both exist, the loop sets 0, finds it taken, sets 1 and
    // returns "voicerecordresponses1.vtdat".
    for (int i = 0; QFileInfo::exists(dir.filePath(name)); ++i)
        name = QStringLiteral("voicerecordresponses%1.vtdat").arg(i);
    return name;
}

bool AnalyzeRecordedResponsesDialog::saveResults()
{
    const QString folder = m_folderEdit->text();
    const QString path = platform::getSaveFileName(this, tr("Save Recognition Results"),
                                                   QDir(folder).filePath(defaultResultsName(folder)), dataFileFilter());
    if (path.isEmpty())
        return false;
    QString text;
    // One line per recognised file, such as "a.wav", a tab, "yes" and CR LF. The reason a file
    // could not be heard is shown in the table but not saved.
    for (const RecordedResponseFile& file : qAsConst(m_files))
        text += QFileInfo(file.path).fileName() + QLatin1Char('\t') + file.result + QStringLiteral("\r\n");

    const VTFilePtr file = VTFile::create(path);
    // Written like a document: plain UTF-8 for the current formats, else the locale's encoding.
    const bool current = vortelan::isCurrentFormatFile(path);
    const vortelan::CodePageInfo encoding = current ? vortelan::utf8Encoding() : vortelan::localeEncoding();
    QByteArray bytes;
    if (current || !encoding.encode(text, bytes))
        bytes = text.toUtf8();
    file->setText(text, encoding);
    file->setBytes(bytes);
    // The password is asked for before anything is written, so a cancelled prompt or a failed
    // encryption leaves the file at the path as it was.
    if (file->isEncrypted()) {
        SavePasswordDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (!file->encrypt(dialog.password())) {
            showErrorMessage(file->errorText(), QString(), this);
            return false;
        }
    }
    // Takes the bytes back from the file object and not from the local array, so that an encrypted
    // file is written in its encrypted form.
    return vortelan::writeFileBytes(path, file->bytes());
}
