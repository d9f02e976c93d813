#include "workbench/CodePageDialog.h"

#include "platform/ui/MessageBox.h"
#include "workbench/WidgetHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

CodePageDialog::CodePageDialog(const QList<vortelan::CodePageInfo>& encodings, QWidget* parent)
    : QDialog(parent, fixedDialogFlags()), m_encodings(encodings)
{
    setObjectName(QStringLiteral("CodePageDialog"));
    resize(337, 118);
    setWindowTitle(tr("Select a Language"));

    auto* layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    label = new QLabel(tr("Select the language for this document:"), this);
    label->setObjectName(QStringLiteral("label"));
    // The text names the file, and an encoding's name lists its aliases: either made the dialog as wide
    // as the text, wider than the screen, its buttons past the edge.
    label->setWordWrap(true);
    layout->addWidget(label, 0, 0);
    codepageComboBox = new QComboBox(this);
    codepageComboBox->setObjectName(QStringLiteral("codepageComboBox"));
    codepageComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    codepageComboBox->setMinimumContentsLength(32);
    layout->addWidget(codepageComboBox, 1, 0);
    label->setBuddy(codepageComboBox);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox, 3, 0);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    for (const vortelan::CodePageInfo& encoding : m_encodings)
        codepageComboBox->addItem(encoding.displayName());
    resize(sizeHint());
}

bool CodePageDialog::choose(vortelan::CodePageInfo& chosen)
{
    if (exec() != QDialog::Accepted)
        return false;
    const int index = codepageComboBox->currentIndex();
    if (index < 0 || index >= m_encodings.size())
        return false;
    chosen = m_encodings[index];
    return true;
}

void CodePageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The caller's text, set after the dialog took its size, may wrap onto more lines than that size
    // holds: the dialog grows to show it whole.
    if (const int needed = heightForWidth(width()); needed > height())
        resize(width(), needed);
    // A word longer than the screen is wide (a long file name) cannot wrap: the text gives way, and
    // its tip shows it whole, so that the list and the buttons stay on the screen.
    const QSize room = roomOnScreen(this);
    if (room.isValid() && minimumSizeHint().width() > room.width()) {
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
        label->setToolTip(label->text());
        resize(sizeHint().boundedTo(room));
    }
    placeWithinScreen(this);
}

int CodePageDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), label->text()))
        return QDialog::Rejected;
    return QDialog::exec();
}
