#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// The workbench's dialogs answer for themselves while VORTELAN_NONINTERACTIVE=1, and on the tests'
// offscreen platform. A test that presses their keys itself says for its scope that someone answers
// (VORTELAN_NONINTERACTIVE=0) and acts once the modal dialog is up.
class InteractiveScope
{
public:
    InteractiveScope() : m_saved(qgetenv("VORTELAN_NONINTERACTIVE")) { qputenv("VORTELAN_NONINTERACTIVE", "0"); }
    // An action armed in the scope that found no dialog goes with the scope: left running, it would
    // answer the next test's dialog with this one's answers.
    ~InteractiveScope()
    {
        qputenv("VORTELAN_NONINTERACTIVE", m_saved);
        for (const QPointer<QTimer>& timer : pending())
            delete timer.data();
        pending().clear();
    }
    InteractiveScope(const InteractiveScope&) = delete;
    InteractiveScope& operator=(const InteractiveScope&) = delete;

    // Runs action on the modal widget as soon as one is shown; gives up (closing every top-level
    // window) after a few seconds so that a failing test cannot hang.
    static void whenModal(std::function<void(QWidget*)> action)
    {
        auto* timer = new QTimer;
        pending().append(timer);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
            } else if (++*tries > 500) {
                timer->stop();
                timer->deleteLater();
                for (QWidget* widget : QApplication::topLevelWidgets())
                    widget->close();
            }
        });
        timer->start(10);
    }

private:
    static QList<QPointer<QTimer>>& pending()
    {
        static QList<QPointer<QTimer>> timers;
        return timers;
    }

    QByteArray m_saved;
};
