/*
 * Backs the styling pass with two kinds of document. The editor one keeps no copy: each call
 * becomes a Scintilla message, so its answers follow the live widget. The in-memory one derives
 * line starts from the text in setText(), which also resets styles, fold levels and the end of
 * styling, and it clips or ignores positions and lines outside the text.
 */
#include "workbench/editor/StyleDocument.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

namespace {
// The component's base fold level: a line outside every fold.
constexpr int baseFoldLevel = 0x400;
}

int EditorStyleDocument::length() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

const char* EditorStyleDocument::bytes() const
{
    // Scintilla makes its text contiguous for this request, and the pointer is into its own
    // buffer, so the caller must not free it.
    return static_cast<const char*>(m_editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
}

int EditorStyleDocument::styleAt(int pos) const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
}

QByteArray EditorStyleDocument::styles(int start, int end) const
{
    start = std::max(0, start);
    end = std::min(end, length());
    if (end <= start)
        return QByteArray();
    // The component hands out text and style interleaved, two bytes a position and two zeros after.
    QByteArray pairs(2 * (end - start) + 2, '\0');
    // The long casts pick the overload that takes a range and a buffer. For three characters the
    // buffer holds 8 bytes, with the styles at 1, 3 and 5.
    m_editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEDTEXT, long(start), long(end), pairs.data());
    QByteArray out(end - start, '\0');
    for (int i = 0; i < out.size(); ++i)
        out[i] = pairs[2 * i + 1];
    return out;
}

void EditorStyleDocument::setStyles(int start, const QByteArray& styles)
{
    // This sets the position the next message writes from, so the two must stay together and in
    // this order.
    m_editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, start);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, uintptr_t(styles.size()), styles.constData());
}

int EditorStyleDocument::endStyled() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
}

int EditorStyleDocument::lineFromPosition(int pos) const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
}

int EditorStyleDocument::lineCount() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
}

int EditorStyleDocument::foldLevel(int line) const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line));
}

void EditorStyleDocument::setFoldLevel(int line, int level)
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, (unsigned long)line, long(level));
}

MemoryStyleDocument::MemoryStyleDocument(const QByteArray& text)
{
    setText(text);
}

void MemoryStyleDocument::setText(const QByteArray& text)
{
    m_text = text;
    m_styles = QByteArray(text.size(), '\0');
    m_lineStarts = {0};
    // A "\r" before "\n" is skipped so that the pair ends one line: "a\r\nb" gives the starts 0
    // and 3. A final line break opens an empty last line.
    for (int i = 0; i < text.size(); ++i) {
        // "\r\n", "\r" and "\n" each end a line.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            m_lineStarts << i + 1;
    }
    m_foldLevels = QVector<int>(m_lineStarts.size(), baseFoldLevel);
    m_endStyled = 0;
}

int MemoryStyleDocument::styleAt(int pos) const
{
    return pos >= 0 && pos < m_styles.size() ? quint8(m_styles[pos]) : 0;
}

QByteArray MemoryStyleDocument::styles(int start, int end) const
{
    start = std::max(0, start);
    end = std::min(end, int(m_styles.size()));
    return end > start ? m_styles.mid(start, end - start) : QByteArray();
}

void MemoryStyleDocument::setStyles(int start, const QByteArray& styles)
{
    const int end = std::min(int(m_styles.size()), start + int(styles.size()));
    for (int i = std::max(0, start); i < end; ++i)
        m_styles[i] = styles[i - start];
    // The end of styling follows the latest write, so restyling an earlier range moves it back.
    m_endStyled = std::max(start, end);
}

int MemoryStyleDocument::lineFromPosition(int pos) const
{
    const auto it = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), pos);
    return std::max(0, int(it - m_lineStarts.cbegin()) - 1);
}

int MemoryStyleDocument::foldLevel(int line) const
{
    // A line outside the text reads as unfolded, so asking for the line before the first is
    // harmless.
    return line >= 0 && line < m_foldLevels.size() ? m_foldLevels[line] : baseFoldLevel;
}

void MemoryStyleDocument::setFoldLevel(int line, int level)
{
    if (line >= 0 && line < m_foldLevels.size())
        m_foldLevels[line] = level;
}
