#pragma once

#include "workbench/editor/VTSciAutoComplete.h"

#include <QColor>
#include <QFont>

namespace vortelan::catalog {
struct AttributeDescriptor;
struct ElementDescriptor;
struct FunctionDescriptor;
struct PropertyDescriptor;
} // namespace vortelan::catalog

// The completion entries of the script editor: what each kind shows, and above all what text it
// inserts and where it leaves the caret. Element, attribute, property and function entries wrap a
// record of the language catalog and read their texts from it; their labels are the keywords of the
// script language.
//
// Every apply replaces the range from the list's start (or, from the Insert menu, the anchor) to the
// caret, unless its rules widen or move it, and measures text in document positions.

// The text "keyword = " with the value template the attribute's forms ask for, and where the caret
// goes in it (counted from its start).
QString attributeTemplate(const vortelan::catalog::AttributeDescriptor* attribute, int& caretOffset);
// The attribute block of a newly inserted element: one "/ " line for each setting it is written with, the
// placeholder values chosen so that the element validates as inserted. The first placeholder lies from
// selectionStart to selectionEnd (counted from the block's start; equal when it is an empty value).
QString elementSkeleton(const vortelan::catalog::ElementDescriptor* element, int& selectionStart, int& selectionEnd);
// How an attribute setting is inserted at start: the text to put before and after it, the range it
// replaces (start may move) and the caret's position before the template. False where no attribute
// can go.
bool attributeInsertionContext(const QsciScintilla* editor, QString& prefix, QString& suffix, int& start, int& end,
                               int& caret, bool* moved);
// The trimmed text is "true", in any case.
bool isTrueText(const QString& text);

class VTAutoCompleteElement : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTAutoCompleteElement(const vortelan::catalog::ElementDescriptor* element, QObject* parent,
                          bool isTemporary = false);

    QString text() const override;
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    Qt::TextFormat descriptionFormat() const override { return Qt::AutoText; }
    // A complete element outside elements, the end tag inside an unclosed one, else the type's name.
    bool apply(QsciScintilla* editor, bool fromList) override;

    const vortelan::catalog::ElementDescriptor* element() const { return m_element; }

private:
    const vortelan::catalog::ElementDescriptor* m_element;
};

class VTAutoCompleteAttribute : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTAutoCompleteAttribute(const vortelan::catalog::AttributeDescriptor* attribute, QObject* parent);

    QString text() const override;
    // The help text, then one line " / keyword = pattern" for every form of the syntax.
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    Qt::TextFormat descriptionFormat() const override { return Qt::AutoText; }
    bool apply(QsciScintilla* editor, bool fromList) override;
    // Not into a response list (properties and texts): every element of the script and every built-in
    // object would be offered there, and a Return meant to go on would put the first of them into it.
    bool opensNextList() const override;

    const vortelan::catalog::AttributeDescriptor* attribute() const { return m_attribute; }

private:
    const vortelan::catalog::AttributeDescriptor* m_attribute;
};

class VTAutoCompleteProperty : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTAutoCompleteProperty(const vortelan::catalog::PropertyDescriptor* property, QObject* parent);

    QString text() const override;
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    Qt::TextFormat descriptionFormat() const override { return Qt::AutoText; }

private:
    const vortelan::catalog::PropertyDescriptor* m_property;
};

class VTAutoCompleteFunction : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTAutoCompleteFunction(const vortelan::catalog::FunctionDescriptor* function, QObject* parent);

    QString text() const override;
    // The help text, then one line " name(arguments)" for every alternative list of arguments.
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    Qt::TextFormat descriptionFormat() const override { return Qt::AutoText; }
    // The call with its one list of arguments selected, or empty parentheses where there are several.
    bool apply(QsciScintilla* editor, bool fromList) override;

private:
    const vortelan::catalog::FunctionDescriptor* m_function;
};

// "if" and "else if": the word, a blank and parentheses, the caret between them.
class VTAutoCompleteConditional : public VTSciAutoCompleteEntry
{
    Q_OBJECT

public:
    VTAutoCompleteConditional(const QString& text, const QString& description, const QString& helpTopic,
                              QObject* parent);

    bool apply(QsciScintilla* editor, bool fromList) override;
};

// A keyword written as a call, such as noreplace(): the caret goes between the parentheses.
class VTAutoCompleteParamType : public VTSciAutoCompleteEntry
{
    Q_OBJECT

public:
    VTAutoCompleteParamType(const QString& word, const QIcon& icon, QObject* parent);

    bool apply(QsciScintilla* editor, bool fromList) override;
};

// A named colour, with a swatch of it; it replaces the whole colour value at the caret.
class VTAutoCompleteColor : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    VTAutoCompleteColor(const char* colorName, QObject* parent);

    QString text() const override;
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    bool apply(QsciScintilla* editor, bool fromList) override;

private:
    const char* m_name;
    QIcon m_icon;
};

// Asks for a colour. As a value it starts from the colour at the caret and replaces it; as a whole
// attribute it inserts a color setting.
class VTAutoCompleteColorDialog : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    explicit VTAutoCompleteColorDialog(QObject* parent);

    QString text() const override;
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    // False when the dialog is cancelled: nothing changes then.
    bool apply(QsciScintilla* editor, bool fromList) override;

    bool insertAttribute = false;
};

// Asks for a font. It starts from the fontstyle value at the caret; as a value it replaces that
// value's inside, as a whole attribute it inserts a fontstyle setting.
class VTAutoCompleteFontDialog : public VTSciAutoCompleteBase
{
    Q_OBJECT

public:
    explicit VTAutoCompleteFontDialog(QObject* parent);

    QString text() const override;
    QString description() const override;
    QString helpTopic() const override;
    QVariant icon() const override;
    // False when the dialog is cancelled: nothing changes then.
    bool apply(QsciScintilla* editor, bool fromList) override;

    // The font of the fontstyle value at the caret, when the attribute there takes one and its value
    // names a family with a readable size; valueStart and valueEnd then enclose the text between its
    // parentheses (both -1 when no value was found).
    static bool fontAtCaret(const QsciScintilla* editor, QFont& font, int& valueStart, int& valueEnd);

    bool insertAttribute = false;
};
