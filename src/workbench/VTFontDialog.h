#pragma once

#include <QColor>
#include <QFontDialog>

class QComboBox;
class QLineEdit;

// The font dialog of the editor's insert-font command. It is Qt's own dialog (a native one has no
// sample field to find) and remembers the screen it was closed on, which the font text is measured
// against.
class VTFontDialog : public QFontDialog
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)

public:
    explicit VTFontDialog(QWidget* parent = nullptr);

    QColor fontColor() const;
    void setFontColor(const QColor& color);

    // The sample text field of the dialog; null when none was found.
    QLineEdit* sample() const { return m_sample; }

    // Answers Rejected at once where nobody can answer.
    int exec() override;

    // The number of the screen that showed the dialog when it was closed; -1 until a close event
    // (accepting or rejecting with the buttons sends none).
    qint32 screenNumber = -1;

public slots:
    void updateSampleColor();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Never made by the dialog itself; colours are carried under Qt::UserRole + 1.
    QComboBox* m_colorSelector = nullptr;
    QLineEdit* m_sample = nullptr;
};
