/*
 * Builds the page in two panes, links and recent files on the left and a bundled HTML page on the
 * right, and sends each activated link on its way. Web links go through openPageLink(), the open
 * and create links become signals, and a recent entry triggers the action it was added with. Each
 * entry keeps its full path in its tool tip, from which the visible name is cut again when the
 * list's width changes. Adding or clearing entries or setting the height limit ends in
 * fitRecentFiles(), which works out the list's smallest height anew.
 */
#include "workbench/StartPageWidget.h"

#include "runtime/base/Path.h"
#include "runtime/base/Path_win.h"
#include "workbench/WidgetHelpers.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The style of the fixed links. showRecentName() spells out the same declarations itself, so a
// change here must be repeated there to keep both kinds of link alike.
const char* const linkStyle = "color:royalblue;text-decoration:none;";

QLabel* headingLabel(const QString& text, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(QStringLiteral("Arial"), 24);
    font.setBold(false);
    label->setFont(font);
    // The cap keeps a heading from growing when the pane has height to spare.
    label->setMaximumHeight(50);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(5);
    label->setIndent(0);
    return label;
}

QLabel* linkLabel(const QString& text, const QString& target, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(QFont(QStringLiteral("Arial"), 16));
    label->setMargin(5);
    label->setTextFormat(Qt::RichText);
    // The arguments are filled in together in one pass, so a percent sign followed by a digit in
    // the target is not taken for a placeholder. Target and text are escaped because both end up
    // inside markup.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                       .arg(target.toHtmlEscaped(), QLatin1String(linkStyle), text.toHtmlEscaped()));
    return label;
}

} // namespace

StartPageWidget::StartPageWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StartPageWidget"));
    setWindowTitle(tr("Vortelan 5 Start Page"));
    resize(800, 600);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Makes the widget paint its Window colour, which the palette below sets to white, instead of
    // letting its parent's background show.
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Arial"), 11));
    QPalette palette = this->palette();
    // Each group is set separately, so the page stays white when its window loses the focus or the
    // page is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::WindowText, disabled ? QColor(120, 120, 120) : QColor(Qt::black));
        palette.setColor(group, QPalette::ButtonText, disabled ? QColor(120, 120, 120) : QColor(0, 0, 127));
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, Qt::white);
        palette.setColor(group, QPalette::Link, QColor(85, 170, 255));
        palette.setColor(group, QPalette::AlternateBase, Qt::white);
    }
    setPalette(palette);

    mainLayout = new QHBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    // Created without a parent; adding it to mainLayout at the end of the constructor gives it its
    // owner.
    leftPaneLayout = new QVBoxLayout;
    leftPaneLayout->setObjectName(QStringLiteral("leftPaneLayout"));
    leftPaneLayout->setSpacing(0);
    leftPaneLayout->setContentsMargins(50, 50, 50, 0);
    startLabel = headingLabel(tr("Start"), this, QStringLiteral("startLabel"));
    downloadTestLabel = linkLabel(tr("Download Tests from Cobaltwerks"), siteUrl(QStringLiteral("download/library/")).toString(),
                                  this, QStringLiteral("downloadTestLabel"));
    // The target is only there to make the text a link: the signal connected below takes no
    // argument, so the string is dropped.
    openTestLabel = linkLabel(tr("Open a test..."), QStringLiteral("openTest"), this, QStringLiteral("openTestLabel"));
    newTestLabel = linkLabel(tr("Create a new test"), QStringLiteral("newTest"), this, QStringLiteral("newTestLabel"));
    recentLabel = headingLabel(tr("Recent Files"), this, QStringLiteral("recentLabel"));
    // The list scrolls rather than asking for the height of all its entries: that made the page,
    // and the main window with it, taller than a small screen, the status bar and the docks' bottom
    // below its edge. Where the window has the room, the list shows whole, as without the area.
    recentFilesArea = new QScrollArea(this);
    recentFilesArea->setObjectName(QStringLiteral("recentFilesArea"));
    recentFilesArea->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, and with the horizontal scroll bar off a name that is
    // too wide would be cut off. That is why showRecentName() shortens the names.
    recentFilesArea->setWidgetResizable(true);
    recentFilesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* recentFilesList = new QWidget(recentFilesArea);
    recentFilesList->setObjectName(QStringLiteral("recentFilesList"));
    auto* recentFilesListLayout = new QVBoxLayout(recentFilesList);
    recentFilesListLayout->setContentsMargins(0, 0, 0, 0);
    recentFilesListLayout->setSpacing(0);
    // The entries have a layout of their own, apart from the stretch that keeps them at the top.
    // So an index passed to addRecentFile() counts entries alone, and clearRecentFiles() can empty
    // this layout without losing the stretch.
    recentFilesLayout = new QVBoxLayout;
    recentFilesLayout->setObjectName(QStringLiteral("recentFilesLayout"));
    recentFilesLayout->setSpacing(0);
    recentFilesListLayout->addLayout(recentFilesLayout);
    recentFilesListLayout->addStretch(1);
    recentFilesArea->setWidget(recentFilesList);
    // The viewport is watched rather than the area, because the scroll bar's coming and going
    // changes the viewport's width while the area keeps its own.
    recentFilesArea->viewport()->installEventFilter(this);
    fitRecentFiles();
    leftPaneLayout->addWidget(startLabel);
    leftPaneLayout->addWidget(downloadTestLabel);
    leftPaneLayout->addWidget(openTestLabel);
    leftPaneLayout->addWidget(newTestLabel);
    leftPaneLayout->addSpacing(30);
    leftPaneLayout->addWidget(recentLabel);
    // As the one item with a stretch factor, the list receives the pane's spare height.
    leftPaneLayout->addWidget(recentFilesArea, 1);

    rightPaneLayout = new QVBoxLayout;
    rightPaneLayout->setObjectName(QStringLiteral("rightPaneLayout"));
    rightPaneLayout->setSpacing(0);
    rightPaneLayout->setContentsMargins(50, 50, 50, 0);
    startPageBrowser = new QTextBrowser(this);
    startPageBrowser->setObjectName(QStringLiteral("startPageBrowser"));
    startPageBrowser->setFrameShape(QFrame::NoFrame);
    // Links leave through the browser check below, never through the text browser's own navigation.
    startPageBrowser->setOpenLinks(false);
    startPageBrowser->setOpenExternalLinks(false);
    startPageBrowser->document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("aboutLogo.png")),
                                              QImage(QStringLiteral(":/images/aboutLogo.png")));
    startPageBrowser->setSource(QUrl(QStringLiteral("qrc:/html/startpage.htm")));
    rightPaneLayout->addWidget(startPageBrowser);

    mainLayout->addLayout(leftPaneLayout);
    mainLayout->addLayout(rightPaneLayout);

    connect(downloadTestLabel, &QLabel::linkActivated, this, [this](const QString& link) { openPageLink(QUrl(link)); });
    connect(startPageBrowser, &QTextBrowser::anchorClicked, this, &StartPageWidget::openPageLink);
    connect(openTestLabel, &QLabel::linkActivated, this, &StartPageWidget::openScript);
    connect(newTestLabel, &QLabel::linkActivated, this, &StartPageWidget::newScript);
}

QUrl StartPageWidget::siteUrl(const QString& path)
{
    // Keeps the scheme and host of the product's home address and replaces its path. The slash is
    // added here, so paths come without one: "download/library/" becomes "/download/library/".
    QUrl site(vortelan::productHomeUrl());
    site.setPath(QStringLiteral("/") + path);
    return site;
}

void StartPageWidget::openPageLink(const QUrl& url)
{
    // Mail links are absolute and no web pages, so they go to the desktop's mail handler before
    // the browser is considered.
    if (url.scheme() == QLatin1String("mailto")) {
        QDesktopServices::openUrl(url);
        return;
    }
    // The page's links are paths on the maker's site.
    const QUrl target = url.isRelative() ? siteUrl(url.path()) : url;
    vortelan::openInBrowser(target.toString());
}

void StartPageWidget::addRecentFile(QAction* action, const QString& path, int index)
{
    auto* label = new QLabel(recentFilesArea->widget());
    label->setTextFormat(Qt::RichText);
    label->setMargin(3);
    label->setAlignment(Qt::AlignLeft);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // More than a hint for the user: showRecentName() reads the path back from here, and the
    // margin too, so both must be set before it is called.
    label->setToolTip(path);
    showRecentName(label);
    // The label and the action are tied only by this connection; the link's text is ignored.
    connect(label, &QLabel::linkActivated, action, &QAction::trigger);
    recentFilesLayout->insertWidget(index, label);
    fitRecentFiles();
}

void StartPageWidget::setRecentFilesHeightLimit(int height)
{
    m_recentFilesHeightLimit = height;
    fitRecentFiles();
}

void StartPageWidget::fitRecentFiles()
{
    // The height that shows all entries at once. For example, with 600 here, 70 as the area's own
    // smallest height and a limit of 300, the result is 300; a limit of 20 gives 70, and the
    // default limit gives the full 600. If the entries need only 40, least drops to 40 as well,
    // which keeps the bounds in order.
    const int whole = recentFilesArea->widget()->minimumSizeHint().height();
    // Below the area's own smallest height its scroll bar could not be used.
    const int least = qMin(whole, recentFilesArea->minimumSizeHint().height());
    // Without entries the area asks for no height at all, as the list's own layout did: a smallest
    // height of 0 stands for none, and the area's own smallest height would count instead.
    recentFilesArea->setSizePolicy(QSizePolicy::Expanding, whole > 0 ? QSizePolicy::Expanding : QSizePolicy::Ignored);
    recentFilesArea->setMinimumHeight(qBound(least, m_recentFilesHeightLimit, whole));
}

void StartPageWidget::showRecentName(QLabel* label) const
{
    const QString path = label->toolTip();
    // Shortened before it is escaped: the other way round, "&amp;" would be measured as five
    // characters and could be cut in the middle. The label's margin is taken off on both sides.
    const QString name = elideMiddle(QFileInfo(path).fileName(), label->fontMetrics(), recentNameWidth() - 2 * label->margin());
    // The path is the user's; as rich text a name like "<b>x.vtx" must show as written.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:royalblue;text-decoration:none\">%2</a>")
                       .arg(path.toHtmlEscaped(), name.toHtmlEscaped()));
}

int StartPageWidget::recentNameWidth() const
{
    int width = 0;
    // With links 240, 300 and 180 wide the room is 300; a visible scroll bar of 17 leaves 283, and
    // an entry's margins of 3 on each side leave 277 for its text.
    for (const QLabel* link : {downloadTestLabel, openTestLabel, newTestLabel})
        width = qMax(width, link->sizeHint().width());
    const QScrollBar* scrollBar = recentFilesArea->verticalScrollBar();
    // Asked relative to the area, so the answer also holds while the page itself is hidden, for
    // instance behind another tab.
    if (scrollBar->isVisibleTo(recentFilesArea))
        width -= scrollBar->sizeHint().width();
    return width;
}

bool StartPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The list's scroll bar comes and goes with the page's height, and takes its width from the names'.
    if (watched == recentFilesArea->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<const QResizeEvent*>(event);
        // A change of height alone leaves the names' room as it was, so the labels are not
        // rewritten for it.
        if (resize->size().width() != resize->oldSize().width())
            for (int i = 0; i < recentFilesLayout->count(); ++i)
                if (auto* label = qobject_cast<QLabel*>(recentFilesLayout->itemAt(i)->widget()))
                    showRecentName(label);
    }
    // The filter only observes; the viewport must still get its resize event.
    return QWidget::eventFilter(watched, event);
}

void StartPageWidget::clearRecentFiles()
{
    // takeAt() hands over the layout item, and deleting that does not delete its label, so both
    // are deleted. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = recentFilesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    fitRecentFiles();
}
