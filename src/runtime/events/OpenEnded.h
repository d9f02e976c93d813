#pragma once

#include "runtime/display/VTButton.h"
#include "runtime/events/Question.h"
#include "runtime/model/KeywordTables.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegExp>
#include <QString>

namespace vortelan {

class OpenEnded;

// The typing box of an open-ended question: a one-line or a multi-line box in the run window's
// controls layer, whose keys pass the question's typing filter (its first mask).
class OpenEndedEdit : public QObject
{
public:
    static constexpr int controlId = 5000;

    explicit OpenEndedEdit(OpenEnded* question);
    ~OpenEndedEdit() override;

    // rect in content coordinates; font null: the window's own.
    bool create(bool multiline, const Rect& rect, VTFont* font, const QRegExp& filter, const QString& initialText);
    virtual bool isCreated() const { return !m_box.isNull(); }
    QString text() const;
    // At most limit characters; 0 for no limit.
    void setCharLimit(int limit);
    void setFocus();
    QWidget* widget() const { return m_box.data(); }
    bool isMultiline() const { return m_multiline; }
    const Rect& rect() const { return m_rect; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OpenEnded* m_question;
    QRegExp m_filter;
    Rect m_rect;
    bool m_multiline = false;
    int m_charLimit = 0;
    QPointer<QWidget> m_box;
};

// The submit button under the box; its click sends the text as typed.
class OpenEndedButton : public VTButton
{
public:
    static constexpr int buttonId = 6000;
    explicit OpenEndedButton(OpenEnded* question);

    OpenEnded* question;
};

// A question answered by typing: a box and a submit button under it. The answer is sent with Return
// (Ctrl+Return in a multi-line box) or the button, then checked against /required, /mask, /range
// and the valid responses; the times of the first and last change of the text are kept.
class OpenEnded : public Question
{
public:
    // The text whose width, divided by its 82 characters, gives the average character width.
    static const QString sampleText;

    OpenEnded(const QString& name, const QString& label, int type = ElementType::openended);
    ~OpenEnded() override;

    bool layoutControls() override;
    bool hideControls() override;
    bool showControls() override;
    // The box's text becomes the answer and goes to the run thread; trimLineEnd removes one trailing
    // line break. Nothing without a box.
    void submitAnswer(bool trimLineEnd);
    // The answer as typed, as the button sends it.
    void submitAsTyped();
    virtual void onTextChanged();

    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    bool prepare() override;
    bool isValidResponse(const ResponseRecord& record) override;
    bool handleWindowMessage(platform::QueuedMessage& message) override;
    int typedCharLimit() override { return charLimit; }
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;

    bool isMultilineBox() const { return multiline || numLines > 1; }

    std::int32_t lineLength = 20;
    std::int32_t numLines = 1;
    std::int32_t charLimit = 20;
    // Owned; null: the window's own font.
    VTFont* responseFont = nullptr;
    QString buttonLabel = QStringLiteral("Continue");
    OpenEndedEdit* editBox = nullptr;
    Rect editRect;
    Rect buttonRect;
    // Guarded: a run window that goes while the question shows deletes the button with its controls.
    QPointer<OpenEndedButton> submitButton;
    bool multiline = false;
    Expression* heightExpression = nullptr;
    Expression* widthExpression = nullptr;
    Expression* maxValue = nullptr;
    Expression* minValue = nullptr;
    QList<QRegExp> masks;
    QString answer;
    bool required = false;
    bool validResponsesGiven = false;
    std::int64_t firstCharLatency = 0;
    std::int64_t lastCharLatency = 0;
    Expression* defaultResponse = nullptr;

private:
    void deleteControls();

    // When the box was shown, and whether Return went down since: the release of the Return that
    // ended the question before (Ctrl+Return in a box of several lines) is no answer to this one.
    std::int64_t m_shownAt = 0;
    bool m_returnDown = false;
};

} // namespace vortelan
