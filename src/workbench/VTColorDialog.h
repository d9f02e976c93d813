#pragma once

#include <QColorDialog>

// The colour dialog of the editor's colour commands: Qt's own dialog with the alpha channel shown.
class VTColorDialog : public QColorDialog
{
    Q_OBJECT

public:
    VTColorDialog(const QColor& initial, QWidget* parent, const QString& title);

    // Answers Rejected at once where nobody can answer.
    int exec() override;
};
