/*
 * Walks a clamped byte range one decoded character at a time and collects one style byte per
 * position in its own buffer. Each advance() shifts a window of previous, current and next
 * character; switchTo() fills the run behind the position. The document gets the styles only in
 * flush(), so a pass must end with it, and the text must not change before then.
 */
#include "workbench/editor/StyleCursor.h"

#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/StyleDocument.h"

#include <algorithm>

uint decodeUtf8At(const char* bytes, int length, int pos, int* width)
{
    if (pos < 0 || pos >= length) {
        *width = 0;
        return 0;
    }
    const auto byte = [bytes](int i) { return uint(quint8(bytes[i])); };
    const uint lead = byte(pos);
    *width = 1;
    if (lead < 0x80)
        return lead;
    int count = 0;
    uint cp = 0;
    uint minimum = 0;
    // Continuation bytes, C0, C1 and anything above F4 cannot start a sequence and give U+FFFD;
    // minimum rejects overlong longer forms. E2 82 AC builds 0x2, 0x82, then 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (pos + count >= length)
        return 0xFFFD;
    for (int i = 1; i <= count; ++i) {
        const uint b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    *width = count + 1;
    return cp;
}

StyleCursor::StyleCursor(StyleDocument& document, int start, int end, int initialState)
    : m_document(document), m_bytes(document.bytes()), m_length(document.length()),
      m_start(std::clamp(start, 0, m_length)), m_end(std::clamp(end, m_start, m_length)), m_pos(m_start),
      m_state(initialState & ScriptStyle::mask), m_runStart(m_start), m_styles(m_end - m_start, '\0')
{
    if (m_pos > 0)
        m_chPrev = charAt(previousPosition(m_pos));
    load();
}

uint StyleCursor::charAt(int pos) const
{
    int width = 0;
    return decodeUtf8At(m_bytes, m_length, pos, &width);
}

int StyleCursor::nextPosition(int pos) const
{
    int width = 0;
    decodeUtf8At(m_bytes, m_length, pos, &width);
    return pos + std::max(width, 1);
}

int StyleCursor::previousPosition(int pos) const
{
    if (pos <= 0)
        return 0;
    // Back over continuation bytes to a lead byte whose sequence reaches exactly to pos.
    for (int back = 1; back <= 4 && pos - back >= 0; ++back) {
        const int candidate = pos - back;
        if ((quint8(m_bytes[candidate]) & 0xC0) != 0x80 || back == 4) {
            int width = 0;
            decodeUtf8At(m_bytes, m_length, candidate, &width);
            // If the sequence does not end exactly at pos, the byte before pos counts as a
            // character of its own, as malformed bytes do going forward.
            return candidate + width == pos ? candidate : pos - 1;
        }
    }
    return pos - 1;
}

void StyleCursor::load()
{
    if (m_pos >= m_end) {
        m_ch = m_chNext = ' ';
        m_nextPos = m_end;
        return;
    }
    int width = 0;
    m_ch = decodeUtf8At(m_bytes, m_length, m_pos, &width);
    // A character straddling the end of the range is cut there, which keeps m_pos within the style
    // buffer. The look-ahead below still reads the document beyond the range.
    m_nextPos = std::min(m_pos + std::max(width, 1), m_end);
    m_chNext = charAt(m_nextPos);
}

void StyleCursor::advance()
{
    if (m_pos >= m_end)
        return;
    m_chPrev = m_ch;
    m_visited += m_nextPos - m_pos;
    m_pos = m_nextPos;
    load();
    if (m_pos >= m_end)
        m_chPrev = ' ';
}

void StyleCursor::advanceTo(int pos)
{
    while (m_pos < pos && m_pos < m_end)
        advance();
}

void StyleCursor::switchTo(int s)
{
    // The run takes the state held now, so an earlier changeTo() restyles all of it. An empty run
    // writes nothing.
    if (m_pos > m_runStart) {
        std::fill(m_styles.begin() + (m_runStart - m_start), m_styles.begin() + (m_pos - m_start),
                  char(m_state & ScriptStyle::mask));
    }
    m_runStart = m_pos;
    m_state = s;
}

uint StyleCursor::peek(int n) const
{
    int pos = m_pos;
    for (int i = 0; i < n && pos < m_length; ++i)
        pos = nextPosition(pos);
    return charAt(pos);
}

void StyleCursor::flush()
{
    // Text not yet walked joins the last run, but is not counted in m_visited.
    m_pos = m_end;
    switchTo(m_state);
    if (!m_styles.isEmpty())
        m_document.setStyles(m_start, m_styles);
}
