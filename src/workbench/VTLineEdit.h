#pragma once

#include <QLineEdit>

class QToolButton;

// A line edit with a clear button inside its right edge, shown while there is text. Clearing with
// the button counts as a user edit: textEdited("") follows, so listeners of edits learn of it.
class VTLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit VTLineEdit(QWidget* parent = nullptr);

    // Owners give it their own tool tip.
    QToolButton* clearButton() const { return m_clearButton; }

public slots:
    void updateUI(const QString& text);
    void clearWorkaround();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_clearButton;
};
