/*
 * Works out what the script editor can offer at the caret and shows it as a popup list or as the
 * contents of the Insert menu. Both routes begin with classify, which leaves the position, style,
 * element type and context kind in members that the list and menu builders read, so it has to run
 * before them. Fixed entries come from one catalogue shared by the engines of the process, while
 * names found in the script become temporary entries. Typed characters enter through onCharAdded,
 * which puts in closers and indentation first and then asks for the popup from a zero timer.
 */
#include "workbench/editor/ScriptAutoComplete.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/VTAutoCompleteEntries.h"
#include "workbench/editor/VTSciAutoComplete.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace catalog = vortelan::catalog;
using catalog::ParamType;
using namespace ScriptStyle;

namespace {

// ---------------------------------------------------------------------------------------------
// The process-wide catalogue of entries: made once, parented to the application, never released.

struct CompletionCatalogue
{
    VTSciAutoCompleteList globalFunctions;
    // Kept in the order "if", "else", "else if"; unlike the function list, it is not sorted by
    // label.
    VTSciAutoCompleteList conditionals;
    VTSciAutoCompleteList constants;
    VTSciAutoCompleteList builtInElements;
    // Types that are neither built in nor hidden. A hidden type appears in neither this list nor
    // builtInElements.
    VTSciAutoCompleteList elementTypes;
    // "false" as a plain keyword and "true" as a call entry, used where a boolean attribute has a
    // call form.
    VTSciAutoCompleteList booleanCall;
    VTSciAutoCompleteList boolean;
    // The colour dialog comes first and the colour names follow in table order. The engine's
    // constructor makes the first action of the colour menu its default, so sorting this list
    // would hand that role to some colour name.
    VTSciAutoCompleteList color;
    // The keyword lists of the other value kinds, by kind.
    VTSciAutoCompleteList kinds[catalog::paramTypeCount];
    // The dialogs that insert a whole attribute, and the font dialog that inserts a value.
    QPointer<VTSciAutoCompleteBase> colorAttributeDialog;
    QPointer<VTSciAutoCompleteBase> fontValueDialog;
    QPointer<VTSciAutoCompleteBase> fontAttributeDialog;
};

// Set at the end of buildCatalogue and not reset, so a second engine reuses the entries of the
// first, including the icon they were made with.
bool catalogueBuilt = false;

// A function-local static is constructed on the first call, so the lists do not depend on the
// initialisation order of other static objects.
CompletionCatalogue& completionCatalogue()
{
    static CompletionCatalogue instance;
    return instance;
}

// The application object has to exist when the catalogue is built: before that this returns null
// and the entries would be made without a parent.
QObject* entryOwner()
{
    return QCoreApplication::instance();
}

// A pointer whose entry has been destroyed compares as an empty label and therefore sorts to the
// front instead of being dereferenced.
bool lessByLabel(const QPointer<VTSciAutoCompleteBase>& a, const QPointer<VTSciAutoCompleteBase>& b)
{
    // By UTF-16 code units: case-sensitive, a prefix before its extensions.
    return (a ? a->text() : QString()) < (b ? b->text() : QString());
}

// Stable, so entries with equal labels, such as a property and a function of one name in a merged
// list, stay in the order they were added.
void sortByLabel(VTSciAutoCompleteList& list)
{
    std::stable_sort(list.begin(), list.end(), lessByLabel);
}

// The icon of keyword and call entries; the first engine sets it before it builds the catalogue.
QIcon catalogueKeywordIcon;

const QIcon& keywordIcon()
{
    return catalogueKeywordIcon;
}

// The word is given as both of the first two arguments. The closing false marks the entry as
// permanent, in contrast to temporaryEntry, which passes true and no owner.
VTSciAutoCompleteList keywordEntries(const QStringList& words)
{
    VTSciAutoCompleteList list;
    for (const QString& word : words)
        list << new VTSciAutoCompleteEntry(word, word, keywordIcon(), entryOwner(), false);
    return list;
}

// The length comes from count alone; no terminator is looked for, so count must not exceed the
// table. The names are read as Latin-1.
VTSciAutoCompleteList keywordEntries(const char* const* table, int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QLatin1String(table[i]);
    return keywordEntries(words);
}

VTSciAutoCompleteList callEntries(const QStringList& words)
{
    VTSciAutoCompleteList list;
    for (const QString& word : words)
        list << new VTAutoCompleteParamType(word, keywordIcon(), entryOwner());
    return list;
}

QStringList words(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* word : list)
        result << QLatin1String(word);
    return result;
}

// Has to run after catalogueKeywordIcon is set, because keyword and call entries take the icon as
// they are made. It must run once only: several lists are filled by appending, so a second run
// would double the functions, elements and colours.
void buildCatalogue()
{
    CompletionCatalogue& c = completionCatalogue();
    QObject* owner = entryOwner();

    for (const catalog::FunctionDescriptor* function : catalog::globalFunctions)
        c.globalFunctions << new VTAutoCompleteFunction(function, owner);
    sortByLabel(c.globalFunctions);

    // The conditionals' help page; the main window adds the folder and the extension.
    const QString operators = QStringLiteral("expressions/operators");
    c.conditionals << new VTAutoCompleteConditional(QStringLiteral("if"), QStringLiteral("If conditional"), operators, owner)
                   << new VTSciAutoCompleteEntry(QStringLiteral("else"), QStringLiteral("Else conditional"), operators,
                                                 QIcon(QStringLiteral(":/images/function.png")), owner)
                   << new VTAutoCompleteConditional(QStringLiteral("else if"), QStringLiteral("Else if conditional"),
                                                    operators, owner);

    c.constants = keywordEntries(vortelan::expressionConstantNames, vortelan::expressionConstantNameCount);

    // The element rows are split over two passes: built-in types go to the value lists through
    // elementInstanceEntries, the others to the list offered after "<". The row index is the
    // element type number.
    for (int type = 0; type < catalog::elementDescriptorCount; ++type) {
        const catalog::ElementDescriptor& row = catalog::elementDescriptor(type);
        if (row.flags & catalog::ElementFlags::BuiltIn && !(row.flags & catalog::ElementFlags::HiddenFromCompletion))
            c.builtInElements << new VTAutoCompleteElement(&row, owner);
    }
    for (int type = 0; type < catalog::elementDescriptorCount; ++type) {
        const catalog::ElementDescriptor& row = catalog::elementDescriptor(type);
        if (!(row.flags & (catalog::ElementFlags::BuiltIn | catalog::ElementFlags::HiddenFromCompletion)))
            c.elementTypes << new VTAutoCompleteElement(&row, owner);
    }

    c.booleanCall << keywordEntries(words({"false"})) << callEntries(words({"true"}));
    c.boolean = keywordEntries(vortelan::booleanNames, vortelan::booleanNameCount);

    auto* colorDialog = new VTAutoCompleteColorDialog(owner);
    colorDialog->insertAttribute = false;
    c.color << colorDialog;
    for (int i = 0; i < vortelan::colorNameCount; ++i)
        c.color << new VTAutoCompleteColor(vortelan::colorNames[i], owner);

    // A kind that gets no list here keeps an empty one, so valueKeywordEntries can look it up and
    // simply add nothing.
    auto& k = c.kinds;
    k[int(ParamType::SELECT)] = keywordEntries(words({"constant", "noreplace", "noreplacecorrect", "noreplaceerror",
                                                      "noreplacenorepeat", "replace", "replacenorepeat", "sequence"}));
    k[int(ParamType::SELECTMODE)] =
        callEntries(words({"noreplace", "noreplacenorepeat", "replace", "replacenorepeat", "sequence"}));
    k[int(ParamType::DEPENDENCY)] = callEntries(words({"noreplacenot", "replacenot", "current", "next"}));
    k[int(ParamType::SELECTIONMODE)] = keywordEntries(vortelan::selectionOrderNames, vortelan::selectionOrderNameCount);
    k[int(ParamType::MOUSEEVENT)] = keywordEntries(vortelan::mouseEventNames, vortelan::mouseEventNameCount);
    k[int(ParamType::JOYSTICKEVENT)] = keywordEntries(vortelan::joystickInputNames, vortelan::joystickInputNameCount);
    k[int(ParamType::HALIGN)] =
        keywordEntries(vortelan::horizontalAlignmentNames, vortelan::horizontalAlignmentNameCount);
    k[int(ParamType::VALIGN)] = keywordEntries(vortelan::verticalAlignmentNames, vortelan::verticalAlignmentNameCount);
    k[int(ParamType::ORIENTATION)] = keywordEntries(words({"horizontal", "vertical"}));
    k[int(ParamType::ORIENTATION_OPTION)] = keywordEntries(vortelan::orientationNames, vortelan::orientationNameCount);
    k[int(ParamType::RESPONSEINTERRUPT)] = keywordEntries(words({"frames", "immediate", "trial"}));
    k[int(ParamType::RESPONSEMODE)] = keywordEntries(vortelan::responseModeNames, vortelan::responseModeNameCount);
    k[int(ParamType::CLOCKMODE)] = keywordEntries(vortelan::clockModeNames, vortelan::clockModeNameCount);
    k[int(ParamType::SHAPE)] = keywordEntries(vortelan::shapeNames, vortelan::shapeNameCount);
    k[int(ParamType::SELECTIONRATE)] = keywordEntries(vortelan::selectionRateNames, vortelan::selectionRateNameCount);
    k[int(ParamType::GROUPASSIGNMENT)] =
        keywordEntries(vortelan::groupAssignmentNames, vortelan::groupAssignmentNameCount);
    k[int(ParamType::INPUTDEVICE)] = keywordEntries(vortelan::inputDeviceNames, vortelan::inputDeviceNameCount);
    k[int(ParamType::MASKCONSTRAINT)] = keywordEntries(vortelan::inputMaskNames, vortelan::inputMaskNameCount);
    k[int(ParamType::COLUMNNAME)] = keywordEntries(vortelan::dataColumnNames, vortelan::dataColumnNameCount);
    k[int(ParamType::ANIMATIONTYPE)] = callEntries(words({"circle", "path", "points"}));
    k[int(ParamType::DATASTREAM)] = keywordEntries(vortelan::dataStreamNames, vortelan::dataStreamNameCount);
    k[int(ParamType::EYECOLUMN)] = keywordEntries(vortelan::gazeColumnNames, vortelan::gazeColumnNameCount);
    // These two copy lists of pointers, so they share their entries with c.boolean and c.color and
    // must come after both have been filled.
    k[int(ParamType::BOOLEAN)] = c.boolean;
    k[int(ParamType::COLOR)] = c.color;

    auto* colorAttribute = new VTAutoCompleteColorDialog(owner);
    colorAttribute->insertAttribute = true;
    c.colorAttributeDialog = colorAttribute;
    auto* fontValue = new VTAutoCompleteFontDialog(owner);
    fontValue->insertAttribute = false;
    c.fontValueDialog = fontValue;
    auto* fontAttribute = new VTAutoCompleteFontDialog(owner);
    fontAttribute->insertAttribute = true;
    c.fontAttributeDialog = fontAttribute;

    catalogueBuilt = true;
}

// The Insert menu's submenus of value kinds, in the order they are made, with their titles.
struct KindMenu
{
    ParamType kind;
    const char* title;
};
// BOOLEAN and COLOR are absent because the constructor makes their menus separately and stores
// them in the same array. The titles are only marked for translation here; the lookup happens in
// the constructor, when the menus are made.
const KindMenu kindMenus[] = {
    {ParamType::SELECT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Selection Mode")},
    {ParamType::SELECTMODE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Select Mode")},
    {ParamType::DEPENDENCY, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Dependency")},
    {ParamType::SELECTIONMODE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Selection Mode")},
    {ParamType::MOUSEEVENT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Mouse Event")},
    {ParamType::JOYSTICKEVENT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Joystick Event")},
    {ParamType::HALIGN, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Horizontal Alignment")},
    {ParamType::VALIGN, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Vertical Alignment")},
    {ParamType::ORIENTATION, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Orientation")},
    {ParamType::ORIENTATION_OPTION, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Orientation")},
    {ParamType::RESPONSEINTERRUPT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Response Interrupt")},
    {ParamType::RESPONSEMODE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Response Mode")},
    {ParamType::CLOCKMODE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Clock Mode")},
    // A menu entry needs a title: an empty one shows as a blank entry.
    {ParamType::SHAPE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Shape")},
    {ParamType::SELECTIONRATE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Selection Rate")},
    {ParamType::GROUPASSIGNMENT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Group Assignment")},
    {ParamType::INPUTDEVICE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Input Device")},
    {ParamType::MASKCONSTRAINT, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Constraint")},
    {ParamType::COLUMNNAME, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Data Columns")},
    {ParamType::ANIMATIONTYPE, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Animation Types")},
    {ParamType::DATASTREAM, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Data Streams")},
    {ParamType::EYECOLUMN, QT_TRANSLATE_NOOP("ScriptAutoComplete", "Eye Tracker Columns")},
};

// A null attribute has no kinds. The loop is bounded by the fixed array size as well as by
// kindCount, so an oversized count cannot read past the kinds array.
bool hasKind(const catalog::AttributeDescriptor* attribute, ParamType kind)
{
    if (!attribute)
        return false;
    for (int i = 0; i < attribute->kindCount && i < catalog::maxKinds; ++i) {
        if (attribute->kinds[i] == kind)
            return true;
    }
    return false;
}

bool hasCallForm(const catalog::AttributeDescriptor* attribute)
{
    return attribute && (attribute->forms & catalog::AttributeForms::Call);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The nearest character of the line before index, passing over whitespace; a null character when
// only whitespace precedes it.
QChar scanBack(const QString& line, int index)
{
    // The character at index itself is not looked at; callers pass the index of a blank they have
    // already seen. For "/ size = " the last blank is at 8, the search starts at 7 and returns
    // "=".
    for (int i = index - 1; i >= 0; --i) {
        if (!line.at(i).isSpace())
            return line.at(i);
    }
    return QChar();
}

// The limit of 128 keeps out letters such as "é". showList depends on this: it steps back one
// document position for each matching character, which is right only for characters that take one
// byte.
bool isAsciiAlnum(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber());
}

bool isAsciiAlpha(QChar c)
{
    return c.unicode() < 128 && c.isLetter();
}

// The line ends in a word typed right after "<" or "</": the start of a type name, offered as "<"
// or "</" alone are.
bool followsTagOpener(const QString& line)
{
    int i = line.size();
    // Steps back over the word being typed. For "</blo" i stops at 2, the "/" moves it to 1, and
    // the character before that is "<", so the answer is true. For "= blo" the character before
    // the word is a blank, so it is false.
    while (i > 0 && (isAsciiAlnum(line.at(i - 1)) || line.at(i - 1) == QLatin1Char('_')))
        --i;
    // Either no word has been typed, as after a lone "<", or the word begins the line and has no
    // room for an opener before it.
    if (i == line.size() || i == 0)
        return false;
    if (line.at(i - 1) == QLatin1Char('/'))
        --i;
    return i > 0 && line.at(i - 1) == QLatin1Char('<');
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct ScriptAutoComplete::Menus
{
    // This and the other menus above elementNames are filled once, in the constructor, from the
    // shared catalogue.
    QMenu* elementTypes = nullptr;
    QMenu* boolean = nullptr;
    QMenu* booleanCall = nullptr;
    QMenu* color = nullptr;
    // Null for a kind without a submenu, so a reader has to test the pointer. The BOOLEAN and
    // COLOR slots point to the boolean and color menus above rather than to menus of their own.
    QMenu* kinds[catalog::paramTypeCount] = {};
    // Filled on every Insert-menu request.
    QMenu* elementNames = nullptr;
    QMenu* attributes = nullptr;
    QMenu* properties = nullptr;
    QMenu* functions = nullptr;
    // The three dialog actions belong to the engine and not to a menu, so clearing a menu takes
    // them out without deleting them and they can be added again.
    QAction* colorAttributeDialog = nullptr;
    QAction* fontValueDialog = nullptr;
    QAction* fontAttributeDialog = nullptr;
    // Every submenu made, to be deleted with the engine unless its window went first.
    QList<QPointer<QMenu>> all;
};

// Builds the catalogue if this is the first engine, then this engine's own menus and actions over
// the shared entries. A null editor is accepted: nothing is connected, and the menus are made
// without a parent window.
ScriptAutoComplete::ScriptAutoComplete(ScriptContext* context, VTScintilla* editor, ScriptModel* model, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_editor(editor),
      m_model(model),
      m_instanceIcon(QStringLiteral(":/images/instance.png")),
      m_memberIcon(QStringLiteral(":/images/property.png")),
      m_keywordIcon(QStringLiteral(":/images/instance.png")),
      m_menus(new Menus)
{
    if (editor)
        connect(editor, &VTScintilla::charAdded, this, &ScriptAutoComplete::onCharAdded);
    if (!catalogueBuilt) {
        catalogueKeywordIcon = m_keywordIcon;
        buildCatalogue();
    }

    const CompletionCatalogue& c = completionCatalogue();
    QWidget* window = editor ? editor->window() : nullptr;
    // The menu is a child of the editor's window, but its actions are children of the engine. The
    // menu is also recorded in all, because destroying the engine would not remove a child of the
    // window by itself.
    const auto staticMenu = [&](const char* title, const VTSciAutoCompleteList& entries) {
        auto* menu = new QMenu(tr(title), window);
        fillActions(menu, entries, this);
        m_menus->all << menu;
        return menu;
    };
    m_menus->elementTypes = staticMenu(QT_TR_NOOP("Element"), c.elementTypes);
    m_menus->boolean = staticMenu(QT_TR_NOOP("Boolean"), c.boolean);
    m_menus->booleanCall = staticMenu(QT_TR_NOOP("Boolean ()"), c.booleanCall);
    m_menus->color = staticMenu(QT_TR_NOOP("Color"), c.color);
    // An empty menu has no first action to take as default.
    if (!m_menus->color->actions().isEmpty()) {
        m_menus->color->setDefaultAction(m_menus->color->actions().first());
        m_menus->color->setActiveAction(m_menus->color->actions().first());
    }
    for (const KindMenu& kindMenu : kindMenus)
        m_menus->kinds[int(kindMenu.kind)] = staticMenu(kindMenu.title, c.kinds[int(kindMenu.kind)]);
    // Aliases for lookup by kind. The two menus are already in all through staticMenu, so they are
    // not added a second time.
    m_menus->kinds[int(ParamType::BOOLEAN)] = m_menus->boolean;
    m_menus->kinds[int(ParamType::COLOR)] = m_menus->color;

    m_menus->elementNames = new QMenu(tr("Element"), window);
    m_menus->attributes = new QMenu(tr("Attribute"), window);
    m_menus->properties = new QMenu(tr("Property"), window);
    m_menus->functions = new QMenu(tr("Function"), window);
    m_menus->all << m_menus->elementNames << m_menus->attributes << m_menus->properties << m_menus->functions;

    m_menus->colorAttributeDialog = makeAction(c.colorAttributeDialog, this);
    m_menus->fontValueDialog = makeAction(c.fontValueDialog, this);
    m_menus->fontAttributeDialog = makeAction(c.fontAttributeDialog, this);
}

ScriptAutoComplete::~ScriptAutoComplete()
{
    // Entries made for the last Insert menu have no owner, so the engine has to release them
    // itself.
    releaseAutoCompleteEntries(m_temporaries);
    // The submenus belong to the editor's window, which may outlive the engine (or be gone already).
    QSet<QMenu*> owned;
    for (const QPointer<QMenu>& menu : m_menus->all) {
        if (menu)
            owned.insert(menu);
    }
    // The QPointers were tested just above, so menus that went with their window are left out, and
    // the set makes sure a menu is deleted once even if it were listed twice.
    qDeleteAll(owned);
    delete m_menus;
}

// ---------------------------------------------------------------------------------------------
// Per-type lists

namespace {

// Hidden attributes are written by hand, never offered.
bool isOffered(const catalog::AttributeDescriptor* attribute) { return attribute && !attribute->hidden; }
// Only attributes carry a hidden flag. For properties and functions the test just passes over null
// slots in the descriptor table.
bool isOffered(const catalog::PropertyDescriptor* property) { return property; }
bool isOffered(const catalog::FunctionDescriptor* function) { return function; }

// The entries of one member kind of an element type, made once per type and kept for the process.
template <typename Entry, typename Descriptor, std::size_t size>
const VTSciAutoCompleteList& cachedEntries(QHash<int, VTSciAutoCompleteList>& cache, int elementType,
                                           const Descriptor* const (catalog::ElementDescriptor::*members)[size],
                                           quint8 catalog::ElementDescriptor::*count)
{
    // The first request for a type makes and sorts its list, and later ones return the stored
    // list. A type with no members is stored as an empty list, so it is not worked out again
    // either.
    auto it = cache.find(elementType);
    if (it == cache.end()) {
        VTSciAutoCompleteList list;
        const catalog::ElementDescriptor& row = catalog::elementDescriptor(elementType);
        for (int i = 0; i < row.*count; ++i) {
            if (isOffered((row.*members)[i]))
                list << new Entry((row.*members)[i], entryOwner());
        }
        sortByLabel(list);
        it = cache.insert(elementType, list);
    }
    // Refers to a value inside the hash, and inserting another type may invalidate it. The callers
    // use or copy the list at once; keep it that way rather than holding the reference across a
    // further call.
    return *it;
}

} // namespace

const VTSciAutoCompleteList& ScriptAutoComplete::attributeEntries(int elementType)
{
    // The key is the element type alone, so attributes, properties and functions each need a cache
    // of their own. With a shared one, the first kind asked for would be returned for the other
    // two.
    static QHash<int, VTSciAutoCompleteList> cache;
    return cachedEntries<VTAutoCompleteAttribute>(cache, elementType, &catalog::ElementDescriptor::attributes,
                                                  &catalog::ElementDescriptor::attributeCount);
}

const VTSciAutoCompleteList& ScriptAutoComplete::propertyEntries(int elementType)
{
    static QHash<int, VTSciAutoCompleteList> cache;
    return cachedEntries<VTAutoCompleteProperty>(cache, elementType, &catalog::ElementDescriptor::properties,
                                                 &catalog::ElementDescriptor::propertyCount);
}

const VTSciAutoCompleteList& ScriptAutoComplete::functionEntries(int elementType)
{
    static QHash<int, VTSciAutoCompleteList> cache;
    return cachedEntries<VTAutoCompleteFunction>(cache, elementType, &catalog::ElementDescriptor::functions,
                                                 &catalog::ElementDescriptor::functionCount);
}

// ---------------------------------------------------------------------------------------------
// Editor access

int ScriptAutoComplete::caretPosition() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

int ScriptAutoComplete::anchorPosition() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
}

// Gives the text from the line's start up to, but not including, position. At the start of a line
// it gives the line break before it, which is how classify recognises a fresh line; the result is
// empty at position 0.
QString ScriptAutoComplete::lineTextBefore(int position) const
{
    const int line = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
    const int start = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    if (start == position) {
        // At a line's start: the line break before it.
        if (position == 0)
            return QString();
        const int before = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, position));
        return editorText(m_editor, before, position);
    }
    return editorText(m_editor, start, position);
}

// ---------------------------------------------------------------------------------------------
// Classification

ScriptAutoComplete::Action ScriptAutoComplete::classify(bool forMenu)
{
    // Recorded first because temporaryEntry consults it later, while the entries are made, to
    // decide who keeps track of them.
    m_forMenu = forMenu;
    // A delayed request is judged at the position it was made for. Otherwise the position is the
    // start of the selection, which is the caret itself when nothing is selected.
    m_position = m_askedAt >= 0 ? m_askedAt : std::min(caretPosition(), anchorPosition());
    m_style = 0;
    m_elementType = -1;
    m_contextKind = m_context->contextKind(m_elementType, m_style, m_position, forMenu);
    // Nothing precedes the start of the text, so there is no character to judge by. Kind 2 is
    // forced because showElementList and addElementActions answer it with the full list of element
    // types.
    if (m_position == 0) {
        m_contextKind = 2;
        m_style = 0;
        return SACACT_ELEMENT;
    }

    const QString line = lineTextBefore(m_position);
    if (line.isEmpty())
        return forMenu ? valueListNeeded() : SACACT_NONE;
    const int n = line.size();
    const QChar c = line.at(n - 1);
    const QChar before = n > 1 ? line.at(n - 2) : QChar();
    const Action fallback = forMenu ? valueListNeeded() : SACACT_NONE;

    // The kind decides what the last character means. A blank can ask for an attribute, an element
    // or a value under kinds 0 and 1, asks for a value under 6 and 8, and under 7 does so only
    // when "(" or "=" comes before it.
    switch (m_contextKind) {
    case 0:
    case 1:
        if (isBlank(c)) {
            if (n == 1)
                return SACACT_ATTRIBUTE;
            // A blank says little by itself, so the nearest visible character decides: after "/
            // size = " it is "=" and values are offered, after "< " it is "<" and elements are. If
            // only blanks precede, the answer is an attribute.
            const QChar found = scanBack(line, n - 1);
            if (found == QLatin1Char('/')) {
                return catalog::hasFreeAttributeNames(m_elementType) && n > 21 ? SACACT_VALUE : SACACT_ATTRIBUTE;
            }
            if (found == QLatin1Char('<'))
                return SACACT_ELEMENT;
            if (found == QLatin1Char('='))
                return SACACT_VALUE;
            return SACACT_ATTRIBUTE;
        }
        if (isLineBreak(c))
            return SACACT_ATTRIBUTE;
        // Only a point in plain value text counts as member access here; a point in body text, for
        // example, does not bring up members.
        if (c == QLatin1Char('.') && m_style == AttributeValue)
            return SACACT_MEMBER;
        if (c == QLatin1Char('/'))
            return before == QLatin1Char('<') ? SACACT_ELEMENT : SACACT_ATTRIBUTE;
        if (c == QLatin1Char('<'))
            return SACACT_ELEMENT;
        if (c == QLatin1Char('='))
            return SACACT_VALUE;
        // The caret is inside a type word, as in "<blo", so elements stay on offer while the word
        // is typed, just as they were right after "<".
        if (followsTagOpener(line))
            return SACACT_ELEMENT;
        // In body text at the end of a line a new setting can follow, so attributes are offered.
        // The menu does the same after a finished value; the popup does not, as it would then come
        // up at the end of value text.
        if (m_style == ElementBody || (forMenu && (m_style == AttributeValue || m_style == ValueConstant))) {
            const QString at = editorText(m_editor, m_position,
                                          int(m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, m_position)));
            const bool lineEnd = (!at.isEmpty() && isLineBreak(at.at(0))) || isLineBreak(c);
            return lineEnd ? SACACT_ATTRIBUTE : fallback;
        }
        return fallback;
    case 2:
        return SACACT_ELEMENT;
    case 4:
        // The last character is a line break only when the position is at the start of a line, so
        // this is the place directly before an end tag that begins its line. attributeListAllowed
        // makes the matching exception for this style.
        return isLineBreak(c) && m_style == EndTagMarker ? SACACT_ATTRIBUTE : SACACT_NONE;
    case 6:
        if (isBlank(c) || c == QLatin1Char('%') || c == QLatin1Char('(') || c == QLatin1Char(',') ||
            c == QLatin1Char(';') || c == QLatin1Char('['))
            return SACACT_VALUE;
        if (c == QLatin1Char('.'))
            return SACACT_MEMBER;
        return fallback;
    case 7:
        if (isBlank(c)) {
            const QChar found = scanBack(line, n - 1);
            return found == QLatin1Char('(') || found == QLatin1Char('=') ? SACACT_VALUE : SACACT_NONE;
        }
        return c == QLatin1Char('(') || c == QLatin1Char('=') ? SACACT_VALUE : SACACT_NONE;
    case 8:
        if (isBlank(c) || c == QLatin1Char('(') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            return SACACT_VALUE;
        if (c == QLatin1Char('.'))
            return SACACT_MEMBER;
        return fallback;
    default:
        return fallback;
    }
}

// In the menu, a colour or font value can always be chosen from its dialog.
ScriptAutoComplete::Action ScriptAutoComplete::valueListNeeded() const
{
    // Reached from classify only for the menu. Kind 5 has no case of its own there and arrives
    // through the default branch. An attribute that takes neither a font nor a colour gives no
    // list.
    switch (m_contextKind) {
    case 0: case 1: case 5: case 6: case 8: {
        const catalog::AttributeDescriptor* attribute = m_context->attributeDescriptorAt(m_position, m_elementType);
        return hasKind(attribute, ParamType::FONTSTYLE) || hasKind(attribute, ParamType::COLOR) ? SACACT_VALUE
                                                                                                : SACACT_NONE;
    }
    default:
        return SACACT_NONE;
    }
}

// ---------------------------------------------------------------------------------------------
// The popup

void ScriptAutoComplete::showAutoComplete()
{
    if (!m_editor)
        return;
    switch (classify(false)) {
    case SACACT_NONE:
        qDebug() << "showAutoComplete() SACACT_NONE";
        m_editor->closeAutoComplete();
        break;
    case SACACT_ELEMENT:
        showElementList();
        break;
    case SACACT_ATTRIBUTE:
        showAttributeList();
        break;
    case SACACT_MEMBER:
        showMemberList();
        break;
    case SACACT_VALUE:
        showValueList();
        break;
    }
}

// Runs after the event loop has turned, so more keys may have arrived since the request. If asked
// at 40 and "co" was typed meanwhile, the caret is at 42: the context is still judged at 40 and
// the list starts there, with "co" as typed text.
void ScriptAutoComplete::showListAskedAt(int position)
{
    if (!m_editor)
        return;
    const int caret = caretPosition();
    if (caret == position) {
        showAutoComplete();
        return;
    }
    // The request is dropped if the caret went back, a selection was made or the caret is on
    // another line, because the list would then belong to a place the user has left.
    if (caret < position || anchorPosition() != caret ||
        m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)position) !=
            m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)caret))
        return;
    const QString typed = editorText(m_editor, position, caret);
    // Anything but a word character ends the word the list was meant for, so a blank or a bracket
    // typed meanwhile cancels the request.
    for (const QChar c : typed)
        if (!isAsciiAlnum(c) && c != QLatin1Char('_'))
            return;
    // Set only for the duration of this call. If it stayed set, later requests would be judged at
    // this old position, as classify prefers it to the caret.
    m_askedAt = position;
    showAutoComplete();
    m_askedAt = -1;
}

void ScriptAutoComplete::showList(const VTSciAutoCompleteList& list)
{
    const int anchor = anchorPosition();
    // The list starts where the word typed before the caret starts, so that the word filters it and
    // the chosen entry replaces the word; a selection is the typed text itself. Nothing to offer
    // leaves the word unselected, or the next key would replace it.
    int start = m_position;
    // Applies only to a plain caret in a direct request. With "blo" typed and the caret at 20,
    // start moves from 20 to 17. A delayed request already has its start in m_position and must
    // not be moved.
    if (m_askedAt < 0 && anchor == caretPosition() && !list.isEmpty()) {
        const QString line = lineTextBefore(m_position);
        for (int i = line.size() - 1; i >= 0 && (isAsciiAlnum(line.at(i)) || line.at(i) == QLatin1Char('_')); --i)
            --start;
    }
    // SCI_SETSEL takes the anchor first and the caret second, so in the example 17 to 20 becomes
    // selected with the caret at 20. Delayed requests skip this and leave the typed characters
    // unselected.
    if (m_askedAt < 0 && anchor != start)
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)start, long(anchor));
    if (list.isEmpty()) {
        m_editor->closeAutoComplete();
        return;
    }
    m_editor->showAutoComplete(start, list);
}

void ScriptAutoComplete::showElementList()
{
    VTSciAutoCompleteList list;
    // Kind 2 offers the whole list of types, kind 1 just the one type that the context reported.
    // Any other kind leaves the list empty, and showList then closes the popup.
    if (m_contextKind == 2) {
        list = completionCatalogue().elementTypes;
    } else if (m_contextKind == 1 && m_elementType >= 0) {
        auto* entry = new VTAutoCompleteElement(&catalog::elementDescriptor(m_elementType), nullptr);
        entry->isTemporary = true;
        list << entry;
    }
    showList(list);
}

bool ScriptAutoComplete::attributeListAllowed()
{
    // Without a known element type there is no attribute table to read. Kinds above 1 are refused
    // except in the end tag marker style, which classify accepts at the start of a line.
    if (m_elementType == -1 || (m_contextKind > 1 && m_style != EndTagMarker))
        return false;
    // Nothing right after "<" or "</": that is where an element's name goes.
    const QString line = lineTextBefore(m_position);
    // Searches back for whichever comes first. In "</" it passes the "/" and meets "<", so
    // attributes are refused; in "<a> /" it meets ">" first and they are allowed. A letter ends
    // the search as well, since a name has then been written already.
    for (int i = line.size() - 1; i >= 0; --i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('>') || isAsciiAlpha(c))
            break;
        if (c == QLatin1Char('<'))
            return false;
    }
    return true;
}

void ScriptAutoComplete::showAttributeList()
{
    if (!attributeListAllowed()) {
        // An empty list is passed on purpose: showList closes a popup that is still open from an
        // earlier request.
        showList({});
        return;
    }
    showList(attributeEntries(m_elementType));
}

bool ScriptAutoComplete::memberEntries(bool forMenu, VTSciAutoCompleteList& properties,
                                       VTSciAutoCompleteList& functions, bool& instances)
{
    // Reads the dotted word that ends at the position. "= trial.first." gives the parts "trial"
    // and "first"; "= trial." gives "trial" alone. The result is false when the word does not lead
    // to an element type with anything to offer.
    const QString line = lineTextBefore(m_position);
    int from = line.size();
    while (from > 0) {
        const QChar c = line.at(from - 1);
        if (!(isAsciiAlnum(c) || c == QLatin1Char('_') || c == QLatin1Char('.')))
            break;
        --from;
    }
    const QStringList parts = line.mid(from).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // No part means there is no word before the point, and more than two go beyond type, name and
    // member.
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    const int type = vortelan::findElementType(parts.first().toLower());
    if (type < 0)
        return false;
    const QList<ElementNode*> elements = m_model ? m_model->elementsOfType(type) : QList<ElementNode*>();
    // A type the script does not use has nothing to refer to, except for built-in types, which
    // exist without being declared.
    if (elements.isEmpty() && !catalog::isBuiltInElement(type))
        return false;

    // One part, as in "trial.", asks for element names; two parts ask for members. Types with a
    // single instance go straight to members, and so do types without named instances, but the
    // latter only in the popup: the menu lists their elements.
    instances = !(parts.size() == 2 || catalog::isSingleInstanceElement(type) ||
                  (!forMenu && !catalog::hasNamedInstances(type)));
    if (instances) {
        // The names are handed back in properties, the same list that otherwise holds members;
        // instances tells the caller which it got.
        for (const ElementNode* element : elements) {
            // An element declared without its name has nothing to offer here.
            if (!element->name().isEmpty())
                properties << temporaryEntry(element->name(), m_instanceIcon);
        }
        return true;
    }
    properties << propertyEntries(type);
    // For these types the attributes written in the script act as members too, so they are
    // collected from the elements of the type in addition to the table's properties.
    if (catalog::hasFreeAttributeNames(type)) {
        for (const ElementNode* element : elements) {
            for (const AttributeNode* attribute : element->attributes())
                properties << temporaryEntry(attribute->name(), m_memberIcon);
        }
    }
    functions << functionEntries(type);
    return true;
}

void ScriptAutoComplete::showMemberList()
{
    VTSciAutoCompleteList properties;
    VTSciAutoCompleteList functions;
    bool instances = false;
    if (!memberEntries(false, properties, functions, instances))
        return;
    VTSciAutoCompleteList list = properties + functions;
    if (list.isEmpty())
        return;
    // Properties and functions arrive as two lists sorted separately, so the joined list has to be
    // sorted again. The Insert menu keeps them in two submenus instead.
    sortByLabel(list);
    showList(list);
}

// Kind 6 is always an expression. Plain value text and kind 8 count as one only if the element
// type has free attribute names or the attribute accepts expressions; other styles and kinds do
// not.
bool ScriptAutoComplete::isExpressionContext(const catalog::AttributeDescriptor* attribute) const
{
    if (m_contextKind == 6)
        return true;
    if (m_style == AttributeValue || m_contextKind == 8)
        return catalog::hasFreeAttributeNames(m_elementType) || hasKind(attribute, ParamType::EXPRESSION);
    return false;
}

void ScriptAutoComplete::showValueList()
{
    const catalog::AttributeDescriptor* attribute = m_context->attributeDescriptorAt(m_position, m_elementType);
    const bool expression = isExpressionContext(attribute);
    VTSciAutoCompleteList list = valueKeywordEntries(attribute);
    // In an expression the bare element names are left out and only the qualified ones are
    // offered; elsewhere both forms are.
    list << elementInstanceEntries(attribute, !expression);
    if (expression) {
        const CompletionCatalogue& c = completionCatalogue();
        // Under kind 8 conditionals and functions are withheld, while booleans, constants and
        // colours are still added. The groups are appended one after another and not sorted
        // together, so colours keep the dialog ahead of their names.
        if (m_contextKind != 8)
            list << c.conditionals << c.globalFunctions;
        list << c.boolean << c.constants << c.color;
    }
    showList(list);
}

VTSciAutoCompleteList ScriptAutoComplete::valueKeywordEntries(const catalog::AttributeDescriptor* attribute) const
{
    VTSciAutoCompleteList list;
    if (!attribute)
        return list;
    const CompletionCatalogue& c = completionCatalogue();
    const bool call = hasCallForm(attribute);
    for (int i = 0; i < attribute->kindCount && i < catalog::maxKinds; ++i) {
        const ParamType kind = attribute->kinds[i];
        switch (kind) {
        case ParamType::BOOLEAN:
            // An attribute without a call form gets the plain booleans. With one, it gets the call
            // entries outside kind 8 and nothing from here under kind 8. Colours go the other way:
            // with a call form they appear only under kind 8.
            if (!call)
                list << c.boolean;
            else if (m_contextKind != 8)
                list << c.booleanCall;
            break;
        case ParamType::FONTSTYLE:
            list << c.fontValueDialog;
            break;
        case ParamType::COLOR:
            if (!call || m_contextKind == 8)
                list << c.color;
            break;
        case ParamType::SELECT:
        case ParamType::SELECTMODE:
        case ParamType::DEPENDENCY:
        case ParamType::ANIMATIONTYPE:
            if (m_contextKind != 8)
                list << c.kinds[int(kind)];
            break;
        default:
            // Guards the array index. Kinds that name elements, such as TRIAL, have an empty list
            // here and get their entries from elementInstanceEntries.
            if (int(kind) < catalog::paramTypeCount)
                list << c.kinds[int(kind)];
            break;
        }
    }
    return list;
}

// The menu's counterpart of valueKeywordEntries, with the same conditions for each kind. A change
// to one has to be made in the other, or popup and menu will offer different values at the same
// place.
void ScriptAutoComplete::addValueKindMenus(QMenu* menu, const catalog::AttributeDescriptor* attribute) const
{
    if (!attribute)
        return;
    const bool call = hasCallForm(attribute);
    for (int i = 0; i < attribute->kindCount && i < catalog::maxKinds; ++i) {
        const ParamType kind = attribute->kinds[i];
        QMenu* submenu = nullptr;
        switch (kind) {
        case ParamType::BOOLEAN:
            if (!call)
                submenu = m_menus->boolean;
            else if (m_contextKind != 8)
                submenu = m_menus->booleanCall;
            break;
        case ParamType::FONTSTYLE:
            menu->addAction(m_menus->fontValueDialog);
            break;
        case ParamType::COLOR:
            if (!call || m_contextKind == 8)
                submenu = m_menus->color;
            break;
        case ParamType::SELECT:
        case ParamType::SELECTMODE:
        case ParamType::DEPENDENCY:
        case ParamType::ANIMATIONTYPE:
            if (m_contextKind != 8)
                submenu = m_menus->kinds[int(kind)];
            break;
        default:
            if (int(kind) < catalog::paramTypeCount)
                submenu = m_menus->kinds[int(kind)];
            break;
        }
        // submenu is null when the kind was withheld or has no menu of its own, and an empty
        // submenu would only add a dead item.
        if (submenu && !submenu->isEmpty())
            menu->addMenu(submenu);
    }
}

VTSciAutoCompleteList ScriptAutoComplete::elementInstanceEntries(const catalog::AttributeDescriptor* attribute,
                                                                 bool names)
{
    // Without a descriptor there is nothing to narrow the choice, so elements of every type but
    // usermanual qualify. With one, the kinds collect either exact types or group flags; if none
    // of them names elements, nothing is chosen.
    bool all = !attribute;
    quint16 flags = 0;
    QSet<int> types;
    if (attribute) {
        for (int i = 0; i < attribute->kindCount && i < catalog::maxKinds; ++i) {
            switch (attribute->kinds[i]) {
            case ParamType::STIMULUS:
                // With a call form, stimuli are offered only under kind 8; outside it this kind
                // adds no elements.
                if (!hasCallForm(attribute) || m_contextKind == 8)
                    flags |= catalog::ElementFlags::Stimulus;
                break;
            case ParamType::ITEM: types.insert(vortelan::ElementType::item); break;
            case ParamType::SURVEYITEM: flags |= catalog::ElementFlags::SurveyItem; break;
            case ParamType::PAGE: flags |= catalog::ElementFlags::PageKind; break;
            case ParamType::TRIAL: flags |= catalog::ElementFlags::TrialKind; break;
            case ParamType::BLOCK: flags |= catalog::ElementFlags::BlockKind; break;
            case ParamType::SURVEYPAGE: types.insert(vortelan::ElementType::surveypage); break;
            case ParamType::SELECTOR: flags |= catalog::ElementFlags::Selector; break;
            case ParamType::RESPONSE: types.insert(vortelan::ElementType::response); break;
            case ParamType::PROPERTY:
            case ParamType::EXPRESSION: all = true; break;
            default: break;
            }
        }
    }
    const auto chosen = [&](int type) {
        return all || types.contains(type) || (catalog::elementDescriptor(type).flags & flags);
    };

    QStringList plainNames;
    QStringList qualifiedNames;
    if (m_model) {
        for (const ElementNode* element : m_model->elements()) {
            // When everything is chosen, usermanual elements are still left out. Otherwise the
            // element's type has to be one of the collected types or share a flag with them.
            if (all ? element->type() == vortelan::ElementType::usermanual : !chosen(element->type()))
                continue;
            if (names && !element->name().isEmpty())
                plainNames << element->name();
            qualifiedNames << element->qualifiedName();
        }
    }
    // Several elements can share a name, and the list should show it once. The plain and qualified
    // lists are cleared of duplicates separately.
    plainNames.removeDuplicates();
    qualifiedNames.removeDuplicates();
    std::sort(plainNames.begin(), plainNames.end());
    std::sort(qualifiedNames.begin(), qualifiedNames.end());

    VTSciAutoCompleteList list;
    for (const QString& name : plainNames)
        list << temporaryEntry(name, m_instanceIcon);
    for (const QString& name : qualifiedNames)
        list << temporaryEntry(name, m_instanceIcon);
    // Built-in elements need no declaration in the script, so they come from the catalogue. Their
    // label is looked up as a type name to put them through the same choice as the declared
    // elements.
    for (const auto& entry : completionCatalogue().builtInElements) {
        const VTSciAutoCompleteBase* element = entry.data();
        if (element && chosen(vortelan::findElementType(element->text())))
            list << entry;
    }
    sortByLabel(list);
    return list;
}

// Makes an entry without an owner for a name read from the script, which may be gone at the next
// request. For the menu it is recorded in m_temporaries; for the popup it is not, and only the
// temporary mark travels with the list.
VTSciAutoCompleteBase* ScriptAutoComplete::temporaryEntry(const QString& label, const QIcon& icon)
{
    auto* entry = new VTSciAutoCompleteEntry(label, label, icon, nullptr, true);
    if (m_forMenu)
        m_temporaries << entry;
    return entry;
}

// ---------------------------------------------------------------------------------------------
// The Insert menu

QAction* ScriptAutoComplete::makeAction(VTSciAutoCompleteBase* entry, QObject* parent)
{
    // Also covers a catalogue entry that has been destroyed, whose QPointer converts to null;
    // fillActions then skips it.
    if (!entry)
        return nullptr;
    QAction* action = entry->createAction(parent);
    connect(action, &QAction::triggered, this, &ScriptAutoComplete::onApplyAction);
    return action;
}

// actionParent decides how long the actions live. The fixed menus pass the engine, the menus
// filled on request pass themselves, so that QMenu::clear deletes the old actions with each
// refill.
void ScriptAutoComplete::fillActions(QMenu* menu, const VTSciAutoCompleteList& entries, QObject* actionParent)
{
    for (const auto& entry : entries) {
        if (QAction* action = makeAction(entry, actionParent))
            menu->addAction(action);
    }
}

bool ScriptAutoComplete::fillInsertMenu(QMenu* menu)
{
    if (!menu)
        return false;
    // The order matters: actions carry plain pointers to their entries, so the actions of the last
    // request are cleared away before the temporary entries behind them are released.
    menu->clear();
    for (QMenu* dynamic : {m_menus->elementNames, m_menus->attributes, m_menus->properties, m_menus->functions})
        dynamic->clear();
    releaseAutoCompleteEntries(m_temporaries);
    if (m_editor) {
        switch (classify(true)) {
        case SACACT_NONE:
            break;
        case SACACT_ELEMENT:
            addElementActions(menu);
            break;
        case SACACT_ATTRIBUTE:
            addAttributeActions(menu);
            break;
        case SACACT_MEMBER:
            addMemberActions(menu);
            break;
        case SACACT_VALUE:
            addValueActions(menu);
            break;
        }
    }
    // With no editor or nothing to offer the menu stays empty and is disabled, and the result
    // tells the caller so.
    menu->setEnabled(!menu->isEmpty());
    return menu->isEnabled();
}

void ScriptAutoComplete::addElementActions(QMenu* menu)
{
    if (m_contextKind == 2) {
        menu->addMenu(m_menus->elementTypes);
    } else if (m_contextKind == 1 && m_elementType >= 0) {
        auto* entry = new VTAutoCompleteElement(&catalog::elementDescriptor(m_elementType), nullptr);
        entry->isTemporary = true;
        // The action holds a plain pointer to this entry, so it has to live until the menu is
        // filled again or the engine is destroyed; both release the list. The action is a child of
        // menu and goes when menu is cleared.
        m_temporaries << entry;
        menu->addAction(makeAction(entry, menu));
    }
}

void ScriptAutoComplete::addAttributeActions(QMenu* menu)
{
    if (!attributeListAllowed())
        return;
    // The dialog actions are reused on each request. They belong to the engine, so the clear at
    // the start of fillInsertMenu takes them out of the menu without destroying them.
    menu->addAction(m_menus->colorAttributeDialog);
    menu->addAction(m_menus->fontAttributeDialog);
    fillActions(m_menus->attributes, attributeEntries(m_elementType), m_menus->attributes);
    if (!m_menus->attributes->isEmpty())
        menu->addMenu(m_menus->attributes);
}

void ScriptAutoComplete::addMemberActions(QMenu* menu)
{
    VTSciAutoCompleteList properties;
    VTSciAutoCompleteList functions;
    bool instances = false;
    if (!memberEntries(true, properties, functions, instances))
        return;
    // In the case of element names memberEntries returns them in properties, so they appear in
    // this submenu and the function submenu stays empty and is not added.
    fillActions(m_menus->properties, properties, m_menus->properties);
    if (!m_menus->properties->isEmpty())
        menu->addMenu(m_menus->properties);
    fillActions(m_menus->functions, functions, m_menus->functions);
    if (!m_menus->functions->isEmpty())
        menu->addMenu(m_menus->functions);
}

void ScriptAutoComplete::addValueActions(QMenu* menu)
{
    const catalog::AttributeDescriptor* attribute = m_context->attributeDescriptorAt(m_position, m_elementType);
    // Unlike the popup, the menu asks for plain names as well as qualified ones, even in an
    // expression.
    fillActions(m_menus->elementNames, elementInstanceEntries(attribute, true), m_menus->elementNames);
    if (!m_menus->elementNames->isEmpty())
        menu->addMenu(m_menus->elementNames);
    addValueKindMenus(menu, attribute);
}

void ScriptAutoComplete::onApplyAction()
{
    // The slot serves the actions of all menus, so the entry is found through the sender: the
    // action's data holds the pointer to it. It does nothing when called other than by a signal,
    // or once the editor is gone.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !m_editor)
        return;
    if (VTSciAutoCompleteBase* entry = action->data().value<VTSciAutoCompleteBase*>())
        entry->apply(m_editor, false);
}

// ---------------------------------------------------------------------------------------------
// Typing

void ScriptAutoComplete::onCharAdded(int character)
{
    if (!m_editor)
        return;
    QsciScintilla* editor = m_editor;
    // The typed character is already in the text, so the caret stands just after it. At position 0
    // kind 2 is assumed, as in classify.
    const int pos = caretPosition();
    int style = 0;
    const int kind = pos == 0 ? 2 : contextKindAt(editor, style, pos);
    const int line = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
    const int lineStart = int(editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    const int lineEnd = int(editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
    const QString lineText = editorText(editor, lineStart, lineEnd);
    // The typed character's index in the line, counted in characters (a line may hold multi-byte ones).
    const QString beforeCaret = editorText(editor, lineStart, pos);
    const int col = beforeCaret.isEmpty() ? 0 : beforeCaret.size() - 1;

    bool popup = false;
    // The text is converted to the editor's own line ends, and the caret is then put back where it
    // was, so that what was inserted lies after it.
    const auto insertAfterCaret = [&](const char* text) {
        editor->insert(withEditorLineEnds(editor, QLatin1String(text)));
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)pos);
    };
    // A closer right after the caret, which the user may type over character by character.
    const auto closeAfterCaret = [&](const char* text) {
        insertAfterCaret(text);
        // Each character of the closer is registered on its own. After "%>" at caret 30, the
        // positions are 30 and 31, both tied to the caret position 30. This counts on plain ASCII
        // text, with one position for each character.
        for (int at = pos; text[at - pos] != '\0'; ++at)
            m_editor->trackInsertedCloser(pos, at);
    };
    // The caret goes to the end of the indentation of the line below the caret's; the closer that
    // begins the line after it is one the user may type over.
    const auto caretToMiddleLine = [&] {
        // The indentation of the lines below must be set before this is called, because both
        // positions are read from the text as it stands.
        const int indentPosition =
            int(editor->SendScintilla(QsciScintillaBase::SCI_GETLINEINDENTPOSITION, (unsigned long)(line + 1)));
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)indentPosition);
        m_editor->trackInsertedCloser(
            indentPosition,
            int(editor->SendScintilla(QsciScintillaBase::SCI_GETLINEINDENTPOSITION, (unsigned long)(line + 2))));
    };

    switch (character) {
    case '\n':
    case '\r':
        m_editor->indentNewLine(pos);
        break;
    case ' ':
        popup = kind == 0 || kind == 1 || kind == 6 || kind == 7 || kind == 8;
        break;
    case '"':
        // An odd count means the new quote opens a string, so its partner is added. Typing the
        // second quote of a pair makes the count even and adds nothing, and neither does a line
        // that ends in a quote preceded by "~".
        if (!lineText.endsWith(QLatin1String("~\"")) && lineText.count(QLatin1Char('"')) % 2 == 1)
            closeAfterCaret("\"");
        break;
    case '%':
        if (col >= 2 && beforeCaret.at(col - 1) == QLatin1Char('<')) {
            closeAfterCaret("%>");
            popup = true;
        }
        break;
    case '(':
        // Counts the whole line, including the part after the caret. "f(" has one opener and no
        // closer, so ")" is added; typing "(" in front of a ")" that was already there balances
        // the line and adds nothing.
        if (lineText.count(QLatin1Char('(')) != lineText.count(QLatin1Char(')')))
            closeAfterCaret(")");
        popup = true;
        break;
    case ',':
    case '.':
        // In plain value text a point can start a member, so it asks for the list, while a comma
        // does so only under kinds 6 and 8.
        popup = kind == 6 || kind == 8 || ((kind == 0 || kind == 1) && style == AttributeValue && character == '.');
        break;
    case '/':
        popup = kind == 0 || kind == 1;
        break;
    case '<':
        popup = kind == 0 || kind == 1 || kind == 2;
        break;
    case '=':
        popup = kind == 0 || kind == 1 || kind == 7;
        break;
    case '[':
        // At the very end of the text the style at the caret is the bracket's own, and a bracket
        // opens a list only in a value.
        if (style == AttributeValue ||
            (pos == int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) &&
             (style == ExpressionListOpen || style == EventListOpen))) {
            // The element type is looked up from its header first, because the attribute's
            // descriptor is found through the type.
            int type = -1;
            m_context->elementHeaderAt(pos, type);
            const catalog::AttributeDescriptor* attribute = m_context->attributeDescriptorAt(pos, type);
            // An attribute with at least one form gets a list spread over lines: an empty line
            // indented by 4 for the caret and the "]" on the line below. Any other attribute gets
            // the "]" directly after the caret.
            if (attribute && attribute->forms != 0) {
                insertAfterCaret("\n\n]");
                editor->setIndentation(line + 1, 4);
                caretToMiddleLine();
            } else {
                closeAfterCaret("]");
            }
        }
        popup = true;
        break;
    case '{':
        if (kind == 6 || style == AttributeValue) {
            // The block follows the indentation of the line with the brace. With 8 there, the
            // middle line gets 12 and the closing "}" gets 8. The indentation is set before the
            // caret moves, as the caret goes to the end of it.
            const int base = editor->indentation(line);
            qDebug("autocomplete { baseIndent=%d", base);
            insertAfterCaret("\n\n}");
            editor->setIndentation(line + 1, base + 4);
            editor->setIndentation(line + 2, base);
            caretToMiddleLine();
        }
        popup = true;
        break;
    default:
        break;
    }
    // Asked for where the caret stands once the closers and indentation are in.
    if (popup)
        QTimer::singleShot(0, this, [this, at = caretPosition()] { showListAskedAt(at); });
}
