/*
 * Implements a message as a handle to a reference-counted data block. Copies share the block,
 * moves hand it over, and setType first detaches so that other copies keep their type. The
 * factories funnel into make, which puts the text on one line and fills in the script location. A
 * handle may also hold no block at all, after null() or after being moved from, and the accessors
 * then answer with defaults.
 */
#include "runtime/base/DiagnosticMessage.h"

#include "runtime/base/BuildContext.h"
#include "runtime/base/Path.h"
#include "runtime/model/KeywordTables.h"

#include <QAtomicInt>

namespace vortelan {

struct DiagnosticMessageData
{
    // Starts at 1 for the handle that creates the block, so creation must not add a reference of
    // its own.
    QAtomicInt ref{1};
    int type = DiagnosticMessage::Text;
    QString text;
    int elementType = -1;
    QString elementName;
    QString attributeName;
    QString scriptPath;
};

namespace {

// The workbench stores and shows these names; they follow the type numbers.
const char* const typeNames[DiagnosticMessage::typeCount] = {
    "Text", "ScriptBold", "ScriptError", "ScriptWarning", "Message", "ExecutionError", "Debug", "Data", "DebugTrace",
};

const QString& emptyText()
{
    // The text accessors return references, so the answer for a null handle needs an object that
    // outlives the call.
    static const QString empty;
    return empty;
}

// Messages are shown and logged one per line; a CR LF pair becomes two spaces.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

DiagnosticMessage::DiagnosticMessage() : d(new DiagnosticMessageData) {}

DiagnosticMessage::DiagnosticMessage(const DiagnosticMessage& other) : d(other.d)
{
    if (d)
        d->ref.ref();
}

DiagnosticMessage::DiagnosticMessage(DiagnosticMessage&& other) noexcept : d(other.d)
{
    // The reference moves along with the pointer, so the count stays as it is; clearing the source
    // keeps its destructor from releasing it a second time.
    other.d = nullptr;
}

DiagnosticMessage& DiagnosticMessage::operator=(const DiagnosticMessage& other)
{
    // The new block is referenced before the old one is released. In a self-assignment with a
    // count of 1 this goes to 2 and back to 1, where the reverse order would delete the block
    // still in use.
    if (other.d)
        other.d->ref.ref();
    if (d && !d->ref.deref())
        delete d;
    d = other.d;
    return *this;
}

DiagnosticMessage& DiagnosticMessage::operator=(DiagnosticMessage&& other) noexcept
{
    // Without this test, moving a message onto itself would release its block and then leave it
    // null.
    if (this != &other) {
        if (d && !d->ref.deref())
            delete d;
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

DiagnosticMessage::~DiagnosticMessage()
{
    // deref answers false when the count reaches zero, so the last handle deletes the block.
    if (d && !d->ref.deref())
        delete d;
}

DiagnosticMessage DiagnosticMessage::make(int type, const QString& text, int elementType, const QString& elementName,
                                          const QString& attributeName, const QString& scriptPath)
{
    auto* data = new DiagnosticMessageData;
    data->type = type;
    data->text = oneLine(text);
    data->elementType = elementType;
    data->elementName = elementName;
    data->attributeName = attributeName;
    // An empty path means the file being read at this moment, so the location is fixed when the
    // message is made and does not follow the build later.
    data->scriptPath = scriptPath.isEmpty() ? buildFileLocation() : scriptPath;
    return DiagnosticMessage(data);
}

DiagnosticMessage DiagnosticMessage::create(int type, const QString& text, int elementType, const QString& elementName,
                                            const QString& attributeName)
{
    return make(type, text, elementType, elementName, attributeName, QString());
}

DiagnosticMessage DiagnosticMessage::executionError(const QString& text, const QString& elementName,
                                                    const QString& attributeName)
{
    return make(ExecutionError, text, -1, elementName, attributeName, QString());
}

DiagnosticMessage DiagnosticMessage::null()
{
    return DiagnosticMessage(nullptr);
}

int DiagnosticMessage::type() const { return d ? d->type : Text; }

QString DiagnosticMessage::typeName(int type)
{
    // Type numbers index the name table directly, so anything outside it gives a null string.
    if (type < 0 || type >= typeCount)
        return QString();
    return QString::fromLatin1(typeNames[type]);
}

QString DiagnosticMessage::typeName() const { return typeName(type()); }
const QString& DiagnosticMessage::text() const { return d ? d->text : emptyText(); }
int DiagnosticMessage::elementType() const { return d ? d->elementType : -1; }
const QString& DiagnosticMessage::elementName() const { return d ? d->elementName : emptyText(); }
const QString& DiagnosticMessage::attributeName() const { return d ? d->attributeName : emptyText(); }
const QString& DiagnosticMessage::scriptPath() const { return d ? d->scriptPath : emptyText(); }

QString DiagnosticMessage::elementTypeName() const
{
    const int id = elementType();
    // The default element type of -1, meaning no element, ends here with an empty name.
    if (id < 0 || id >= elementTypeNameCount)
        return QString();
    return QString::fromLatin1(elementTypeNames[id]);
}

QString DiagnosticMessage::scriptFileName() const
{
    const QString path = shownLocation(scriptPath());
    // Either kind of slash may come last. In "a/b\c.txt" they stand at 1 and 3, so the name starts
    // at 4. With no slash both searches give -1, and the whole path is returned.
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

QString DiagnosticMessage::elementDisplayName() const
{
    if (elementName().isEmpty())
        return elementTypeName();
    // The two-argument form of arg fills both places in one pass, so a percent sign in the first
    // name is not taken for a place marker.
    return QStringLiteral("%1.%2").arg(elementTypeName(), elementName());
}

void DiagnosticMessage::detach()
{
    // A count of 1 means this handle is the sole owner and may write in place.
    if (!d || d->ref.loadAcquire() == 1)
        return;
    auto* copy = new DiagnosticMessageData;
    copy->type = d->type;
    copy->text = d->text;
    copy->elementType = d->elementType;
    copy->elementName = d->elementName;
    copy->attributeName = d->attributeName;
    copy->scriptPath = d->scriptPath;
    // Other handles may have let go since the count was tested, so this can turn out to be the
    // last reference and the old block must then be deleted here.
    if (!d->ref.deref())
        delete d;
    d = copy;
}

void DiagnosticMessage::setType(int type)
{
    // A null handle gets a fresh block with default fields, which detach then finds unshared and
    // leaves as it is.
    if (!d)
        d = new DiagnosticMessageData;
    detach();
    d->type = type;
}

// Type and element name are not compared, so messages that differ only there count as equal.
// Attribute name and text ignore case, while the script path must match exactly.
bool operator!=(const DiagnosticMessage& a, const DiagnosticMessage& b)
{
    return a.scriptPath() != b.scriptPath() || a.elementType() != b.elementType()
        || a.attributeName().compare(b.attributeName(), Qt::CaseInsensitive) != 0
        || a.text().compare(b.text(), Qt::CaseInsensitive) != 0;
}

} // namespace vortelan
