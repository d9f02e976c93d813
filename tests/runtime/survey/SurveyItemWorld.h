#pragma once

// Survey items built from script text on the offscreen 800 x 600 display, with a page of their own
// to be prepared on, and their controls shown as the page would show them.
#include "runtime/events/TrialTestSupport.h"

#include "runtime/survey/SurveyItem.h"
#include "runtime/survey/SurveyPage.h"

#include <QImage>

#include <memory>

class ItemWorld : public TrialWorld
{
public:
    explicit ItemWorld(const QString& text, int runMode = vortelan::Script::RunModeMonkey) : TrialWorld(text, runMode)
    {
        page = std::make_unique<vortelan::survey::SurveyPage>(QStringLiteral("itempage"), QString());
        // The defaults a build gives a page: the navigation-button device among them.
        page->applyDefaults();
    }

    template <class T>
    T* item(const QString& name) const
    {
        return dynamic_cast<T*>(script->surveyItemMap.value(name.toLower()));
    }

    // Prepared as question 1 at y 100 of the page, drawn and its controls shown.
    bool show(vortelan::survey::SurveyItem* question, int number = 1, int y = 100)
    {
        if (!question || !question->prepare(page.get(), number, y))
            return false;
        return question->showControls();
    }

    // Whether the build reported a message with that text.
    bool reported(const QString& text) const
    {
        for (const QString& line : build->lines) {
            if (line.section(QLatin1Char('\t'), 3) == text)
                return true;
        }
        return false;
    }

    std::unique_ptr<vortelan::survey::SurveyPage> page;
};

// A PNG of that size in the folder, one colour; its path.
inline QString writePicture(const QString& folder, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folder + QStringLiteral("/picture%1x%2.png").arg(width).arg(height);
    EXPECT_TRUE(image.save(path));
    return path;
}
