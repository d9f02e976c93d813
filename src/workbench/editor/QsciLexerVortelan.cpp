#include "workbench/editor/QsciLexerVortelan.h"

#include "workbench/editor/LexerStyle.h"

#include <QCoreApplication>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

QsciLexerVortelan::QsciLexerVortelan(QObject* parent)
    : QsciLexerCustom(parent)
{
}

QsciLexerVortelan::~QsciLexerVortelan() = default;

const char* QsciLexerVortelan::language() const
{
    return "Vortelan";
}

const char* QsciLexerVortelan::lexer() const
{
    return nullptr;
}

QString QsciLexerVortelan::description(int style) const
{
    const LexerStyle* record = lexerStyleOf(style);
    // An empty description tells the component that the lexer does not use the style.
    return record ? QCoreApplication::translate("QsciLexerVortelan", record->name) : QString();
}

QColor QsciLexerVortelan::defaultColor(int style) const
{
    const LexerStyle* record = lexerStyleOf(style);
    return record ? record->foreground : QsciLexerCustom::defaultColor(style);
}

bool QsciLexerVortelan::defaultEolFill(int style) const
{
    const LexerStyle* record = lexerStyleOf(style);
    return record && record->eolFill;
}

QFont QsciLexerVortelan::defaultFont(int style) const
{
    const LexerStyle* record = lexerStyleOf(style);
    return record ? lexerStyleFont(record->id) : QsciLexerCustom::defaultFont(style);
}

QColor QsciLexerVortelan::defaultPaper(int style) const
{
    const LexerStyle* record = lexerStyleOf(style);
    return record ? record->background : QsciLexerCustom::defaultPaper(style);
}

void QsciLexerVortelan::setEditor(QsciScintilla* editor)
{
    QsciLexerCustom::setEditor(editor);
}

int QsciLexerVortelan::styleBitsNeeded() const
{
    return 6;
}

void QsciLexerVortelan::styleText(int start, int end)
{
    if (!editor())
        return;
    // The component asks from the start of the line where its styled text ends. The text before that
    // end is styled already, and the model goes back to the start tag before it by itself: asking
    // from the line start would read a long line again from its start at every keystroke.
    const int styled = int(editor()->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    emit needUpdate(std::max(start, std::min(styled, end)), end, 0);
}

void QsciLexerVortelan::setFont(const QFont& font, int style)
{
    if (style < 0) {
        for (int mapped : mappedLexerStyles())
            QsciLexerCustom::setFont(adjustedToRecord(font, *lexerStyleOf(mapped)), mapped);
        return;
    }
    const LexerStyle* record = lexerStyleOf(style);
    QsciLexerCustom::setFont(record ? adjustedToRecord(font, *record) : font, style);
}
