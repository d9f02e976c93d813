/*
 * Turns xkb keymaps into lookup tables from scan codes to keysyms and answers key questions from
 * them: which key types a character, what a key types and what it is called. A keymap comes from
 * the X server, from layout names or from the xkb defaults, and all three paths meet in
 * layoutFromKeymap, which copies the keysyms out so that the result needs no xkb object
 * afterwards. One process-wide layout, guarded by a mutex, is built on first use and serves the
 * free lookup functions. Separately, chooseComposeTable sets an environment variable for dead-key
 * composition and touches none of that state.
 */
#include "KeyboardLayout.h"

#include "KeyTable.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <mutex>
#include <utility>

#include <langinfo.h>

namespace platform {

namespace {

// The xkb objects are reference counted, so these deleters let a unique_ptr drop the one reference
// that the creating call returned, on every return path.
struct ContextRelease {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapRelease {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateRelease {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using Context = std::unique_ptr<xkb_context, ContextRelease>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapRelease>;
using State = std::unique_ptr<xkb_state, StateRelease>;

// With environmentNames false, the XKB_DEFAULT_* variables are ignored, so the same names compile
// alike under any user's environment. Returns null when xkb cannot create a context; callers test
// for that.
Context newContext(bool environmentNames)
{
    const auto flags = environmentNames ? XKB_CONTEXT_NO_FLAGS : XKB_CONTEXT_NO_ENVIRONMENT_NAMES;
    Context context(xkb_context_new(flags));
    // An unknown layout name is an answer (null), not something for stderr.
    if (context)
        xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    return context;
}

// Returns the first keysym of a level, or 0 when the level is empty or the key lacks it. A level
// that holds several keysyms is represented by its first alone. The array behind syms belongs to
// the keymap, so the value is copied out here and not the pointer.
std::uint32_t keysymAt(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_layout_index_t layout,
                       xkb_level_index_t level)
{
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms);
    return count >= 1 ? syms[0] : 0;
}

// Reads the first four levels of every key that has a runtime scan code in the layout (group);
// keys with fewer layouts wrap around, as xkb does when it types.
QVector<KeyboardLayout::Key> keysOfLayout(xkb_keymap* keymap, xkb_layout_index_t active)
{
    QVector<KeyboardLayout::Key> keys;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    // The second condition ends the loop if the unsigned counter wraps to 0 after the largest
    // possible key code, when keycode <= last would hold forever.
    for (xkb_keycode_t keycode = first; keycode <= last && keycode >= first; ++keycode) {
        // X key codes are evdev codes offset by 8.
        if (keycode < 8)
            continue;
        // For example, X key code 9 is evdev code 1, which is scan code 1 (Escape). Keys without a
        // runtime code are left out, since no lookup could name them.
        const int scanCode = scanCodeFromEvdevCode(int(keycode) - 8);
        if (scanCode == 0)
            continue;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
        if (layouts == 0)
            continue;
        // The check above keeps this from dividing by zero. With group 1 active, a key that has
        // one layout gives 1 % 1 = 0, its sole layout, while a key with two gives 1.
        const xkb_layout_index_t layout = active % layouts;
        KeyboardLayout::Key key;
        key.scanCode = scanCode;
        key.level1 = keysymAt(keymap, keycode, layout, 0);
        key.level2 = keysymAt(keymap, keycode, layout, 1);
        key.level3 = keysymAt(keymap, keycode, layout, 2);
        key.level4 = keysymAt(keymap, keycode, layout, 3);
        // A key with four empty levels could match no character, so it is not stored.
        if (key.level1 || key.level2 || key.level3 || key.level4)
            keys.append(key);
    }
    return keys;
}

// The keymap's keys in the layout `active` (the group in use), and those of its other layouts: a
// keymap of two alphabets (us,ru) types the characters of both, the group switched by a key.
std::shared_ptr<const KeyboardLayout> layoutFromKeymap(xkb_keymap* keymap, xkb_layout_index_t active)
{
    // Keys that have a single layout wrap around and so show up here as well as in the active
    // group. Lookups go through the active group first, so these repeats do not change the answer.
    QVector<KeyboardLayout::Key> others;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        if (layout != active)
            others += keysOfLayout(keymap, layout);
    }
    // A group may have no name; the description is then empty.
    const char* name = xkb_keymap_layout_get_name(keymap, active);
    return std::make_shared<const KeyboardLayout>(keysOfLayout(keymap, active),
                                                  name ? QString::fromUtf8(name) : QString(), false,
                                                  std::move(others));
}

// Null names ask xkb for its defaults. No keyboard state exists on this path, so the first group
// (0) counts as the one in use. Both a missing context and a failed compilation give null.
std::shared_ptr<const KeyboardLayout> compileNames(const xkb_rule_names* names, bool environmentNames)
{
    Context context = newContext(environmentNames);
    if (!context.get())
        return nullptr;
    Keymap keymap(xkb_keymap_new_from_names(context.get(), names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap.get())
        return nullptr;
    return layoutFromKeymap(keymap.get(), 0);
}

// Spacing forms of the dead keys, so that a key like the German circumflex has a name.
char32_t deadKeyCharacter(std::uint32_t keysym)
{
    // Returns 0 for a keysym that is not one of these dead keys, which callers take as "no
    // character".
    switch (keysym) {
    case XKB_KEY_dead_grave: return U'`';
    case XKB_KEY_dead_acute: return U'\u00B4';
    case XKB_KEY_dead_circumflex: return U'^';
    case XKB_KEY_dead_tilde: return U'~';
    case XKB_KEY_dead_macron: return U'\u00AF';
    case XKB_KEY_dead_breve: return U'\u02D8';
    case XKB_KEY_dead_abovedot: return U'\u02D9';
    case XKB_KEY_dead_diaeresis: return U'\u00A8';
    case XKB_KEY_dead_abovering: return U'\u02DA';
    case XKB_KEY_dead_doubleacute: return U'\u02DD';
    case XKB_KEY_dead_caron: return U'\u02C7';
    case XKB_KEY_dead_cedilla: return U'\u00B8';
    case XKB_KEY_dead_ogonek: return U'\u02DB';
    default: return 0;
    }
}

// Guards currentLayout, which is null until first use and again after a reset.
std::mutex currentMutex;
std::shared_ptr<const KeyboardLayout> currentLayout;

} // namespace

KeyboardLayout::KeyboardLayout(QVector<Key> keys, QString description, bool standIn, QVector<Key> otherGroupKeys)
    : m_keys(std::move(keys))
    , m_otherGroupKeys(std::move(otherGroupKeys))
    , m_description(std::move(description))
    , m_standIn(standIn)
{
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::fromNames(const QString& layout,
                                                                const QString& variant)
{
    // The names struct stores bare pointers into these two byte arrays, so they must stay alive
    // until compileNames returns.
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    // Zeroed, so the rules, model and options stay null and xkb fills in its built-in defaults.
    xkb_rule_names names = {};
    names.layout = layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    return compileNames(&names, false);
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::systemDefault()
{
    return compileNames(nullptr, true);
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::fromXServer(const QString& display)
{
    // Without any display to try, this returns before a connection is attempted.
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    const QByteArray displayName = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : displayName.constData(), nullptr);
    std::shared_ptr<const KeyboardLayout> result;
    // xcb_connect reports failure through the connection object, hence the error check. The XKB
    // extension must be set up on the connection before the other xkb_x11 calls may use it.
    if (connection && !xcb_connection_has_error(connection)
        && xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                       XKB_X11_MIN_MINOR_XKB_VERSION,
                                       XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                       nullptr, nullptr)) {
        // Negative when the server reports no core keyboard.
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        Context context = newContext(false);
        if (device >= 0 && context.get()) {
            Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), connection, device,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS));
            if (keymap.get()) {
                // The keymap lists the groups, but only the state knows which one is in effect
                // now. If the state cannot be read, group 0 is assumed.
                State state(xkb_x11_state_new_from_device(keymap.get(), connection, device));
                const xkb_layout_index_t active =
                    state.get() ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
                result = layoutFromKeymap(keymap.get(), active);
            }
        }
    }
    // An xcb connection in an error state must be released too, so this depends only on the
    // pointer. The result holds copies and outlives the connection.
    if (connection)
        xcb_disconnect(connection);
    return result;
}

// Built once, on the first call, and shared by all callers; initialization of a local static is
// thread-safe.
std::shared_ptr<const KeyboardLayout> KeyboardLayout::usStandIn()
{
    // Keysyms of the printable ASCII characters are their code points.
    static const std::shared_ptr<const KeyboardLayout> table = [] {
        // Each entry is scan code, plain keysym, shifted keysym: {3, '2', '@'} is the key that
        // types 2, and @ with Shift. Levels 3 and 4 keep their default of 0, so this table has no
        // AltGr characters. The order matters, as lookups return the first match.
        const QVector<Key> keys = {
            {1, XKB_KEY_Escape, 0},
            {2, '1', '!'}, {3, '2', '@'}, {4, '3', '#'}, {5, '4', '$'}, {6, '5', '%'},
            {7, '6', '^'}, {8, '7', '&'}, {9, '8', '*'}, {10, '9', '('}, {11, '0', ')'},
            {12, '-', '_'}, {13, '=', '+'}, {14, XKB_KEY_BackSpace, XKB_KEY_BackSpace},
            {15, XKB_KEY_Tab, XKB_KEY_ISO_Left_Tab},
            {16, 'q', 'Q'}, {17, 'w', 'W'}, {18, 'e', 'E'}, {19, 'r', 'R'}, {20, 't', 'T'},
            {21, 'y', 'Y'}, {22, 'u', 'U'}, {23, 'i', 'I'}, {24, 'o', 'O'}, {25, 'p', 'P'},
            {26, '[', '{'}, {27, ']', '}'}, {28, XKB_KEY_Return, 0}, {29, XKB_KEY_Control_L, 0},
            {30, 'a', 'A'}, {31, 's', 'S'}, {32, 'd', 'D'}, {33, 'f', 'F'}, {34, 'g', 'G'},
            {35, 'h', 'H'}, {36, 'j', 'J'}, {37, 'k', 'K'}, {38, 'l', 'L'}, {39, ';', ':'},
            {40, '\'', '"'}, {41, '`', '~'}, {42, XKB_KEY_Shift_L, 0}, {43, '\\', '|'},
            {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'}, {47, 'v', 'V'}, {48, 'b', 'B'},
            {49, 'n', 'N'}, {50, 'm', 'M'}, {51, ',', '<'}, {52, '.', '>'}, {53, '/', '?'},
            {54, XKB_KEY_Shift_R, 0}, {55, XKB_KEY_KP_Multiply, XKB_KEY_KP_Multiply},
            {56, XKB_KEY_Alt_L, XKB_KEY_Meta_L}, {57, ' ', 0},
        };
        return std::make_shared<const KeyboardLayout>(keys, QStringLiteral("English (US), fixed table"),
                                                      true);
    }();
    return table;
}

// Converts the character to a keysym once and compares that with the stored levels. In the fixed
// US table '!' misses level 1 of every key and matches level 2 of scan code 2, so the result is 2.
int KeyboardLayout::scanCodeForCharacter(char32_t character) const
{
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(character);
    if (keysym == XKB_KEY_NoSymbol)
        return 0;
    // Plain and shifted levels before AltGr's, the group in use before the others, typed characters
    // before dead keys.
    const auto lowestKey = [this](const auto& matches) {
        for (const QVector<Key>* keys : {&m_keys, &m_otherGroupKeys}) {
            for (const Key& key : *keys) {
                if (matches(key.level1) || matches(key.level2))
                    return key.scanCode;
            }
            for (const Key& key : *keys) {
                if (matches(key.level3) || matches(key.level4))
                    return key.scanCode;
            }
        }
        return 0;
    };
    // The first pass wants the keysym itself. On a layout where '^' exists only as dead_circumflex
    // it yields 0, and the second pass then finds the dead key through its spacing form.
    if (const int typing = lowestKey([keysym](std::uint32_t level) { return level == keysym; }))
        return typing;
    return lowestKey([character](std::uint32_t level) { return level && deadKeyCharacter(level) == character; });
}

// Searches the group in use only, so on a us,ru keymap with the US group active a key gives its
// Latin letter.
QString KeyboardLayout::levelOneText(int scanCode) const
{
    for (const Key& key : m_keys) {
        if (key.scanCode != scanCode)
            continue;
        char32_t character = xkb_keysym_to_utf32(key.level1);
        if (character == 0)
            character = deadKeyCharacter(key.level1);
        // Rejects control characters: Escape converts to 0x1B and Backspace to 0x08, neither of
        // which can be shown. The first test also covers 0, a keysym without a character.
        if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0))
            return QString();
        return QString::fromUcs4(&character, 1);
    }
    return QString();
}

// The lock is held while the layout is determined, so threads that arrive together wait and share
// one result. The returned pointer keeps its layout alive even if another thread replaces the
// current one meanwhile.
std::shared_ptr<const KeyboardLayout> currentKeyboardLayout()
{
    std::lock_guard<std::mutex> lock(currentMutex);
    if (!currentLayout) {
        currentLayout = KeyboardLayout::fromXServer();
        if (!currentLayout)
            currentLayout = KeyboardLayout::systemDefault();
        if (!currentLayout) {
            qWarning("No keyboard layout could be compiled; key lookups use a fixed US table.");
            currentLayout = KeyboardLayout::usStandIn();
        }
    }
    return currentLayout;
}

void setCurrentKeyboardLayout(std::shared_ptr<const KeyboardLayout> layout)
{
    // Passing null only clears the pointer; the next currentKeyboardLayout call does the work of
    // determining it.
    std::lock_guard<std::mutex> lock(currentMutex);
    currentLayout = std::move(layout);
}

int scanCodeForCharacter(char32_t character)
{
    return currentKeyboardLayout()->scanCodeForCharacter(character);
}

void chooseComposeTable()
{
    const char* codeset = nl_langinfo(CODESET);
    // A UTF-8 locale needs no substitute table, and a compose file that is already set is left
    // alone.
    if (!codeset || std::strcmp(codeset, "UTF-8") == 0 || !qEnvironmentVariableIsEmpty("XCOMPOSEFILE"))
        return;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QFileInfo::exists(home + QStringLiteral("/.XCompose")))
        return;
    QString locale;
    // The C library's order of precedence for the character type; an empty variable counts as
    // unset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    // The C locale has a table of its own that xkb reads.
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX"))
        return;
    const QString folder = qEnvironmentVariableIsEmpty("XLOCALEDIR") ? QStringLiteral("/usr/share/X11/locale")
                                                                     : qEnvironmentVariable("XLOCALEDIR");
    // Strips the encoding and the modifier: both "de_DE.ISO-8859-1" and "de_DE@euro" become
    // "de_DE", so the first table tried below is de_DE.UTF-8/Compose.
    const QString language = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    for (const QString& table : {QStringLiteral("%1/%2.UTF-8/Compose").arg(folder, language),
                                 QStringLiteral("%1/en_US.UTF-8/Compose").arg(folder)}) {
        if (QFileInfo::exists(table)) {
            // Changes the environment of the whole process, so it takes effect only for compose
            // tables loaded afterwards. If neither file exists, the variable stays unset.
            qputenv("XCOMPOSEFILE", QFile::encodeName(table));
            return;
        }
    }
}

QString keyNameText(unsigned scanCode)
{
    // Keeps the conversion to int in range; larger values get the same empty answer as an unknown
    // key.
    if (scanCode > 0xFFFF)
        return QString();
    const int code = int(scanCode);
    // Fixed names go first, so a key that has one keeps it in every layout.
    const QString name = nonCharacterKeyName(code);
    if (!name.isEmpty())
        return name;
    const QString text = currentKeyboardLayout()->levelOneText(code);
    const QString upper = text.toUpper();
    // Upper-casing may spell a character out (German sharp s becomes "SS"); the key still types one.
    return upper.size() == text.size() ? upper : text;
}

} // namespace platform
