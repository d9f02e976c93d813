#pragma once

#include <QByteArray>
#include <QVector>

class QsciScintillaBase;

// The text a styling pass reads and the styles and fold levels it writes: the editor's document,
// or a document in memory (the parser needs no widget). Positions are UTF-8 byte offsets.
class StyleDocument
{
public:
    virtual ~StyleDocument() = default;
    virtual int length() const = 0;
    // The whole text, length() bytes; valid until the text changes (a pass never changes it).
    virtual const char* bytes() const = 0;
    virtual int styleAt(int pos) const = 0;
    // The styles of [start, end), one byte each.
    virtual QByteArray styles(int start, int end) const = 0;
    // Writes styles from start on, in one go.
    virtual void setStyles(int start, const QByteArray& styles) = 0;
    // Where the styled part of the text ends.
    virtual int endStyled() const = 0;
    virtual int lineFromPosition(int pos) const = 0;
    virtual int lineCount() const = 0;
    virtual int foldLevel(int line) const = 0;
    virtual void setFoldLevel(int line, int level) = 0;
};

// The document of an editor, through the component's messages.
class EditorStyleDocument : public StyleDocument
{
public:
    explicit EditorStyleDocument(QsciScintillaBase* editor) : m_editor(editor) {}
    int length() const override;
    const char* bytes() const override;
    int styleAt(int pos) const override;
    QByteArray styles(int start, int end) const override;
    void setStyles(int start, const QByteArray& styles) override;
    int endStyled() const override;
    int lineFromPosition(int pos) const override;
    int lineCount() const override;
    int foldLevel(int line) const override;
    void setFoldLevel(int line, int level) override;

private:
    QsciScintillaBase* m_editor;
};

// A text in memory with styles, fold levels (all at the base level to begin with) and an end of
// styling that follows what was written.
class MemoryStyleDocument : public StyleDocument
{
public:
    explicit MemoryStyleDocument(const QByteArray& text = QByteArray());
    void setText(const QByteArray& text);
    int length() const override { return m_text.size(); }
    const char* bytes() const override { return m_text.constData(); }
    int styleAt(int pos) const override;
    QByteArray styles(int start, int end) const override;
    void setStyles(int start, const QByteArray& styles) override;
    int endStyled() const override { return m_endStyled; }
    int lineFromPosition(int pos) const override;
    int lineCount() const override { return m_lineStarts.size(); }
    int foldLevel(int line) const override;
    void setFoldLevel(int line, int level) override;

private:
    QByteArray m_text;
    QByteArray m_styles;
    QVector<int> m_lineStarts;
    QVector<int> m_foldLevels;
    int m_endStyled = 0;
};
