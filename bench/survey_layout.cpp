// Survey layout: Script::maxSurveyPageHeight over scripts of 100 and 1,000 survey pages of 10
// questions each (the tenfold script may take at most 12 times as long), and preparing a page of 30
// questions and showing its controls and buttons (target: median at most 50 ms). Prints the medians
// and exits 1 when a target is missed or the script lacks what is timed:
//   cmake --build build --target bench_survey_layout && build/bench/bench_survey_layout
#include "BenchDisplay.h"
#include "BenchRun.h"

#include "runtime/base/VTCrypt_win.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"
#include "runtime/survey/SurveyPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int questionsPerPage = 10;
constexpr int runs = 7;
constexpr int pageRuns = 21;

QString textboxes(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("<textbox q%1>\n/caption = \"Question %1 of the page, long enough to wrap once or "
                               "twice on an 800 pixel canvas when it is laid out\"\n</textbox>\n")
                    .arg(i);
    return text;
}

QString sequenceOf(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("q%1").arg(i);
    return QStringLiteral("sequence(%1)").arg(names.join(QStringLiteral(", ")));
}

QString writeScript(const QTemporaryDir& folder, const QString& name, const QString& text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return path;
}

// A built script whose run devices are released with it.
struct Built : BenchRun
{
    bool build(const QString& path) { return BenchRun::build(path, "survey_layout"); }
    ~Built()
    {
        if (manager)
            manager->release();
    }
};

// The median ms of maxSurveyPageHeight over a script of that many pages; -1 when it gives no height.
double heightMs(const QTemporaryDir& folder, int pages)
{
    QString text = textboxes(questionsPerPage);
    for (int p = 1; p <= pages; ++p)
        text += QStringLiteral("<surveypage p%1>\n/caption = \"Page %1\"\n/questions = [1 = %2]\n</surveypage>\n")
                    .arg(p)
                    .arg(sequenceOf(questionsPerPage));
    Built built;
    if (!built.build(writeScript(folder, QStringLiteral("pages%1.vtx").arg(pages), text))) {
        std::fprintf(stderr, "the script of %d pages did not build\n", pages);
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int height = built.script->maxSurveyPageHeight();
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (height <= 0) {
            std::fprintf(stderr, "no survey page height for %d pages\n", pages);
            return -1;
        }
    }
    return percentile(times, 0.5);
}

// The median ms of preparing a page of 30 questions and showing its controls and buttons.
double pageMs(const QTemporaryDir& folder)
{
    const QString text = textboxes(30) + QStringLiteral("<surveypage page>\n/questions = [1 = %1]\n</surveypage>\n")
                                             .arg(sequenceOf(30));
    Built built;
    if (!built.build(writeScript(folder, QStringLiteral("page.vtx"), text))) {
        std::fprintf(stderr, "the page script did not build\n");
        return -1;
    }
    if (!built.prepare("survey_layout"))
        return -1;
    auto* page = dynamic_cast<vortelan::survey::SurveyPage*>(built.script->trialMap.value(QStringLiteral("page")));
    if (!page) {
        std::fprintf(stderr, "the script has no survey page\n");
        return -1;
    }
    std::vector<double> times;
    for (int i = 0; i < pageRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool shown = page->prepare() && page->showQuestionControls() && page->showNavigationButtons();
        QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
        page->endTrial();
        if (!shown) {
            std::fprintf(stderr, "the page did not show\n");
            return -1;
        }
    }
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    preferOffscreenPlatform();
    QApplication app(argc, argv);
    vortelan::initializeHostSettings(nullptr, nullptr);
    QTemporaryDir folder;

    const double hundred = heightMs(folder, 100);
    const double thousand = hundred < 0 ? -1 : heightMs(folder, 1000);
    const double page = pageMs(folder);
    if (hundred < 0 || thousand < 0 || page < 0)
        return 1;
    const double ratio = hundred > 0 ? thousand / hundred : 0;
    std::printf("maxSurveyPageHeight, 100 pages:   median %.2f ms\n", hundred);
    std::printf("maxSurveyPageHeight, 1,000 pages: median %.2f ms (%.1fx; target at most 12x)\n", thousand, ratio);
    std::printf("30-question page, prepared and shown: median %.2f ms (target at most 50)\n", page);
    return ratio <= 12 && page <= 50 ? 0 : 1;
}
