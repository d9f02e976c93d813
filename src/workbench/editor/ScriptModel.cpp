#include "workbench/editor/ScriptModel.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/VTConfig.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/LanguageNode.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/ScriptModelParser.h"
#include "workbench/editor/StyleDocument.h"
#include "workbench/editor/VTScintilla.h"

#include <QMultiMap>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <climits>
#include <queue>
#include <set>
#include <vector>

#include <Qsci/qsciscintilla.h>

namespace {

// The elements a pass reads again and has not reported yet, in the order they were queued (key
// order). A report takes the first of them whose span holds its position. The pass reports start
// tags in text order, so a sweep by position finds it without going through all of them at every
// report, which on a long text read again whole would be quadratic.
class PendingElements
{
public:
    QList<ElementNode*> nodes() const
    {
        QList<ElementNode*> left;
        for (ElementNode* node : m_nodes) {
            if (node)
                left << node;
        }
        return left;
    }
    void add(ElementNode* node)
    {
        m_nodes << node;
        m_swept = false;
    }
    void clear()
    {
        m_nodes.clear();
        m_swept = false;
    }

    ElementNode* takeFirstHolding(int position)
    {
        // Reports out of text order start the sweep again.
        if (!m_swept || position < m_position)
            startSweep();
        m_position = position;
        for (; m_next < m_byStart.size() && m_nodes[m_byStart[m_next]]->start() <= position; ++m_next) {
            const int rank = m_byStart[m_next];
            m_holding.insert(rank);
            m_ends.push({m_nodes[rank]->end(), rank});
        }
        while (!m_ends.empty() && m_ends.top().first < position) {
            m_holding.erase(m_ends.top().second);
            m_ends.pop();
        }
        if (m_holding.empty())
            return nullptr;
        const int rank = *m_holding.begin();
        m_holding.erase(m_holding.begin());
        ElementNode* node = m_nodes[rank];
        m_nodes[rank] = nullptr;
        return node;
    }

private:
    void startSweep()
    {
        m_byStart.clear();
        for (int rank = 0; rank < m_nodes.size(); ++rank) {
            if (m_nodes[rank])
                m_byStart.push_back(rank);
        }
        std::stable_sort(m_byStart.begin(), m_byStart.end(),
                         [this](int a, int b) { return m_nodes[a]->start() < m_nodes[b]->start(); });
        m_next = 0;
        m_holding.clear();
        m_ends = {};
        m_position = INT_MIN;
        m_swept = true;
    }

    // A taken element leaves a null behind, so that the others keep their ranks.
    QList<ElementNode*> m_nodes;
    // The sweep: ranks by start, how many of them have started, the ranks of those whose span holds
    // the last position, and their ends, the nearest first.
    bool m_swept = false;
    std::vector<int> m_byStart;
    std::size_t m_next = 0;
    std::set<int> m_holding;
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> m_ends;
    int m_position = INT_MIN;
};

// Signals about elements and attributes a pass sends one by one; beyond, it goes to the listeners as
// one refresh. A view's rows follow each signal at a cost that grows with all its rows, which over a
// pass re-reading tens of thousands of elements would be quadratic; a few signals cost less than
// rebuilding everything, which also loses a tree's open branches.
constexpr int changesBeforeRefresh = 100;

} // namespace

struct ScriptModel::Private
{
    QPointer<QsciScintilla> editor;
    std::unique_ptr<StyleDocument> document;
    // Owns the nodes; several elements may share a key (a name defined twice).
    QMultiMap<QString, ElementNode*> elements;
    // Elements in the range being read again that the pass has not reported yet.
    PendingElements pending;
    int rangeStart = -1;
    int rangeEnd = -1;
    ElementNode* current = nullptr;
    bool fullParse = false;
    // refresh() is under way; or the pass under way changed so much that it became one refresh.
    bool refreshing = false;
    bool passRefreshing = false;
    int passChanges = 0;
    // The text's length after the last change the editor reported; -1 for an editor that reports none.
    int reportedLength = -1;
    std::unique_ptr<ScriptModelParser> parser;
};

ScriptModel::ScriptModel(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->parser = std::make_unique<ScriptModelParser>(this);
}

ScriptModel::~ScriptModel()
{
    if (d->editor && d->editor->lexer() == d->parser.get())
        d->editor->setLexer(nullptr);
    qDeleteAll(d->elements);
}

void ScriptModel::setEditor(QsciScintilla* editor)
{
    d->editor = editor;
    d->document = std::make_unique<EditorStyleDocument>(editor);
    connect(d->parser.get(), &QsciLexerVortelan::needUpdate, this, &ScriptModel::updateRange, Qt::UniqueConnection);
    auto* widget = qobject_cast<VTScintilla*>(editor);
    if (widget)
        connect(widget, &VTScintilla::textModified, this, &ScriptModel::updateRange, Qt::UniqueConnection);
    d->reportedLength = widget ? d->document->length() : -1;
    editor->setLexer(d->parser.get());
    d->parser->readSettings(*VTConfig::instance()->settings(), "/Scintilla");
    // The widget applied the editor font of the settings when it had no lexer yet, which did nothing.
    if (widget)
        widget->fontChanged();
}

QsciScintilla* ScriptModel::editor() const
{
    return d->editor;
}

ScriptModelParser* ScriptModel::parser() const
{
    return d->parser.get();
}

void ScriptModel::beginFullParse()
{
    emit initializing();
    qDeleteAll(d->elements);
    d->elements.clear();
    d->pending.clear();
    d->rangeStart = d->rangeEnd = -1;
    d->fullParse = true;
    d->current = nullptr;
}

void ScriptModel::refresh()
{
    d->refreshing = true;
    emit aboutToRefresh();
    beginFullParse();
    if (d->document) {
        const int length = d->document->length();
        // A refresh catches up with changes made while the editor reported none (Replace All).
        if (d->reportedLength >= 0)
            d->reportedLength = length;
        d->parser->parse(*d->document, 0, length, ScriptStyle::Default);
        ScriptModelParser::computeFoldLevels(*d->document, 0, length);
    }
    d->refreshing = false;
    emit refreshed();
}

void ScriptModel::countChange()
{
    // A full read is one change for its listeners already (initializing() to completed()).
    if (d->refreshing || d->passRefreshing || d->fullParse || ++d->passChanges <= changesBeforeRefresh)
        return;
    d->passRefreshing = true;
    emit aboutToRefresh();
}

QList<ElementNode*> ScriptModel::elements() const
{
    return d->elements.values();
}

QList<ElementNode*> ScriptModel::elementsNamed(const QString& qualifiedName) const
{
    return d->elements.values(qualifiedName);
}

QList<ElementNode*> ScriptModel::elementsWithName(const QString& name) const
{
    QList<ElementNode*> found;
    for (ElementNode* node : d->elements) {
        if (node->name().compare(name, Qt::CaseInsensitive) == 0)
            found << node;
    }
    return found;
}

ElementNode* ScriptModel::elementOfMessage(const QString& displayName) const
{
    const QList<ElementNode*> named = elementsNamed(displayName);
    if (!named.isEmpty())
        return named.first();
    static const QString exptPrefix = QStringLiteral("expt.");
    if (!displayName.startsWith(exptPrefix))
        return nullptr;
    bool numbered = false;
    const int number = displayName.mid(exptPrefix.size()).toInt(&numbered, 10);
    QList<ElementNode*> unnamed = elementsNamed(exptPrefix.left(exptPrefix.size() - 1));
    if (!numbered || number < 1 || number > unnamed.size())
        return nullptr;
    std::sort(unnamed.begin(), unnamed.end(),
              [](const ElementNode* a, const ElementNode* b) { return a->start() < b->start(); });
    return unnamed.at(number - 1);
}

QList<ElementNode*> ScriptModel::elementsOfType(int type) const
{
    if (type < 0 || type >= vortelan::elementTypeNameCount)
        return {};
    const QString typeName = QString::fromLatin1(vortelan::elementTypeNames[type]);
    if (vortelan::catalog::isSingleInstanceElement(type) && d->elements.contains(typeName))
        return d->elements.values(typeName);
    // Each entry once: a key shared by two elements gives both, not each of them twice.
    const QString prefix = typeName + QLatin1Char('.');
    QList<ElementNode*> found;
    for (auto it = d->elements.lowerBound(prefix); it != d->elements.end() && it.key().startsWith(prefix); ++it)
        found << it.value();
    return found;
}

void ScriptModel::updateRange(int start, int end, int delta)
{
    if (!d->document)
        return;
    StyleDocument& doc = *d->document;
    // The component may ask for styles between a change and its report: an undo or a redo that
    // scrolls the view does so before the editor tells of the text it put back. What such a request
    // read would be taken at the report for text after the insertion, and the insertion read again:
    // each element in it would be there twice. The report reads the inserted text; what the view
    // still needs styled, the component asks for again.
    if (delta != 0 && d->reportedLength >= 0)
        d->reportedLength = doc.length();
    else if (delta == 0 && d->reportedLength >= 0 && doc.length() != d->reportedLength)
        return;
    const int styledEnd = doc.endStyled();
    const auto styleAt = [&doc](int pos) { return doc.styleAt(pos) & ScriptStyle::mask; };
    if (d->rangeStart < 0 || start < d->rangeStart)
        d->rangeStart = start;
    if (d->rangeEnd < 0 || end > d->rangeEnd)
        d->rangeEnd = end;
    int& rangeStart = d->rangeStart;
    int& rangeEnd = d->rangeEnd;

    // Back to the start tag at or before the change, then to the character before its "<".
    const auto backToStartTag = [&](int pos) {
        while (pos > 0) {
            if (pos < styledEnd && styleAt(pos) == ScriptStyle::StartTagMarker)
                break;
            --pos;
        }
        if (pos > 0) {
            // A change among the blanks after "<" would otherwise begin the pass after the "<", and
            // the element would not be read again.
            const char* bytes = doc.bytes();
            while (pos > 0 && bytes[pos] != '<' && styleAt(pos - 1) == ScriptStyle::StartTagMarker)
                --pos;
            --pos;
            while (pos > 0 && (quint8(bytes[pos]) & 0xC0) == 0x80)
                --pos;
        }
        return pos;
    };
    // The pass begins in the style of the text before it. Where that is a style the walk has no
    // state of its own for (a word in a value, a tag's name, a list), its first character would be
    // read as default text: it begins before an earlier start tag instead, as a read from the start
    // of the line would on a line of several elements.
    const auto walkHasState = [](int style) {
        switch (style) {
        case ScriptStyle::Default:
        case ScriptStyle::ManualBody:
        case ScriptStyle::ElementBody:
        case ScriptStyle::AttributeValue:
        case ScriptStyle::EndTagType:
        case ScriptStyle::EndTagClose:
        case ScriptStyle::String:
            return true;
        default:
            return false;
        }
    };
    rangeStart = backToStartTag(rangeStart);
    while (rangeStart > 0 && !walkHasState(styleAt(rangeStart - 1)))
        rangeStart = backToStartTag(rangeStart - 1);
    // On to the next start tag within the styled text.
    while (rangeEnd >= 0 && rangeEnd < styledEnd && styleAt(rangeEnd) != ScriptStyle::StartTagMarker)
        ++rangeEnd;

    // A set beside the list: a range over a long text can hold tens of thousands of elements.
    const QList<ElementNode*> alreadyPending = d->pending.nodes();
    QSet<ElementNode*> queued(alreadyPending.cbegin(), alreadyPending.cend());
    for (ElementNode* node : qAsConst(d->elements)) {
        if (node->start() >= rangeEnd) {
            node->shift(delta);
        } else if (node->start() >= rangeStart) {
            // Only an element whose start tag the pass reads again can be reported again. One that
            // begins before the range and ends inside it (left open before the next tag) keeps its
            // place: the pass never sees its tag, and must not take its silence for a deletion.
            if (!queued.contains(node)) {
                queued.insert(node);
                d->pending.add(node);
            }
            node->markAttributesStale();
        }
    }
    rangeEnd = std::min(rangeEnd + delta, doc.length());

    const int passStart = rangeStart;
    const int passEnd = rangeEnd;
    const int initialState = passStart == 0 ? ScriptStyle::Default : styleAt(passStart - 1);
    d->passChanges = 0;
    // Most of what the pass reads again may be about to go (a long range replaced at once): the
    // listeners hear of it as one refresh from the start.
    if (queued.size() > changesBeforeRefresh)
        d->passChanges = changesBeforeRefresh;
    d->parser->parse(doc, passStart, passEnd, initialState);
    ScriptModelParser::computeFoldLevels(doc, passStart, passEnd);
    if (d->passRefreshing) {
        d->passRefreshing = false;
        emit refreshed();
    }
}

void ScriptModel::addElement(const QString& type, const QString& name, int start, int typeEnd)
{
    const bool inRange = start >= d->rangeStart && start <= d->rangeEnd;
    const bool rangeInTag = d->rangeStart >= start - 1 && d->rangeStart <= typeEnd + 1;
    if (!inRange && !rangeInTag && !d->fullParse)
        return;
    d->current = nullptr;
    const int typeId = vortelan::findElementType(type);

    if (ElementNode* node = typeId >= 0 ? d->pending.takeFirstHolding(start) : nullptr) {
        countChange();
        emit elementAboutToBeUpdated(node, name, typeId, start);
        const QString oldKey = node->qualifiedName();
        node->reassign(name, typeId, start);
        const QString newKey = node->qualifiedName();
        if (newKey != oldKey) {
            d->elements.remove(oldKey, node);
            d->elements.insert(newKey, node);
        }
        emit elementUpdated(node, QString(), typeId, start);
        d->current = node;
        return;
    }

    ElementNode probe(name, typeId, start);
    const QString key = probe.qualifiedName();
    if (!d->fullParse) {
        for (ElementNode* node : d->elements.values(key)) {
            if (node->start() == start && start <= d->rangeEnd && node->end() >= d->rangeStart) {
                node->setStart(start);
                d->current = node;
                return;
            }
        }
    }

    auto* node = new ElementNode(name, typeId, start);
    d->elements.insert(key, node);
    countChange();
    emit elementAdded(node);
    d->current = node;
}

void ScriptModel::addAttribute(const QString& name, int position)
{
    ElementNode* element = d->current;
    if (!element)
        return;
    if (AttributeNode* attribute = element->findAttribute(name)) {
        attribute->setStale(false);
        attribute->setPosition(position);
        countChange();
        emit attributeUpdated(attribute);
        return;
    }
    auto* attribute = new AttributeNode(name, position, element);
    countChange();
    emit attributeAboutToAddBeAdded(element, attribute);
    element->appendAttribute(attribute);
    emit attributeAdded(element, attribute);
}

void ScriptModel::updateElementEndPosition(int position)
{
    ElementNode* element = d->current;
    d->current = nullptr;
    if (!element)
        return;
    element->setEnd(position);
    for (int i = 0; i < element->attributes().size();) {
        AttributeNode* attribute = element->attributes()[i];
        if (!attribute->isStale()) {
            ++i;
            continue;
        }
        countChange();
        emit attributeAboutToAddBeRemoved(element, attribute, i);
        element->takeAttributeAt(i);
        emit attributeRemoved(element, attribute, i);
        delete attribute;
    }
}

void ScriptModel::complete()
{
    d->rangeStart = d->rangeEnd = -1;
    d->current = nullptr;
    if (d->fullParse) {
        d->fullParse = false;
        emit completed();
    }
    const QList<ElementNode*> gone = d->pending.nodes();
    d->pending.clear();
    for (ElementNode* node : gone) {
        d->elements.remove(node->qualifiedName(), node);
        countChange();
        emit elementRemoved(node);
        delete node;
    }
}
