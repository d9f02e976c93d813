#include "workbench/dataeditor/CellAtom.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QStringView>
#include <QThread>

namespace {

// A key of the atom table: a view of the text of the data it files (no copy) and that text's hash.
struct AtomKey
{
    QStringView text;
    uint hash;

    bool operator==(const AtomKey& other) const { return hash == other.hash && text == other.text; }
};

inline uint qHash(const AtomKey& key, uint = 0)
{
    return key.hash;
}

// An entry lives exactly as long as its data; the table holds no reference. Made on first use, so
// it exists before the empty atom below and goes after it.
QHash<AtomKey, CellAtomData*>& atomTable()
{
    static QHash<AtomKey, CellAtomData*> table;
    return table;
}

inline void assertGuiThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Finds the data of the text, or makes it from make() and files it under its own text.
template <typename Make>
CellAtomData* intern(QStringView text, Make make)
{
    assertGuiThread();
    const uint hash = cellTextHash(text.data(), int(text.size()));
    QHash<AtomKey, CellAtomData*>& table = atomTable();
    const auto found = table.constFind(AtomKey{text, hash});
    if (found != table.constEnd()) {
        found.value()->refCount.ref();
        return found.value();
    }
    auto* data = new CellAtomData;
    data->text = make();
    data->hash = hash;
    data->value = QVariant(data->text);
    data->sizeHint = QSize(-1, -1);
    table.insert(AtomKey{QStringView(data->text), hash}, data);
    data->refCount.ref();
    return data;
}

} // namespace

const CellAtom emptyAtom{QString()};

uint cellTextHash(const QChar* text, int length)
{
    uint h = 0;
    for (int i = 0; i < length; ++i) {
        h = (h << 4) + text[i].unicode();
        h ^= (h & 0xf0000000u) >> 23;
        h &= 0x0fffffffu;
    }
    return h;
}

CellAtom::CellAtom(const QString& text) : d(intern(QStringView(text), [&text] { return text; }))
{
}

CellAtom::CellAtom(const QStringRef& text)
    : d(intern(QStringView(text.unicode(), text.size()), [&text] { return text.toString(); }))
{
}

const QString& CellAtom::textRef() const
{
    static const QString none;
    return d ? d->text : none;
}

int CellAtom::atomCount()
{
    return atomTable().size();
}

void CellAtom::destroy(CellAtomData* data)
{
    assertGuiThread();
    atomTable().remove(AtomKey{QStringView(data->text), data->hash});
    delete data;
}

CellAtomList CellAtomList::fromTexts(const QStringList& texts)
{
    CellAtomList atoms;
    atoms.reserve(texts.size());
    for (const QString& text : texts)
        atoms.append(CellAtom(text));
    return atoms;
}

QStringList CellAtomList::texts() const
{
    QStringList result;
    result.reserve(size());
    for (const CellAtom& atom : *this)
        result.append(atom.text());
    return result;
}

CellAtomSet::CellAtomSet(const CellAtomList& atoms)
{
    reserve(atoms.size());
    for (const CellAtom& atom : atoms)
        insert(atom);
}

void registerCellAtomTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<CellAtom>("CellAtom");
        qRegisterMetaType<CellAtomList>("CellAtomList");
        qRegisterMetaType<CellAtomSet>("CellAtomSet");
        qRegisterMetaType<QList<QPair<int, Qt::SortOrder>>>("QList<QPair<int,Qt::SortOrder> >");
        return true;
    }();
    Q_UNUSED(registered)
}
