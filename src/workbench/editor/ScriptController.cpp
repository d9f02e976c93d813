/*
 * Holds one script document together: its editor, the model of the text, the context that answers
 * questions about positions, completion, the formatter and the explorer panel. Edits reach the
 * model through the editor's signals, while commands and navigation reach the editor through the
 * methods here. A run goes the other way: its messages are queued as they come and become markers
 * and annotations when the run ends. The places of those messages are then shifted with later
 * edits, so that going to an old message can still end near its spot. Many methods test m_editor,
 * because the destructor deletes it before the rest.
 */
#include "workbench/editor/ScriptController.h"

#include "platform/ui/MessageBox.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/VTFontDialog.h"
#include "workbench/VTRuntimeProxy.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/ExplorerDockWidget.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/ScriptBeautifier.h"
#include "workbench/editor/ScriptAutoComplete.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QPixmap>
#include <QRegularExpression>
#include <QSplitter>

#include <Qsci/qscistyledtext.h>

#include <map>

namespace catalog = vortelan::catalog;

namespace {

// Scintilla's fold actions of SCI_FOLDLINE.
constexpr int foldContract = 0;
constexpr int foldExpand = 1;

// How a runtime message shows on its line: its label, annotation style and marker (none: -1 marker
// slot). Only errors, warnings and plain messages are shown; the others leave nothing.
struct AnnotationKind
{
    const char* label;
    int style;
    // Picks between the error and the warning marker; it is read only when marked is true.
    bool error;
    bool marked;
};

// Fills kind and returns true for the types that are shown. On false kind is left as it was, so
// the caller must not read it.
bool annotationKind(int type, AnnotationKind& kind)
{
    switch (type) {
    case vortelan::DiagnosticMessage::ScriptError:
    case vortelan::DiagnosticMessage::ExecutionError:
        kind = {"error", ScriptStyle::ErrorAnnotation, true, true};
        return true;
    case vortelan::DiagnosticMessage::ScriptWarning:
        kind = {"warning", ScriptStyle::WarningAnnotation, false, true};
        return true;
    case vortelan::DiagnosticMessage::Message:
        kind = {"message", ScriptStyle::MessageAnnotation, false, false};
        return true;
    default:
        return false;
    }
}

// The expression text a run-time message says failed ("Error evaluating '…': …", "Error evaluating
// function '…': …", "Expression '…' is invalid. …"); empty for other messages.
QString failingTextOf(const QString& message)
{
    // The dot has to match line ends because a failing expression may span lines, and the greedy
    // match runs to the last quote followed by a colon and a blank, so quotes inside the
    // expression do not cut it short. "Error evaluating 'a + b': unknown name" gives "a + b".
    static const QRegularExpression evaluating(QStringLiteral("^Error evaluating (?:function )?'(.+)': "),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression invalid(QStringLiteral("^Expression '(.+)' is invalid\\. "),
                                            QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch match = evaluating.match(message);
    if (!match.hasMatch())
        match = invalid.match(message);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString withoutLineEnds(QString text)
{
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    return text.remove(lineEnds);
}

// A value written as a URL ("http://…", "file:…"): never a local file of the script.
bool hasScheme(const QString& value)
{
    // At least two characters must stand before the colon, so a Windows path such as C:/a.png is
    // not taken for a URL, while file:a.png is.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(value).hasMatch();
}

} // namespace

ScriptController::ScriptController(QObject* parent) : DocumentController(parent)
{
    // The model is made before the editor and learns of it through setEditor. The context and the
    // completion hold pointers to both, so they can only be made after that.
    m_model = std::make_unique<ScriptModel>();

    m_splitter = new QSplitter(Qt::Horizontal, container());
    auto* layout = new QGridLayout(container());
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter, 0, 0);

    m_editor = new VTScintilla(this, m_splitter);
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_splitter->addWidget(m_editor);
    m_splitter->setCollapsible(0, false);
    m_splitter->setStretchFactor(0, 1);

    m_model->setEditor(m_editor);

    m_context = std::make_unique<ScriptContext>(m_editor, m_model.get());
    m_autoComplete = new ScriptAutoComplete(m_context.get(), m_editor, m_model.get(), this);
    m_beautifier = std::make_unique<ScriptBeautifier>(m_editor);
    connect(m_beautifier.get(), &ScriptBeautifier::completed, this, &ScriptController::onScriptBeautified);

    // Second in the splitter, after the editor. With stretch factors of 1 and 0, extra width goes
    // to the editor while the explorer stays near its size hint.
    m_explorer = new ExplorerDockWidget(documentHandle(), m_splitter);
    m_explorer->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_splitter->addWidget(m_explorer);
    m_splitter->setStretchFactor(1, 0);
    m_explorer->resize(m_explorer->sizeHint());
    m_explorer->setScriptModel(m_model.get());
    connect(m_explorer, &ExplorerDockWidget::goToPosition, this, &ScriptController::goToPosition);
    connect(m_explorer, &ExplorerDockWidget::scriptExplorerContextMenuRequested, this,
            &ScriptController::onScriptExplorerContextMenuRequested);
    connect(m_explorer, &ExplorerDockWidget::scriptExplorerCurrentChanged, this,
            &ScriptController::onScriptExplorerCurrentChanged);

    // Passing -1 lets the editor choose a free marker number; the result is kept for the markerAdd
    // calls after a run.
    m_warningMarker = m_editor->markerDefine(QPixmap(QStringLiteral(":/images/warning.png")), -1);
    m_errorMarker = m_editor->markerDefine(QPixmap(QStringLiteral(":/images/error.png")), -1);

    VTScintilla* editor = m_editor;
    // The signal goes to two receivers with the same range: the model follows the edit, and the
    // remembered message places shift by it.
    connect(editor, &VTScintilla::textModified, m_model.get(), &ScriptModel::updateRange, Qt::UniqueConnection);
    connect(editor, &VTScintilla::textModified, this, &ScriptController::moveMessagePlaces);
    connect(editor, &VTScintilla::quietlyModified, m_model.get(), &ScriptModel::refresh);
    connect(editor, &VTScintilla::tipClicked, this, &DocumentController::showHelp);
    connect(editor, &QsciScintilla::textChanged, this, &ScriptController::onTextChanged);
    connect(m_model.get(), &ScriptModel::completed, this, &ScriptController::onLexColoriseComplete);
    // Cutting, copying and deleting hang on the same condition, a selection, so one signal drives
    // all three, just as canCopy and canDeleteSelection answer through canCut.
    connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCutChanged);
    connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCopyChanged);
    connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canDeleteSelectionChanged);
    connect(editor, &VTScintilla::undoAvailable, this, &DocumentController::canUndoChanged);
    connect(editor, &VTScintilla::redoAvailable, this, &DocumentController::canRedoChanged);
    connect(editor, &VTScintilla::escapePressed, this, &DocumentController::escapePressed);
    connect(editor, &VTScintilla::customContextMenuRequested, this,
            [this](const QPoint& point, const QPoint& globalPoint, int reason) {
                emit customContextMenuRequested(point, globalPoint, reason);
            });
    connect(editor, &QsciScintilla::modificationChanged, this, &DocumentController::modificationChanged);
    connect(editor, &QsciScintilla::cursorPositionChanged, this, &ScriptController::onCursorPositionChanged);
    connect(editor, &VTScintilla::requestAutoComplete, this, [this](int position) {
        if (m_autoComplete)
            m_autoComplete->showListAskedAt(position);
    });

    m_commands << ShowAutoComplete << Fold << Unfold << ToggleFoldAll << ClearFolds << ClearAnnotations;
}

ScriptController::~ScriptController()
{
    // A format works on the editor between slices of event processing: stopped here, neither its
    // next step nor its completion can find the editor gone.
    if (m_beautifier && m_beautifier->isRunning())
        m_beautifier->stop();
    // Deleted by hand while the model and the context still stand, since the editor's signals lead
    // to them. The guarded pointer then reads null, so the m_editor tests in this class turn away
    // later calls. Further down the context goes before the model, to which it holds a plain
    // pointer.
    delete m_editor.data();
    pendingPosition = DocumentPosition();
    pendingMessages.clear();
    m_messagePlaces.clear();
    m_beautifier.reset();
    m_context.reset();
    m_model.reset();
}

VTScintilla* ScriptController::editor() const
{
    return m_editor;
}

ExplorerDockWidget* ScriptController::explorer() const
{
    return m_explorer;
}

// ---- the document ----

bool ScriptController::isReadOnly() const
{
    return m_editor && m_editor->isReadOnly();
}

void ScriptController::setReadOnly(bool readOnly)
{
    if (m_editor)
        m_editor->setReadOnly(readOnly);
}

int ScriptController::documentType() const
{
    return 1;
}

// Role 0 is the editor and 1 the explorer, the same numbers that end the cursorPositionChanged
// signals sent from here.
QWidget* ScriptController::view(int role) const
{
    if (role == 0)
        return m_editor;
    if (role == 1)
        return m_explorer;
    return nullptr;
}

bool ScriptController::isModified() const
{
    return m_editor && m_editor->isModified();
}

// A command of -1 asks whether anything is running. The base class answers for its own commands
// first; formatting is the one command tracked here.
bool ScriptController::isCommandRunning(int command) const
{
    if (DocumentController::isCommandRunning(command))
        return true;
    if (command == -1 || command == FormatDocument)
        return m_beautifier && m_beautifier->isRunning();
    return false;
}

bool ScriptController::isChecked(int) const
{
    return false;
}

// Format 0 is the one format offered; another gives an empty text.
QString ScriptController::text(int format) const
{
    if (format != 0 || !m_editor)
        return QString();
    // By length: the editor's own text() reads a C string and stops at a NUL the file may hold.
    return m_editor->text(0, -1);
}

QString ScriptController::helpTopic() const
{
    return m_context ? m_context->helpTopic() : QString();
}

// The cast picks the const overload; without it this method would call itself.
QString ScriptController::helpTopic()
{
    return static_cast<const ScriptController*>(this)->helpTopic();
}

bool ScriptController::canUndo() const
{
    return m_editor && m_editor->isUndoAvailable();
}

bool ScriptController::canRedo() const
{
    return m_editor && m_editor->isRedoAvailable();
}

bool ScriptController::canCut() const
{
    return m_editor && m_editor->hasSelectedText();
}

bool ScriptController::canCopy() const
{
    return canCut();
}

bool ScriptController::canPaste() const
{
    return true;
}

bool ScriptController::canSelectAll() const
{
    return true;
}

bool ScriptController::canDeleteSelection() const
{
    return canCut();
}

QWidget* ScriptController::dialogParent() const
{
    if (m_editor)
        return m_editor->window();
    return DocumentController::dialogParent();
}

// Appends and does not replace, so text handed over in several pieces adds up, and older text has
// to be removed first. Setting contentLoading tells contentLoaded that text has gone in.
bool ScriptController::setContent(const QString& text)
{
    if (!m_editor)
        return false;
    m_editor->append(text);
    contentLoading = true;
    return true;
}

void ScriptController::reloadContent(const QString& text)
{
    if (!m_editor) {
        DocumentController::reloadContent(text);
        return;
    }
    int line = 0;
    int index = 0;
    m_editor->getCursorPosition(&line, &index);
    const int firstLine = m_editor->firstVisibleLine();
    DocumentController::reloadContent(text);
    m_editor->setCursorPosition(qMin(line, qMax(0, m_editor->lines() - 1)), index);
    m_editor->setFirstVisibleLine(firstLine);
}

void ScriptController::setSaved()
{
    if (m_editor)
        m_editor->setModified(false);
}

void ScriptController::clear()
{
    if (m_editor) {
        m_editor->clear();
        // Without this an undo could bring back the text just cleared, which belongs to the
        // content before.
        m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    m_model->beginFullParse();
    contentLoading = false;
}

// Completes the model here when contentLoading is false, that is, when setContent has added no
// text since the flag was last cleared. After appended text the call is left out. The flag is
// cleared either way, ready for the next load.
void ScriptController::contentLoaded()
{
    adoptLineEnds();
    if (!contentLoading)
        m_model->complete();
    contentLoading = false;
}

void ScriptController::adoptLineEnds()
{
    // A Return typed, a paste and an inserted completion write the line ends the file already has.
    if (m_editor)
        m_editor->setEolMode(QsciScintilla::EolMode(documentEolMode(m_editor)));
}

// The counterpart of endResetContent: the full parse begun here is completed there without a look
// at contentLoading. The flag is cleared at both ends, so an earlier load cannot influence a later
// contentLoaded.
void ScriptController::beginResetContent()
{
    m_model->beginFullParse();
    contentLoading = false;
}

void ScriptController::endResetContent()
{
    adoptLineEnds();
    m_model->complete();
    contentLoading = false;
}

// Clearing the text is itself an edit, so the modified mark is taken off after it and not before.
// The result is the base class's alone.
bool ScriptController::reset()
{
    const bool result = DocumentController::reset();
    if (m_editor) {
        m_editor->clear();
        m_editor->setModified(false);
    }
    return result;
}

// ---- commands ----

bool ScriptController::apply(DocumentController::Command command, const QVariant&)
{
    if (!m_editor)
        return false;
    // True means the command was carried out or, for formatting, that a format is under way,
    // including one started earlier. The insert commands return false when their dialog is not
    // accepted, and a command not listed here gives false too.
    switch (command) {
    case ShowAutoComplete:
        showAutoComplete();
        return true;
    case InsertColor:
        return insertColor();
    case InsertFont:
        return insertFont();
    case Fold:
        foldCaretLine(foldContract);
        return true;
    case Unfold:
        foldCaretLine(foldExpand);
        return true;
    case ToggleFoldAll:
        m_editor->foldAll(false);
        return true;
    case ClearFolds:
        m_editor->clearFolds();
        return true;
    case ClearAnnotations:
        m_editor->clearAnnotations(-1);
        return true;
    case FormatDocument:
        if (!m_beautifier->isRunning()) {
            // Cleared before the start because onScriptBeautified reads it to choose its message.
            // Saving is signalled as unavailable here and as available again there, so the two
            // signals bracket the time the formatter works on the text.
            m_formatStopped = false;
            m_beautifier->start();
            emit isCommandRunningChanged();
            emit canSaveChanged(false);
            emit statusChanged(tr("Formatting Script..."));
        }
        return true;
    default:
        return false;
    }
}

void ScriptController::foldCaretLine(int action)
{
    int line = 0;
    int index = 0;
    m_editor->getCursorPosition(&line, &index);
    m_editor->SendScintilla(QsciScintillaBase::SCI_FOLDLINE, (unsigned long)line, long(action));
}

// Line ends are converted first, so that inserted text of several lines matches the rest of the
// document. Without a selection the text goes in at the caret.
void ScriptController::replaceSelection(const QString& text)
{
    const QString inserted = withEditorLineEnds(m_editor, text);
    if (m_editor->hasSelectedText())
        m_editor->replaceSelectedText(inserted);
    else
        m_editor->insert(inserted);
}

bool ScriptController::insertColor()
{
    const QString title = tr("Choose a color");
    // With nobody there to answer, the dialog is not opened: nothing is inserted and the command
    // returns false.
    if (platform::dismissDialogIfNonInteractive(title, QString()))
        return false;
    QColorDialog dialog(Qt::white, m_editor->window());
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::ShowAlphaChannel);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor color = dialog.selectedColor();
    if (!color.isValid())
        return false;
    // The script's own colour words: a named colour by its first name (alpha included, so a
    // translucent colour never loses its alpha to a name), else "#rrggbb" or "#rrggbbaa".
    vortelan::ColorValue value;
    value.setBytes(color.red(), color.green(), color.blue(), color.alpha());
    replaceSelection(value.toString());
    return true;
}

bool ScriptController::insertFont()
{
    VTFontDialog dialog(m_editor->window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    replaceSelection(formatFontStyle(dialog.currentFont(), dialog.screenNumber));
    return true;
}

bool ScriptController::stopCommand()
{
    // A command of the base class is stopped before a format is considered. With neither running
    // the answer is true, since there is nothing left to stop.
    if (DocumentController::isCommandRunning(-1))
        return DocumentController::stopCommand();
    if (!m_beautifier || !m_beautifier->isRunning())
        return true;
    // Set before stop() is called: if the formatter reports completion from within that call,
    // onScriptBeautified must already find the flag to show the right message.
    m_formatStopped = true;
    return m_beautifier->stop();
}

void ScriptController::setFocus()
{
    if (m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
}

void ScriptController::closePopups()
{
    if (m_editor)
        m_editor->closeAutoComplete();
}

void ScriptController::showAutoComplete()
{
    if (m_autoComplete)
        m_autoComplete->showAutoComplete();
}

void ScriptController::print(QPrinter* printer)
{
    if (m_editor)
        m_editor->print(printer, -1, -1);
}

void ScriptController::undo()
{
    if (m_editor)
        m_editor->undo();
}

void ScriptController::redo()
{
    if (m_editor)
        m_editor->redo();
}

void ScriptController::cut()
{
    if (m_editor)
        m_editor->cut();
}

void ScriptController::copy()
{
    if (m_editor)
        m_editor->copy();
}

void ScriptController::paste()
{
    if (m_editor)
        m_editor->paste();
}

void ScriptController::selectAll()
{
    if (m_editor)
        m_editor->selectAll(true);
}

void ScriptController::deleteSelection()
{
    if (m_editor)
        m_editor->removeSelectedText();
}

// ---- positions ----

int ScriptController::lineOfPosition(int position) const
{
    // Takes a byte position and uses m_editor unchecked, so callers have to test for the editor
    // first.
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)position));
}

// A position of another document, or of none, is ignored. A range, and an element that is still
// found, set first and last and share the step after the switch that scrolls and selects a line;
// the other cases place the caret or selection themselves.
void ScriptController::goToPosition(const DocumentPosition& position)
{
    if (!m_editor || !position.document() || position.document()->controller() != this)
        return;
    int first = -1;
    int last = -1;
    switch (position.kind()) {
    case DocumentPosition::LineColumn: {
        const int line = position.line();
        const int column = position.column();
        m_editor->revealLine(line);
        m_editor->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 0ul, long(line));
        m_editor->setCursorPosition(line, column);
        m_editor->QsciScintilla::setSelection(line, column, line, column);
        break;
    }
    case DocumentPosition::Range:
        first = lineOfPosition(position.rangeStart());
        last = lineOfPosition(position.rangeEnd());
        break;
    case DocumentPosition::Element: {
        // Elements are looked up in the model, so the jump waits until the first styling is done.
        // onLexColoriseComplete then repeats it. There is room for one request: a later one
        // replaces the one waiting.
        if (!stylingComplete) {
            pendingPosition = position;
            return;
        }
        // A message's place is looked up in the text as it is now, read whole: edits since the run
        // moved it, and the view may not have drawn (so the model not read) all of its element.
        readPendingText();
        const QString attribute = position.elementAttribute();
        const ElementNode* element = m_model->elementOfMessage(position.elementKey());
        const AttributeNode* setting = element ? messageSetting(element, attribute) : nullptr;
        if (element && (setting || attribute.isEmpty())) {
            // first is the line to select and last the line to scroll to. For a setting, last is
            // where its element starts, so the beginning of the element is brought into view and
            // not just the setting.
            first = lineOfPosition(setting ? setting->position() : element->start());
            last = setting ? lineOfPosition(element->start()) : first;
            break;
        }
        // The element or its setting is gone. Selected, whatever stands nearest would be replaced by
        // the next key: the caret only goes there, to where the message was within the element.
        int caret = messagePlace(position.elementKey(), attribute);
        // A remembered place counts while it lies within the element; otherwise the caret goes to
        // the element's start. If the element is gone, the remembered place is used as it is, and
        // with neither of them caret is -1 and nothing moves.
        if (element && (caret < element->start() || caret > element->end()))
            caret = element->start();
        if (caret < 0)
            return;
        m_editor->revealLine(lineOfPosition(caret));
        m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)caret);
        break;
    }
    case DocumentPosition::LineSelection:
        m_editor->QsciScintilla::setSelection(position.selectionLine(), position.selectionStart(),
                                              position.selectionLine(), position.selectionEnd());
        break;
    default:
        return;
    }
    if (first >= 0) {
        const int firstVisible = m_editor->firstVisibleLine();
        m_editor->revealLine(first);
        // SCI_LINESCROLL takes a distance, not a target. With 40 as the first visible line and
        // last at 100 the distance is 59, which aims one line above the target; with last at 10 it
        // is -31.
        m_editor->SendScintilla(QsciScintillaBase::SCI_LINESCROLL, 0ul, long(last - firstVisible - 1));
        m_editor->selectLine(first);
    }
    m_editor->setFocus(Qt::OtherFocusReason);
}

void ScriptController::readPendingText()
{
    // Styling the rest of the text makes the model read it; what is styled already it has read.
    m_editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, -1l);
}

// The name exactly as given is tried first. After that comes the first setting that has the same
// letters in other case or a spelling with the same id in the keyword table. The id counts only
// from 0 up, because two unknown names would otherwise match each other.
const AttributeNode* ScriptController::messageSetting(const ElementNode* element, const QString& attribute) const
{
    if (attribute.isEmpty())
        return nullptr;
    if (const AttributeNode* exact = element->findAttribute(attribute))
        return exact;
    // The runtime names a setting by its keyword; the script may write it in other letters.
    const int id = vortelan::findAttributeId(element->type(), attribute.toLower());
    for (const AttributeNode* setting : element->attributes()) {
        if (setting->name().compare(attribute, Qt::CaseInsensitive) == 0
            || (id >= 0 && vortelan::findAttributeId(element->type(), setting->name().toLower()) == id))
            return setting;
    }
    return nullptr;
}

// Element key and setting identify a place together, and an empty setting stands for the element
// itself. The answer is -1 if no message was placed under that pair.
int ScriptController::messagePlace(const QString& elementKey, const QString& attribute) const
{
    for (const MessagePlace& place : m_messagePlaces) {
        if (place.elementKey == elementKey && place.attribute == attribute)
            return place.position;
    }
    return -1;
}

// Keeps the remembered places on their text while it is edited. An insertion of 5 at 100 moves a
// place at 100 to 105 and leaves one at 99. A deletion with start 100, end 110 and delta -10 moves
// 120 to 110, and pulls 104, whose text is gone, to 100.
void ScriptController::moveMessagePlaces(int start, int end, int delta)
{
    for (MessagePlace& place : m_messagePlaces) {
        if (delta > 0 && place.position >= start)
            place.position += delta;
        else if (delta < 0 && place.position >= end)
            place.position += delta;
        else if (delta < 0 && place.position > start)
            place.position = start;
    }
}

// Reports the caret without touching the search flags, so asking for the position does not count
// as a caret move as it does in onCursorPositionChanged.
void ScriptController::updatePosition()
{
    if (!m_editor)
        return;
    int line = 0;
    int index = 0;
    m_editor->getCursorPosition(&line, &index);
    // Lines and columns as a person counts them, from 1, as the message list names the lines.
    emit cursorPositionChanged(line + 1, index + 1, int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), 0);
}

void ScriptController::onCursorPositionChanged(int line, int index)
{
    emit cursorPositionChanged(line + 1, index + 1, int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), 0);
    // The flag covers one caret move: the next move clears it and leaves searchRestart alone, and
    // the one after that sets searchRestart again unless the flag has been renewed.
    if (caretMovedBySearch)
        caretMovedBySearch = false;
    else
        searchRestart = true;
}

void ScriptController::onTextChanged()
{
    // Changes made while replacing is set are the replace's own and must not make the search begin
    // anew.
    if (!replacing)
        searchRestart = true;
}

void ScriptController::onScriptBeautified()
{
    emit canSaveChanged(true);
    emit statusChanged(m_formatStopped ? tr("Script formatting stopped.") : tr("Script Format Beautified."));
    m_formatStopped = false;
    emit isCommandRunningChanged();
}

void ScriptController::onLexColoriseComplete()
{
    stylingComplete = true;
    if (pendingPosition.kind() != DocumentPosition::None) {
        // Taken out of pendingPosition before the jump, because goToPosition styles the remaining
        // text and that can lead back here. With the field still set, the same jump would start
        // again inside itself.
        const DocumentPosition position = pendingPosition;
        pendingPosition = DocumentPosition();
        goToPosition(position);
    }
}

void ScriptController::onScriptExplorerCurrentChanged()
{
    // The explorer has no line, column or position to report, so zeros go out and the last
    // argument, 1, says which view they come from.
    emit cursorPositionChanged(0, 0, 0, 1);
}

void ScriptController::onScriptExplorerContextMenuRequested(const QPoint& point)
{
    emit customContextMenuRequested(QPoint(0, 0), point, 0, 1);
}

// ---- tips ----

QString ScriptController::tipText(const QPoint& point, int* anchorPosition, QString* helpTopic) const
{
    *anchorPosition = -1;
    // The topic starts out empty and the anchor at -1. Once a text position is found under the
    // point the anchor is that position, even if no tip follows; for a tag or setting that is
    // described it moves to the start of the line.
    helpTopic->clear();
    if (!m_editor || !m_editor->hasFocus())
        return QString();
    const int position = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                                                     (unsigned long)point.x(), long(point.y())));
    if (position < 0)
        return QString();
    *anchorPosition = position;
    // Masked before it is compared, so that bits outside the mask cannot push a style out of the
    // ranges tested below.
    const int style = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, (unsigned long)position))
                      & ScriptStyle::mask;
    const int lineStart = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                      (unsigned long)lineOfPosition(position)));
    // The two tests decide what the tip is about: the tags and the plain body lead to the
    // element's description, the part of a setting from its slash to its equals sign to the
    // setting's help. Other styles get no tip.
    const bool inHeader = (style >= ScriptStyle::StartTagMarker && style <= ScriptStyle::ElementBody)
                          || (style >= ScriptStyle::EndTagMarker && style <= ScriptStyle::EndTagClose);
    const bool inSetting = style >= ScriptStyle::AttributeSlash && style <= ScriptStyle::AttributeEquals;
    if (!inHeader && !inSetting)
        return QString();
    int type = -1;
    m_context->elementHeaderAt(position, type);
    // The type is about to select a catalog row, so both bounds are checked and not just the -1 of
    // an unknown element.
    if (type < 0 || type >= catalog::elementDescriptorCount)
        return QString();
    if (inHeader) {
        const catalog::ElementDescriptor& row = catalog::elementDescriptor(type);
        *anchorPosition = lineStart;
        if (!row.name.isEmpty())
            *helpTopic = QStringLiteral("elements/%1").arg(row.name);
        return row.description;
    }
    const catalog::AttributeDescriptor* attribute = m_context->attributeDescriptorAt(position, type);
    // An id of -1 has to leave here, because the id is an index into attributeNames below.
    if (!attribute || attribute->id == -1)
        return QString();
    QString text = attribute->help;
    const QString keyword = QString::fromLatin1(vortelan::attributeNames[attribute->id]);
    // The syntax text holds its alternative forms separated by the character with code 8, and
    // empty ones are dropped. For a keyword k with the forms A and B, the lines " / k = A" and " /
    // k = B" are added under the help text.
    const QStringList forms = QString(attribute->syntax).split(QChar(8), Qt::SkipEmptyParts);
    for (const QString& form : forms) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral(" / %1 = %2").arg(keyword, form);
    }
    *anchorPosition = lineStart;
    if (!attribute->name.isEmpty())
        *helpTopic = QStringLiteral("attributes/%1").arg(attribute->name);
    return text;
}

// ---- script-model questions ----

QString ScriptController::resolveFileAttribute(int first, int second)
{
    // The two arguments bound the setting as byte positions with second exclusive; an empty or
    // reversed range names no file.
    if (!m_editor || first < 0 || second <= first)
        return QString();
    // The setting's own value: after its "=" up to the next setting's "/" or the element's end.
    // Reading on would answer with a later setting's string when this one is not quoted.
    const int length = m_editor->length();
    const int end = std::min(second, length);
    const auto styleAt = [this](int position) {
        return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, (unsigned long)position))
               & ScriptStyle::mask;
    };
    // Walks to the equals sign and then past it. If there is none, valueStart reaches end, the
    // value is empty, and the test on quote below returns an empty name.
    int valueStart = first;
    while (valueStart < end && styleAt(valueStart) != ScriptStyle::AttributeEquals)
        ++valueStart;
    while (valueStart < end && styleAt(valueStart) == ScriptStyle::AttributeEquals)
        ++valueStart;
    int valueEnd = valueStart;
    while (valueEnd < end && styleAt(valueEnd) != ScriptStyle::AttributeSlash)
        ++valueEnd;
    // The value names a file only as a string of its own: a plain value may run on over what looks
    // like a later setting, whose string must not be taken for it.
    const QByteArray bytes = m_editor->text(valueStart, valueEnd).toUtf8();
    // Counted in bytes, not characters, so that it can be added to valueStart as an editor
    // position. Blanks, tabs and opening parentheses may come before the string: for ("a.png")
    // right after the equals sign quote is 1, and the character there must have the String style.
    int quote = 0;
    while (quote < bytes.size() && (bytes[quote] == ' ' || bytes[quote] == '\t' || bytes[quote] == '('))
        ++quote;
    if (quote >= bytes.size() || styleAt(valueStart + quote) != ScriptStyle::String)
        return QString();
    const QString name = m_context->quotedTextAt(valueStart + quote, valueEnd);
    if (name.isEmpty() || hasScheme(name))
        return QString();
    QFileInfo file(name);
    if (file.isRelative()) {
        // A new document has no folder to take the name from.
        if (documentPath().isEmpty())
            return QString();
        // A relative name is taken from the script's folder, not from the working directory of the
        // program. For a script in /exp/one, ../img/a.png gives /exp/img/a.png once cleanPath has
        // resolved the dots.
        file = QFileInfo(QFileInfo(documentPath()).absoluteDir(), name);
    }
    return QDir::cleanPath(file.absoluteFilePath());
}

QString ScriptController::elementNameAtCaret(bool runnableOnly)
{
    return m_context ? m_context->elementNameAtCaret(runnableOnly) : QString();
}

QString ScriptController::queryText()
{
    return QString();
}

SearchResultList ScriptController::findReferences(const QString& name)
{
    SearchResultList results;
    if (!m_editor)
        return results;
    // The positions come in ascending order, so the results run from the top of the text to the
    // bottom. The editor's text for a line includes its line end, which is removed to keep a
    // result on one line.
    for (int position : m_context->elementPositions(name)) {
        int line = 0;
        int index = 0;
        m_editor->lineIndexFromPosition(position, &line, &index);
        results << SearchResult{DocumentPosition::fromLineColumn(documentHandle(), line, index),
                                withoutLineEnds(m_editor->text(line))};
    }
    return results;
}

void ScriptController::fillInsertMenu(QMenu* menu)
{
    if (m_autoComplete)
        m_autoComplete->fillInsertMenu(menu);
}

// ---- runs ----

void ScriptController::setStatus(const QString& text)
{
    emit statusChanged(text);
}

QString ScriptController::elementNameAt(int position, bool runnableOnly)
{
    return m_context ? m_context->nameAt(position, runnableOnly) : QString();
}

QList<ElementNode*> ScriptController::lookupElement(const QString& name)
{
    return m_model ? m_model->elementsNamed(name) : QList<ElementNode*>();
}

void ScriptController::elementAtCaret(int& elementType, QString& elementName)
{
    // Set before the context is asked, so the caller gets a defined "no element" even when there
    // is no context.
    elementType = -1;
    elementName.clear();
    if (m_context)
        m_context->elementAtCaret(elementType, elementName);
}

bool ScriptController::runScript()
{
    closePopups();
    setStatus(tr("Running the script..."));
    QString outcome;
    // The call fills outcome, which then replaces the running text in the status whether the run
    // went well or not.
    const bool ok = runDocument(QStringLiteral("human"), outcome, QString(), QString(), QString(), QString());
    setStatus(outcome);
    return ok;
}

bool ScriptController::runMonkey(int runMode)
{
    closePopups();
    // Accepted modes go from 1 to monkeyModeNameCount - 1. Index 0 has a word in the table, used
    // for the message, but is refused like a number outside the table.
    if (runMode < 1 || runMode >= vortelan::monkeyModeNameCount) {
        // The mode's word where it has one, else its number.
        const QString mode = runMode == 0 ? QString::fromLatin1(vortelan::monkeyModeNames[0]) : QString::number(runMode);
        setStatus(tr("Can't run script monkey with invalid mode '%1'...").arg(mode));
        return false;
    }
    setStatus(tr("Running script with test monkey..."));
    QString outcome;
    const bool ok = runDocument(QString::fromLatin1(vortelan::monkeyModeNames[runMode]), outcome, QString(), QString(),
                                QString(), QString());
    setStatus(outcome);
    return ok;
}

bool ScriptController::runWithParameters(const QString& runMode, const QString& groupId, const QString& subjectId,
                                         const QString& encryptionKey, const QString& finishPage)
{
    Q_UNUSED(encryptionKey)
    closePopups();
    // An empty mode stands for a human run. The index found next serves the status text alone;
    // runDocument gets the mode in its original letters, not in lower case.
    const QString mode = runMode.isEmpty() ? QStringLiteral("human") : runMode;
    const int index = VTRuntimeProxy::runModeIndex(mode.toLower());
    setStatus(index >= 1 && index <= 3 ? tr("Running script with test monkey...") : tr("Running the script..."));
    QString outcome;
    const bool ok = runDocument(mode, outcome, groupId, subjectId, QString(), finishPage);
    setStatus(outcome);
    return ok;
}

bool ScriptController::validateScript()
{
    closePopups();
    setStatus(tr("Validating script syntax..."));
    bool canceled = false;
    const bool ok = validateDocument(&canceled);
    // Looked at before ok, because a cancelled validation has no verdict on the script to report.
    if (canceled)
        setStatus(tr("Validation canceled."));
    else
        setStatus(ok ? tr("Validation succeeded. No errors were found.") : tr("Validation failed. The script contains errors."));
    return ok;
}

bool ScriptController::runElement(const QString& elementName)
{
    setStatus(tr("Running selected element..."));
    const QList<ElementNode*> nodes = lookupElement(elementName);
    // Held by a guarded pointer, since the window could be destroyed before the run returns. It is
    // shown again at the end only if it was visible at the start and still exists.
    QPointer<QWidget> window = container()->window();
    const bool shown = window && window->isVisible();
    if (shown)
        window->hide();

    int type = -1;
    QString name;
    // The element named by the caller wins, the first one if several share the name. With no match
    // the element at the caret is taken, which elementAtCaret gives only if it has an end tag. If
    // that fails too, type stays -1 and nothing runs.
    if (!nodes.isEmpty()) {
        type = nodes.first()->type();
        name = nodes.first()->name();
    } else {
        elementAtCaret(type, name);
    }

    bool result = false;
    QString outcome;
    // A monkey element is run as the whole script in monkey mode, so it goes through
    // runWithParameters, which also sets the final status.
    const bool monkey = type == vortelan::ElementType::monkey;
    if (monkey) {
        result = runWithParameters(QStringLiteral("monkey"), QString(), QString(), QString(), QString());
    } else if (type >= 0 && isRunnableElementType(type)) {
        VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
        // Lives to the end of this block, so the connections last through loading, running and the
        // deletion of the script.
        const RunConnections connections(this);
        if (loadDocument(false)) {
            const int code = proxy->runElement(type, name);
            outcome = runOutcomeText(code);
            result = code == VTRuntimeProxy::RunCompleted;
        }
        // Called after a failed load as well as after a run.
        proxy->deleteScript();
    }

    if (shown && window)
        window->show();
    // The whole script's run has said how it went; an empty text would only wipe that out.
    if (!monkey)
        setStatus(outcome);
    return result;
}

void ScriptController::processRuntimeMessage(RuntimeMessage& message)
{
    // The message is queued and shown by onEndRuntimeExecution. Placing the messages together lets
    // several that fall on one line share an annotation.
    message.setDocument(documentHandle());
    pendingMessages.append(message);
}

void ScriptController::onEndRuntimeExecution()
{
    // Taken out before the editor is tested, so that messages that can no longer be shown do not
    // turn up after the next run. The clear() puts the moved-from list into a defined empty state.
    const QList<RuntimeMessage> messages = std::move(pendingMessages);
    pendingMessages.clear();
    if (!m_editor)
        return;
    // The marks of the run before go first. The remembered places must go with them, because the
    // loop below adds a place only where messagePlace finds none and would otherwise keep the old
    // one.
    m_editor->clearAnnotations(-1);
    m_editor->markerDeleteAll(-1);
    m_messagePlaces.clear();
    // Has to come before the lookups below, which read the styles and the model: in text not
    // styled yet they could miss the element.
    readPendingText();

    // One annotation a line, its pieces in the messages' order; lines are annotated in ascending order.
    std::map<int, QList<QsciStyledText>> pieces;
    for (const RuntimeMessage& message : messages) {
        AnnotationKind kind;
        if (!annotationKind(message.type(), kind))
            continue;
        // definitionLines is asked only if the failing text was not found. A message that neither
        // of them can place gets no mark in the editor.
        int line = -1;
        int contextLine = -1;
        // A setting may be written on several lines, and a name given to several elements: the line
        // that holds the text that failed is the one meant.
        if (!m_context->failingTextLine(message.elementDisplayName(), message.attributeName(),
                                        failingTextOf(message.text()), line)
            && !m_context->definitionLines(message.elementDisplayName(), -1, message.attributeName(), line, contextLine))
            continue;
        if (line < 0)
            continue;
        if (kind.marked)
            m_editor->markerAdd(line, kind.error ? m_errorMarker : m_warningMarker);
        // Messages with the same element and setting share one place, the line of the first. It is
        // stored as the position where the line starts, not as a line number, so that
        // moveMessagePlaces can shift it with later edits.
        if (messagePlace(message.elementDisplayName(), message.attributeName()) < 0)
            m_messagePlaces.append({message.elementDisplayName(), message.attributeName(),
                                    int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line))});
        QList<QsciStyledText>& list = pieces[line];
        // The line break leads the second and later pieces, so there is none at the end. An error
        // a and a warning b on one line become " error: a" and "\n warning: b", two lines of one
        // annotation with a style each.
        const QString format = list.isEmpty() ? QStringLiteral(" %1: %2") : QStringLiteral("\n %1: %2");
        list << QsciStyledText(format.arg(QLatin1String(kind.label), message.text()), kind.style);
    }
    for (const auto& [line, list] : pieces)
        m_editor->annotate(line, list);
}
