#pragma once

#include "runtime/display/VTButton.h"
#include "runtime/events/Question.h"
#include "runtime/model/KeywordTables.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QKeyEvent;

namespace vortelan {

class ColorValue;
class Likert;

// One point of a rating scale. The buttons of a scale form a ring (the last one's next is the
// first), along which the keyboard moves the selection.
class LikertButton : public VTButton
{
public:
    explicit LikertButton(Likert* likert);

    // Posts the point number (control id - 4000) to the run thread; nothing without a window.
    void click();

    Likert* likert = nullptr;
    LikertButton* next = nullptr;
    LikertButton* previous = nullptr;

protected:
    // Keys are the scale's (Likert::handleWindowMessage), not the button's own.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// A rating-scale question: a row of numbered buttons under their anchor labels, one per point.
// The response is the button value of the point clicked or picked with the keys.
class Likert : public Question
{
public:
    // Control id of the first point's button; WM_LIKERT_BUTTON carries id - 4000.
    static constexpr int firstButtonId = 4001;
    static constexpr int maxPoints = 256;

    Likert(const QString& name, const QString& label, int type = ElementType::likert);
    ~Likert() override;

    // One /anchors entry: the label shown at scale point `point` (1-based; -1 when the entry had no
    // number). Reports a missing part, a point beyond the scale and a point labelled twice.
    virtual void setAnchor(const QString& text, int point);
    // One /buttonvalues entry: the value recorded for scale point `point`.
    virtual void setButtonValue(const QString& text, int point);
    // A new scale of n points (1 to 256; other counts are clamped so that no layout divides by 0):
    // fresh response sets accepting the points, the values numbered 1..n, anchors kept.
    void setNumPoints(int n);
    // Selects point (1-based) as the keyboard does; false when there is no such point.
    bool selectButton(int point);

    virtual ColorValue* secondaryColor() const { return m_secondaryColor; }
    virtual Rect scaleRect() const { return scaleLine; }
    virtual bool createButtons();

    bool layoutControls() override;
    bool hideControls() override;
    bool showControls() override;

    int scalePointCount() override { return numPoints; }
    // The button value of the point.
    QString controlResponseText(const ResponseRecord& record) override;
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    bool prepare() override;
    bool handleWindowMessage(platform::QueuedMessage& message) override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;

    // The value recorded for a point (1-based); empty outside the scale.
    QString buttonValue(int point) const;

    QPointer<LikertButton> selectedButton;
    QStringList anchors;
    Expression* anchorWidth = nullptr;
    std::int32_t columnWidth = 0;
    std::int32_t verticalMargin = 0;
    std::int32_t buttonWidth = 30;
    std::int32_t buttonHeight = 30;
    // Guarded: a run window that goes while the scale shows deletes the buttons with its controls.
    QList<QPointer<LikertButton>> buttons;
    QList<Rect> buttonRects;
    Rect scaleLine;
    Rect questionArea;
    QStringList buttonValues;
    std::int32_t numPoints = 5;

private:
    // Reports a point missing its number or beyond the scale.
    bool isPointOfScale(int point);
    void removeButtons();
    void registerPointProperties();
    // Moves the keyboard selection to target (which may be null), as the arrow keys do.
    void moveSelection(LikertButton* target);

    ColorValue* m_textColor = nullptr;
    ColorValue* m_primaryColor = nullptr;
    ColorValue* m_secondaryColor = nullptr;
    int m_registeredPoints = 0;
};

} // namespace vortelan
