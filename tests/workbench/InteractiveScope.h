#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// The workbench's dialogs answer for themselves while VORTELAN_NONINTERACTIVE=1, and on the tests'
// offscreen platform. A test that presses their keys itself says for its scope that someone answers
// (VORTELAN_NONINTERACTIVE=0) and acts once the modal dialog is up.
class InteractiveScope
{
public:
    InteractiveScope() : m_saved(qgetenv("VORTELAN_NONINTERACTIVE")) { qputenv("VORTELAN_NONINTERACTIVE", "0"); }
    ~InteractiveScope() { qputenv("VORTELAN_NONINTERACTIVE", m_saved); }
    InteractiveScope(const InteractiveScope&) = delete;
    InteractiveScope& operator=(const InteractiveScope&) = delete;

    // Runs action on the modal widget as soon as one is shown; gives up (closing every top-level
    // window) after a few seconds so that a failing test cannot hang.
    static void whenModal(std::function<void(QWidget*)> action)
    {
        auto* timer = new QTimer;
        auto* tries = new int(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                delete tries;
                action(modal);
            } else if (++*tries > 500) {
                timer->stop();
                timer->deleteLater();
                delete tries;
                for (QWidget* widget : QApplication::topLevelWidgets())
                    widget->close();
            }
        });
        timer->start(10);
    }

private:
    QByteArray m_saved;
};
