#pragma once

#include <QByteArray>

class StyleDocument;

// Walks a range of a document character by character and writes its styles: the state is the
// style being written, and a run of characters takes the state's style when it is closed. Characters
// are decoded UTF-8 code points (a byte that starts no valid sequence counts as one U+FFFD);
// positions stay byte offsets. All styles of a pass go to the document in one write at flush.
class StyleCursor
{
public:
    StyleCursor(StyleDocument& document, int start, int end, int initialState);

    int position() const { return m_pos; }
    int end() const { return m_end; }
    int state() const { return m_state; }
    bool more() const { return m_pos < m_end; }
    // At or after the end of the range the three read as blanks.
    uint current() const { return m_ch; }
    uint previous() const { return m_chPrev; }
    uint next() const { return m_chNext; }

    // One character on; nothing at the end of the range.
    void advance();
    // On until the byte position (never past the end of the range).
    void advanceTo(int pos);
    // Closes the pending run in the current state's style; the state becomes s from here on.
    void switchTo(int s);
    // The state becomes s; the pending run will take whatever style is current when it closes.
    void changeTo(int s) { m_state = s; }
    // The character n characters after the current one, read from the document (0 past its end).
    uint peek(int n) const;
    // Closes the last run up to the end of the range and writes every style of the pass.
    void flush();

    // The document's character at a byte position (0 outside the text), and where the next one
    // begins; for look-ahead.
    uint charAt(int pos) const;
    int nextPosition(int pos) const;
    // The start of the character before the one at pos.
    int previousPosition(int pos) const;
    const char* bytes() const { return m_bytes; }
    int documentLength() const { return m_length; }

    // Bytes walked over so far.
    qint64 bytesVisited() const { return m_visited; }

private:
    void load();

    StyleDocument& m_document;
    const char* m_bytes;
    int m_length;
    int m_start;
    int m_end;
    int m_pos;
    int m_nextPos = 0;
    int m_state;
    int m_runStart;
    uint m_ch = ' ';
    uint m_chPrev = ' ';
    uint m_chNext = ' ';
    QByteArray m_styles;
    qint64 m_visited = 0;
};

// Decodes the UTF-8 sequence at pos of bytes[0, length): the code point, and its width in bytes.
// A byte that starts no valid sequence gives U+FFFD and a width of 1; pos at or past length gives 0.
uint decodeUtf8At(const char* bytes, int length, int pos, int* width);
