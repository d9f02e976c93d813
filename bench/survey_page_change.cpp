// Survey page change: a survey of 51 pages of 10 text boxes each is run with Next clicked on every
// page; each change is timed from the click to the next page's controls and buttons shown (target:
// median at most 100 ms). Prints the median and the 99th percentile over the 50 changes and exits 1
// when the target is missed or the run fails:
//   cmake --build build --target bench_survey_page_change && build/bench/bench_survey_page_change
#include "BenchDisplay.h"
#include "BenchRun.h"

#include "platform/system/Clock.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"
#include "runtime/survey/NavigationButton.h"
#include "runtime/survey/Survey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int questionsPerPage = 10;
constexpr int changes = 50;

using vortelan::survey::Survey;
using vortelan::survey::SurveyPage;

QString surveyText()
{
    QString text;
    QStringList names;
    for (int i = 1; i <= questionsPerPage; ++i) {
        text += QStringLiteral("<textbox q%1>\n/caption = \"Question %1 of the page\"\n/required = false\n</textbox>\n")
                    .arg(i);
        names << QStringLiteral("q%1").arg(i);
    }
    QStringList entries;
    for (int p = 1; p <= changes + 1; ++p) {
        text += QStringLiteral("<surveypage p%1>\n/caption = \"Page %1\"\n/questions = [1 = sequence(%2)]\n</surveypage>\n")
                    .arg(p)
                    .arg(names.join(QStringLiteral(", ")));
        entries << QStringLiteral("%1 = p%1").arg(p);
    }
    text += QStringLiteral("<survey s>\n/pages = [%1]\n</survey>\n").arg(entries.join(QStringLiteral("; ")));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    preferOffscreenPlatform();
    QApplication app(argc, argv);
    vortelan::initializeHostSettings(nullptr, nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.vtx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(surveyText().toUtf8());
    file.close();
    BenchRun run;
    if (!run.build(path, "survey_page_change") || !run.prepare("survey_page_change"))
        return 1;
    auto* survey = dynamic_cast<Survey*>(run.script->surveys.value(0));
    if (!survey) {
        std::fprintf(stderr, "the script has no survey\n");
        return 1;
    }

    // Clicks Next on each page once its buttons are up; the time from the click to the next page's
    // buttons (shown after its controls) is one change.
    std::vector<double> times;
    QElapsedTimer clock;
    SurveyPage* clickedOn = nullptr;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        SurveyPage* page = survey->_currentPage;
        if (!page || !SurveyPage::nextButton || !SurveyPage::nextButton->widget() || page == clickedOn)
            return;
        if (clickedOn)
            times.push_back(clock.nsecsElapsed() / 1e6);
        clickedOn = page;
        clock.start();
        SurveyPage::nextButton->widget()->click();
    });
    driver.start(0);
    const bool ran = survey->run(1, 0);
    driver.stop();
    run.manager->release();
    run.script.reset();
    run.manager.reset();
    if (!ran || int(times.size()) != changes) {
        std::fprintf(stderr, "the survey run failed after %d changes\n", int(times.size()));
        return 1;
    }
    const double median = percentile(times, 0.5);
    std::printf("page change of a %d-question page, over %d changes: median %.2f ms, p99 %.2f ms (target: "
                "median at most 100)\n",
                questionsPerPage, changes, median, percentile(times, 0.99));
    return median <= 100 ? 0 : 1;
}
