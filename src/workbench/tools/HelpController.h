#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class HelpWindow;
class QWidget;

// Opens the language help (HTML pages made from the language catalog when the program is built) at
// its contents, its index, its search or a topic page, in the workbench's one help window. Topics
// are paths below the help's "html" folder, such as "language/elements/trial.htm".
class HelpController : public QObject
{
    Q_OBJECT
public:
    explicit HelpController(QWidget* defaultWidget, QObject* parent = nullptr);
    ~HelpController() override;

    // The folder of the help pages: "help" beside the program, unless set (tests).
    static QString helpRoot();
    static void setHelpRoot(const QString& root);

    // The page file of a topic (empty: the main page); empty when the topic is not a safe path
    // inside the help: only letters, digits and "_./-", no "..", no leading "/", no scheme.
    static QString pagePath(const QString& topic);

    HelpWindow* window() const;

public slots:
    void showIndex(QWidget* widget);
    void showIndex();
    void showToc(QWidget* widget);
    void showToc();
    void showSearch(QWidget* widget);
    void showSearch();
    void showTopic(const QString& topic, QWidget* widget);
    void showTopic(const QString& topic);
    void showTopic();

private:
    HelpWindow* ensureWindow(QWidget* widget);

    QPointer<QWidget> m_defaultWidget;
    QPointer<HelpWindow> m_window;
};
