// The stage of an html stimulus as a trial pays for it: a new browser, "about:blank", then a local
// 2 kB page, 50 presentations on an 800x600 X screen. Prints the first stage (the engine starting)
// and the median and 90th percentile of the others; the target is a median of at most 150 ms.
//
// Starts its own Xvfb unless VORTELAN_BENCH_DISPLAY names a display to use.
//   cmake --build build --target bench_html_stage && build/bench/bench_html_stage
#include "BenchFigures.h"

#include "BenchXvfb.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/web/WebView.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Html.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kPresentations = 50;
constexpr double kTargetMs = 150.0;

} // namespace

int main(int argc, char** argv)
{
    BenchXvfb xvfb;
    if (!xvfb.start("800x600x24", "html_stage"))
        return 2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::prepareWebEngineEnvironment(geteuid());
    QApplication app(argc, argv);
    // The engine's module lies at the top of the build folder, beside the program.
    platform::setWebModulePath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libvortelan_web.so"));

    QTemporaryDir dir;
    QTemporaryDir noConnectors;
    platform::DrmConnectors::setRoot(noConnectors.path());
    QString page = QStringLiteral("<html><body>");
    while (page.size() < 2000)
        page += QStringLiteral("<p>A paragraph of the page that the benchmark shows again and again.</p>");
    page += QStringLiteral("</body></html>");
    QFile pageFile(dir.filePath(QStringLiteral("page.htm")));
    if (!pageFile.open(QIODevice::WriteOnly))
        return 2;
    pageFile.write(page.toUtf8());
    pageFile.close();

    std::vector<double> stages;
    {
        vortelan::initializeHostSettings(nullptr, nullptr);
        auto script = std::make_unique<vortelan::Script>();
        script->monitorsUsed = {0};
        vortelan::createGraphics();
        vortelan::Direct2DGraphics* graphics = vortelan::Direct2DGraphics::current();
        auto* window = new vortelan::RunWindow(0);
        if (!graphics || !graphics->initialize() || !window->create() || !graphics->attachRunWindow(window)) {
            std::fprintf(stderr, "html_stage: the display did not start\n");
            return 2;
        }
        script->createBuiltInElements();
        const QString path = dir.filePath(QStringLiteral("html.vtx"));
        if (!script->build(path, path, QStringLiteral("<html page>\n/items = (\"page.htm\")\n</html>\n"))) {
            std::fprintf(stderr, "html_stage: the script did not build\n");
            return 2;
        }
        auto* html = dynamic_cast<vortelan::Html*>(script->stimulusMap.value(QStringLiteral("page")));
        for (int i = 0; i < kPresentations && html; ++i) {
            QElapsedTimer timer;
            timer.start();
            const bool staged = html->prepare() && html->stage();
            stages.push_back(double(timer.nsecsElapsed()) / 1e6);
            html->release();
            if (!staged) {
                std::fprintf(stderr, "html_stage: presentation %d failed\n", i + 1);
                return 2;
            }
        }
        delete window;
        delete graphics;
    }
    if (stages.size() < 2)
        return 2;
    const std::vector<double> later(stages.begin() + 1, stages.end());
    const double median = percentile(later, 0.5);
    std::printf("html_stage: first %.1f ms; from the second on: median %.1f ms, p90 %.1f ms (target median <= %.0f ms)\n",
                stages.front(), median, percentile(later, 0.9), kTargetMs);
    return median <= kTargetMs ? 0 : 1;
}
