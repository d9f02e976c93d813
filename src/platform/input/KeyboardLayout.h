#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

namespace platform {

// What the keys of one keyboard layout type at their first four levels (plain, shifted, AltGr and
// AltGr shifted), keyed by the runtime's scan codes (KeyTable.h). Built from an xkb keymap, or from a
// fixed US table when no keymap can be compiled (no xkb data on the machine).
class KeyboardLayout
{
public:
    // The keymap of an xkb layout, such as "us" or "de" with variant "nodeadkeys". Null when xkb
    // cannot compile it (unknown name, no xkb data). The environment's XKB_DEFAULT_* do not apply.
    static std::shared_ptr<const KeyboardLayout> fromNames(const QString& layout,
                                                           const QString& variant = QString());
    // The system default keymap: the XKB_DEFAULT_* variables, else "us". Null when it cannot be compiled.
    static std::shared_ptr<const KeyboardLayout> systemDefault();
    // The active layout of the X server's core keyboard; null without a reachable X server.
    // An empty display name means $DISPLAY.
    static std::shared_ptr<const KeyboardLayout> fromXServer(const QString& display = QString());
    // The fixed US table.
    static std::shared_ptr<const KeyboardLayout> usStandIn();

    // Human-readable name of the layout ("English (US)"), for log lines.
    QString description() const { return m_description; }
    bool isStandIn() const { return m_standIn; }

    // Scan code of the key that types the character: the lowest key with it at level 1 or 2, else at
    // level 3 or 4 (with AltGr), in the group in use, else in the layout's other groups; else, in the
    // same order, a dead key of its spacing form (the German "^" key); 0 when no key does.
    int scanCodeForCharacter(char32_t character) const;
    // The printable character that the key types at level 1; empty for keys that type none.
    QString levelOneText(int scanCode) const;

    struct Key {
        int scanCode = 0;
        std::uint32_t level1 = 0; // keysyms, 0 when the level is empty
        std::uint32_t level2 = 0;
        std::uint32_t level3 = 0;
        std::uint32_t level4 = 0;
    };
    // Keys in ascending hardware order (the order in which character lookups prefer them), of the group
    // in use.
    const QVector<Key>& keys() const { return m_keys; }

    // otherGroupKeys: the keys of the layout's other groups (us,ru: the Russian keys while the US group
    // is in use), group by group.
    KeyboardLayout(QVector<Key> keys, QString description, bool standIn, QVector<Key> otherGroupKeys = {});

private:
    QVector<Key> m_keys;
    QVector<Key> m_otherGroupKeys;
    QString m_description;
    bool m_standIn = false;
};

// The layout the runtime types with: the X server's when there is one, else the system default,
// else the US table. Determined on first use and kept for the process.
std::shared_ptr<const KeyboardLayout> currentKeyboardLayout();
// Replaces the current layout (after a layout change, and in tests); null determines it again.
void setCurrentKeyboardLayout(std::shared_ptr<const KeyboardLayout> layout);

// The scan code of the key that types the character in the current layout; 0 when none does.
int scanCodeForCharacter(char32_t character);
// The name of the key with this scan code: an English name for keys that type no character,
// else its level-1 character in the current layout, upper-cased; empty when the key is unknown.
QString keyNameText(unsigned scanCode);

// Dead keys are composed with the compose table of the locale's encoding, which xkb cannot read for an
// 8-bit one (de_DE.ISO-8859-1): a dead key and "e" then type a bare "e". Under such a locale, unless the
// user chose a compose file (XCOMPOSEFILE, ~/.XCompose), this chooses the UTF-8 table of the locale's
// language, else the generic one, whose characters are the same. Called once, before the application
// object is made, after the C library's locale is set.
void chooseComposeTable();

} // namespace platform
