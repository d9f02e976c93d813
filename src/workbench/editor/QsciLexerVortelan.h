#pragma once

#include <Qsci/qscilexercustom.h>

// The script language's lexer as the editor component sees it: it owns the look of every style
// number (LexerStyle.h) and hands each styling request on as needUpdate, to the script model, whose
// parser colours the text and reads the outline in the same pass.
class QsciLexerVortelan : public QsciLexerCustom
{
    Q_OBJECT

public:
    explicit QsciLexerVortelan(QObject* parent = nullptr);
    ~QsciLexerVortelan() override;

    // Keys the stored style settings ("…/Scintilla/Vortelan/style…").
    const char* language() const override;
    // Null: the component then treats this as a container lexer and asks us to style. A name it
    // does not know would select its null lexer instead, which never asks.
    const char* lexer() const override;
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    bool defaultEolFill(int style) const override;
    QFont defaultFont(int style) const override;
    QColor defaultPaper(int style) const override;
    void setEditor(QsciScintilla* editor) override;
    // Six bits; the component no longer reads this, so styles are masked with 63 where we write them.
    int styleBitsNeeded() const override;
    // Hands on the range from where the styled text ends (not from the start of its line) to end.
    void styleText(int start, int end) override;

public slots:
    // Every mapped style keeps its record's weight and slant, whatever font is given.
    void setFont(const QFont& font, int style = -1) override;

signals:
    // A range the component wants styled: start, end, length change (0 from a styling request).
    void needUpdate(int start, int end, int delta);
};
