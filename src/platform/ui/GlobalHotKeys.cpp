/*
 * Keeps two tables inside the process, counted names with 16-bit ids and registered key
 * combinations, and turns a matching key press into a posted WM_HOTKEY. registerHotKey fills the
 * list of combinations and sees that the application-wide event filter is in place; the filter
 * asks hotKeyFor about each key press. The atom table is shared by threads under a mutex, while
 * the hot-key list has no lock and relies on the GUI thread alone. Failures leave a code in the
 * last error, with its text supplied by userErrorText.
 */
#include "platform/ui/GlobalHotKeys.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/LastError.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

// Ids run from here to 0xFFFF, which leaves room for 16384 names at once.
constexpr std::uint16_t kFirstAtom = 0xC000;

struct AtomEntry {
    QString name;
    // Adds less deletes; an entry in the table has at least 1.
    int uses = 0;
};

// Atoms may be added from any thread, as the system's are.
std::mutex& atomMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold atomMutex for as long as the returned reference or an iterator into it is used.
QHash<std::uint16_t, AtomEntry>& atoms()
{
    static QHash<std::uint16_t, AtomEntry> table;
    return table;
}

struct HotKey {
    int id;
    unsigned modifiers;
    unsigned virtualKey;
};

QList<HotKey>& hotKeys()
{
    static QList<HotKey> list;
    return list;
}

QString userErrorText(int code)
{
    switch (code) {
    case errorNotEnoughMemory:
        return QStringLiteral("Not enough memory resources are available to process this command.");
    case errorInvalidParameter:
        return QStringLiteral("The parameter is incorrect.");
    case errorHotKeyAlreadyRegistered:
        return QStringLiteral("Hot key is already registered.");
    case errorHotKeyNotRegistered:
        return QStringLiteral("Hot key is not registered.");
    default:
        return QString();
    }
}

void registerErrorTexts()
{
    static std::once_flag once;
    // Atom calls may arrive on several threads at once, so the module is registered under
    // call_once.
    std::call_once(once, [] { registerErrorTextModule(hotKeyErrorModule(), &userErrorText); });
}

// Sees every key event of the application before any window does. A registered combination is
// eaten and becomes WM_HOTKEY; the shortcut check before it is answered as taken, so that no
// shortcut of the program acts on the key either.
class HotKeyFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const unsigned modifiers = hotKeyModifiersOfKeyEvent(*key);
        const unsigned virtualKey = unsigned(virtualKeyOfKeyEvent(*key));
        const int id = hotKeyFor(modifiers, virtualKey);
        // registerHotKey refuses id 0, so 0 here can only mean that nothing matched.
        if (id == 0)
            return QObject::eventFilter(watched, event);
        event->accept();
        // An accepted ShortcutOverride makes Qt deliver the key as a KeyPress, which comes back
        // through here. Posting only for that one keeps a press from giving two messages.
        // Modifiers 2 with key 0x41 travel as lParam 0x410002.
        if (type == QEvent::KeyPress)
            RunThreadQueue::instance().post(WM_HOTKEY, MessageWParam(unsigned(id)),
                                            makeLParam(int(modifiers), int(virtualKey)));
        return true;
    }
};

void ensureFilter()
{
    // Clears itself when the application deletes the filter, so a later application object gets a
    // new one. With no application yet, the next registerHotKey tries again.
    static QPointer<HotKeyFilter> filter;
    QCoreApplication* application = QCoreApplication::instance();
    if (filter || !application)
        return;
    filter = new HotKeyFilter;
    filter->setParent(application);
    application->installEventFilter(filter);
}

} // namespace

QString hotKeyErrorModule()
{
    return QStringLiteral("user32.dll");
}

std::uint16_t globalAddAtom(const QString& name)
{
    registerErrorTexts();
    if (name.isEmpty() || name.size() > 255) {
        setLastError(errorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> lock(atomMutex());
    QHash<std::uint16_t, AtomEntry>& table = atoms();
    // The table is keyed by id, so a name is found by scanning. After "Abc", adding "ABC" returns
    // the same id with two uses, and the first spelling stays.
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            ++it->uses;
            return it.key();
        }
    }
    // The counter is wider than an atom because a 16-bit one would wrap after 0xFFFF and never end
    // the loop. The lowest free id is taken, so a deleted atom's number can soon stand for another
    // name.
    for (std::uint32_t candidate = kFirstAtom; candidate <= 0xFFFF; ++candidate) {
        const auto atom = std::uint16_t(candidate);
        if (!table.contains(atom)) {
            table.insert(atom, AtomEntry{name, 1});
            return atom;
        }
    }
    setLastError(errorNotEnoughMemory);
    return 0;
}

std::uint16_t globalDeleteAtom(std::uint16_t atom)
{
    registerErrorTexts();
    std::lock_guard<std::mutex> lock(atomMutex());
    QHash<std::uint16_t, AtomEntry>& table = atoms();
    auto it = table.find(atom);
    if (it == table.end()) {
        setLastError(errorInvalidParameter);
        return atom;
    }
    if (--it->uses <= 0)
        table.erase(it);
    return 0;
}

QString globalAtomName(std::uint16_t atom)
{
    std::lock_guard<std::mutex> lock(atomMutex());
    // value() gives an empty entry for an unknown atom without adding it to the table.
    return atoms().value(atom).name;
}

bool registerHotKey(int id, unsigned modifiers, unsigned virtualKey)
{
    registerErrorTexts();
    // Dropped before the duplicate check, so calls differing only in bits outside the mask name
    // the same combination.
    modifiers &= HotKeyModifier::Mask;
    if (id == 0 || virtualKey == 0 || virtualKey > 0xFF) {
        setLastError(errorInvalidParameter);
        return false;
    }
    if (hotKeyFor(modifiers, virtualKey) != 0) {
        setLastError(errorHotKeyAlreadyRegistered);
        return false;
    }
    ensureFilter();
    hotKeys().append(HotKey{id, modifiers, virtualKey});
    return true;
}

bool unregisterHotKey(int id)
{
    registerErrorTexts();
    // Holds the size before the erase; an unchanged size afterwards means that the id had no
    // combination.
    const int removed = int(hotKeys().size());
    hotKeys().erase(std::remove_if(hotKeys().begin(), hotKeys().end(), [id](const HotKey& key) { return key.id == id; }),
                    hotKeys().end());
    if (removed == hotKeys().size()) {
        setLastError(errorHotKeyNotRegistered);
        return false;
    }
    return true;
}

int hotKeyFor(unsigned modifiers, unsigned virtualKey)
{
    if (virtualKey == 0)
        return 0;
    for (const HotKey& key : qAsConst(hotKeys())) {
        // Modifiers must match exactly: a key registered with 2 is not found for 6.
        if (key.modifiers == modifiers && key.virtualKey == virtualKey)
            return key.id;
    }
    return 0;
}

} // namespace platform
