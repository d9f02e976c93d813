#pragma once

#include "runtime/model/PropertyBag.h"

#include <QWidget>
#include <QObject>
#include <QPointer>
#include <QRegExp>
#include <QString>

namespace vortelan {

class Expression;
class IValidatable;
class VTFontBase;

namespace survey {

class SurveyItem;

// The typing box of a text box item: a single-line QLineEdit that scrolls its text sideways, or a
// QPlainTextEdit that wraps and keeps Return and the arrows while Tab still moves the focus. Every
// keystroke is filtered against the item's first mask and the character limit; leaving the box has
// the item check its answer.
class TextboxControl : public QObject
{
public:
    TextboxControl(IValidatable* owner, SurveyItem* item);
    ~TextboxControl() override;

    TextboxControl(const TextboxControl&) = delete;
    TextboxControl& operator=(const TextboxControl&) = delete;

    // Makes the box at rect (canvas pixels) or moves the one made before; the limit is read from
    // maxChars each time (null, 0 or less: none).
    virtual bool create(bool multiline, const Rect& rect, VTFontBase* font, const QRegExp& mask, Expression* maxChars);
    virtual bool hide();
    virtual bool exists() const;
    // Programmatic text is not filtered.
    virtual void setText(const QString& text);
    // out is left alone when the box is missing or empty.
    virtual void getText(QString& out) const;
    virtual void enable(bool on);
    virtual Rect rect() const { return m_rect; }
    void setFocus();

    QWidget* widget() const { return m_box.data(); }
    bool isMultiline() const { return m_multiline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Rect m_rect;
    QRegExp m_mask;
    IValidatable* m_owner;
    SurveyItem* m_item;
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
    bool m_multiline = false;
    int m_charLimit = 0;
    QPointer<QWidget> m_box;
};

} // namespace survey
} // namespace vortelan
