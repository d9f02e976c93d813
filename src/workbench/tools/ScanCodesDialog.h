#pragma once

#include <QDialog>

class QLabel;

// Tells the researcher which number scripts use for a key: each key press shows the key's scan code
// and its name.
class ScanCodesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ScanCodesDialog(QWidget* parent = nullptr);

    int exec() override;

    QLabel* scanCodeLabel() const { return m_scanCodeLabel; }
    QLabel* keyNameLabel() const { return m_keyNameLabel; }

protected:
    // Every key, Escape and Enter too, is shown; none closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_scanCodeLabel = nullptr;
    QLabel* m_keyNameLabel = nullptr;
};
