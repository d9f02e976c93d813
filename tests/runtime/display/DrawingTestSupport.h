#pragma once

// A started display on the offscreen platform (one 800x600 monitor) with a run window of its own,
// and the stand-ins for what stimuli will answer.
#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/Surface.h"
#include "platform/graphics/VideoSync.h"
#include "runtime/model/ColorValue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindowHost.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Pixels as captured frames hold them.
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);

// A colour from its channels.
inline vortelan::ColorValue rgba(int r, int g, int b, int a = 255)
{
    return vortelan::ColorValue(nullptr, quint32(r) | quint32(g) << 8 | quint32(b) << 16 | quint32(a) << 24);
}

// The run window of a monitor as the display sees it: a plain frameless window.
class TestRunWindow : public QWidget, public vortelan::IRunWindowHost
{
public:
    TestRunWindow(int monitor, QSize size) : m_monitor(monitor)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        resize(size);
        show();
        vortelan::registerRunWindowHost(this);
    }
    ~TestRunWindow() override { vortelan::unregisterRunWindowHost(this); }

    int monitorIndex() const override { return m_monitor; }
    QWidget* presenterHost() const override { return const_cast<TestRunWindow*>(this); }
    vortelan::ColorValue screenColor() const override { return colour; }
    void setScreenColor(const vortelan::ColorValue& c) override { colour = c; }
    int scrollOffset() const override { return offset; }
    void redrawScrollPopup() override { ++popupRedraws; }

    vortelan::ColorValue colour = rgba(255, 255, 255);
    int offset = 0;
    int popupRedraws = 0;

private:
    int m_monitor;
};

// What a stimulus will answer the display: its bounds, its monitor and what it is over.
struct FakeStimulus {
    explicit FakeStimulus(const QRect& bounds = QRect()) : bounds(bounds) {}

    QRect bounds;
    int monitor = 0;
    QSet<const FakeStimulus*> over;

    vortelan::VisualStimulus* handle() { return reinterpret_cast<vortelan::VisualStimulus*>(this); }
    static FakeStimulus* of(vortelan::VisualStimulus* s) { return reinterpret_cast<FakeStimulus*>(s); }
};

// The display with the stimulus questions answered by fake stimuli.
class StimulusDisplay : public vortelan::Direct2DGraphics
{
public:
    // The display's own answers, before the stimuli exist.
    bool plainContains(vortelan::VisualStimulus* s) { return Direct2DGraphics::stimulusContains(s, 0, 0, 0); }
    int plainMonitor(vortelan::VisualStimulus* s) { return Direct2DGraphics::stimulusMonitor(s); }
    bool plainIsOver(vortelan::VisualStimulus* s) { return Direct2DGraphics::stimulusIsOver(s, s); }

protected:
    bool stimulusContains(vortelan::VisualStimulus* s, int x, int y, int) override
    {
        return FakeStimulus::of(s)->bounds.contains(x, y);
    }
    int stimulusMonitor(vortelan::VisualStimulus* s) override { return FakeStimulus::of(s)->monitor; }
    bool stimulusIsOver(vortelan::VisualStimulus* candidate, vortelan::VisualStimulus* dragged) override
    {
        return candidate == dragged || FakeStimulus::of(candidate)->over.contains(FakeStimulus::of(dragged));
    }
};

// A Script using monitor 0, the display started on it and a run window attached.
class DrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        ASSERT_TRUE(m_noConnectors.isValid());
        platform::DrmConnectors::setRoot(m_noConnectors.path());
        platform::clearVideoSyncCache();
        script = std::make_unique<vortelan::Script>();
        script->monitorsUsed = {0};
        ASSERT_EQ(vortelan::currentGraphics, nullptr);
        display = std::make_unique<StimulusDisplay>();
        ASSERT_TRUE(display->initialize());
        window = std::make_unique<TestRunWindow>(0, QSize(display->windowWidth(0), display->windowHeight(0)));
        ASSERT_TRUE(display->attachRunWindow(nullptr));
    }

    void TearDown() override
    {
        display.reset();
        window.reset();
        script.reset();
        platform::DrmConnectors::setRoot(QString());
    }

    QImage frame(int monitor = 0) const { return display->screenImage(monitor); }

    // A surface of one colour, released by the fixture.
    platform::Surface* solid(int w, int h, const vortelan::ColorValue& colour)
    {
        platform::Surface* surface = nullptr;
        EXPECT_TRUE(display->createOffScreenSurface(w, h, colour, &surface, nullptr, 0));
        m_surfaces.emplace_back(surface);
        return surface;
    }

    platform::Surface* keep(platform::Surface* surface)
    {
        m_surfaces.emplace_back(surface);
        return surface;
    }

    struct Releaser {
        void operator()(platform::Surface* s) const
        {
            if (s)
                s->release();
        }
    };

    QTemporaryDir m_noConnectors;
    std::unique_ptr<vortelan::Script> script;
    std::unique_ptr<TestRunWindow> window;
    // Surfaces go after the display, which may still hold references to them.
    std::vector<std::unique_ptr<platform::Surface, Releaser>> m_surfaces;
    std::unique_ptr<StimulusDisplay> display;
};

// The whole message with any number for LINE: reports carry the line they were made on. Messages
// are posted as one line, their line breaks turned into blanks.
inline QString anyLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(QStringLiteral("LINE"), QStringLiteral("\\d+"));
    return QStringLiteral("^") + pattern + QStringLiteral("$");
}

// A failed internal check of the display.
inline QString assertionText(const QString& text)
{
    return QStringLiteral("Vortelan Error: %1, Line LINE, File win\\Direct2DGraphics.\n").arg(text);
}

inline bool matchesOnce(const QStringList& texts, const QString& pattern)
{
    const QRegularExpression re(anyLine(pattern));
    int n = 0;
    for (const QString& t : texts)
        n += re.match(t).hasMatch() ? 1 : 0;
    return n == 1;
}
