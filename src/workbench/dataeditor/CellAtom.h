#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringRef>
#include <QVariant>
#include <QVector>

// The interned text of every cell of the data editor: all cells in the process whose texts are equal
// (in every open table, in filters, undo records and clipboard copies) share one CellAtomData, so a
// table of N cells with K distinct texts holds K strings, cell equality is a pointer comparison, and
// a search mark or a measured size is kept once per distinct text.
struct CellAtomData
{
    QAtomicInt refCount;
    QString text;
    // Computed once when the data is made; the process-wide table and every hash keyed by atoms use it.
    uint hash = 0;
    // What the table model answers for display and editing: made once, not once per cell and call.
    QVariant value;
    bool searchMatch = false;
    // Invalid (-1 x -1) until the item delegate has measured a cell showing this text.
    QSize sizeHint;
};

// The hash every atom is filed under: the same for a whole string and for a piece of one, and
// independent of the process (Qt's own string hash is seeded per run).
uint cellTextHash(const QChar* text, int length);
inline uint cellTextHash(const QString& text)
{
    return cellTextHash(text.constData(), text.size());
}

// A handle to shared, interned cell data. Atoms belong to the GUI thread: they are made, copied
// between owners and released there only, because the process-wide table is not locked.
class CellAtom
{
public:
    CellAtom() = default;
    explicit CellAtom(const QString& text);
    // Copies the piece into a new string only when no atom with that text is alive yet.
    explicit CellAtom(const QStringRef& text);
    CellAtom(const CellAtom& other) : d(other.d)
    {
        if (d)
            d->refCount.ref();
    }
    CellAtom(CellAtom&& other) noexcept : d(other.d) { other.d = nullptr; }
    CellAtom& operator=(const CellAtom& other)
    {
        if (other.d)
            other.d->refCount.ref();
        release();
        d = other.d;
        return *this;
    }
    CellAtom& operator=(CellAtom&& other) noexcept
    {
        if (this != &other) {
            release();
            d = other.d;
            other.d = nullptr;
        }
        return *this;
    }
    ~CellAtom() { release(); }

    bool isNull() const { return d == nullptr; }
    bool operator==(const CellAtom& other) const { return d == other.d; }
    bool operator!=(const CellAtom& other) const { return d != other.d; }

    uint hash() const { return d ? d->hash : 0; }
    QString text() const { return d ? d->text : QString(); }
    // The text without a copy of the string's reference; valid while the atom lives.
    const QString& textRef() const;
    QVariant value() const { return d ? d->value : QVariant(); }
    bool searchMatch() const { return d && d->searchMatch; }
    // The mark and the size are seen by every cell holding the same text.
    void setSearchMatch(bool match) const
    {
        if (d)
            d->searchMatch = match;
    }
    QSize sizeHint() const { return d ? d->sizeHint : QSize(); }
    void setSizeHint(const QSize& size) const
    {
        if (d)
            d->sizeHint = size;
    }

    // The number of distinct texts alive in the process (the empty text among them).
    static int atomCount();

private:
    void release()
    {
        if (d && !d->refCount.deref())
            destroy(d);
        d = nullptr;
    }
    static void destroy(CellAtomData* data);

    CellAtomData* d = nullptr;
};

Q_DECLARE_TYPEINFO(CellAtom, Q_MOVABLE_TYPE);

inline uint qHash(const CellAtom& atom, uint = 0)
{
    return atom.hash();
}

// The filler of missing cells everywhere in the editor; any empty cell read from text is this atom.
extern const CellAtom emptyAtom;

// One row of a table, the distinct values of a column or the items of a filter pop-up.
class CellAtomList : public QVector<CellAtom>
{
public:
    CellAtomList() = default;
    CellAtomList(const QVector<CellAtom>& atoms) : QVector<CellAtom>(atoms) {}
    CellAtomList(std::initializer_list<CellAtom> atoms) : QVector<CellAtom>(atoms) {}
    static CellAtomList fromTexts(const QStringList& texts);
    QStringList texts() const;
};

// A set of atoms; as a column filter it holds the values whose rows are hidden.
class CellAtomSet : public QSet<CellAtom>
{
public:
    CellAtomSet() = default;
    CellAtomSet(const QSet<CellAtom>& atoms) : QSet<CellAtom>(atoms) {}
    CellAtomSet(std::initializer_list<CellAtom> atoms) : QSet<CellAtom>(atoms) {}
    explicit CellAtomSet(const CellAtomList& atoms);
};

Q_DECLARE_METATYPE(CellAtom)
Q_DECLARE_METATYPE(CellAtomList)
Q_DECLARE_METATYPE(CellAtomSet)

// Makes the atom types known to signals by name (their connections and spies); once is enough.
void registerCellAtomTypes();
