// The typing filter of a survey text box, timed (a plain program; exits 1 when a target is missed):
// one keystroke into a single-line box holding 19 or 199 characters, for each of the mask keywords,
// through the same filter the box runs (the box's own key handling, the mask test, and the restore
// and beep of a refused key). Target: median <= 5 ms per keystroke for every mask.
// Three texts per length: one the mask may still complete (digits for the numeric masks, letters for
// the others), one it refuses, and an address of many dotted labels, on which the patterns with
// nested repeats (emailaddress) try every way to split the labels.
#include "BenchFigures.h"

#include "platform/system/Clock.h"
#include "runtime/display/MaskedTyping.h"
#include "runtime/model/KeywordTables.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegExp>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vortelan;

namespace {

constexpr double ticksPerMs = double(platform::kClockFrequency) / 1000.0;
constexpr int kRepeats = 41;

// The median time of typing key into a box that holds text; the text is put back after each key.
double keystrokeMedian(QLineEdit& box, const QRegExp& mask, const QString& text, QChar key)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        box.setText(text);
        box.setCursorPosition(text.size());
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        const std::int64_t start = platform::clockTicks();
        typeIntoBox(&box, &event, mask, 0, true);
        times.push_back(double(platform::clockTicks() - start) / ticksPerMs);
    }
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLineEdit box;
    box.setGeometry(0, 0, 200, 30);
    double worst = 0.0;
    QString worstMask;
    std::printf("%-24s %6s %12s %12s %12s\n", "mask", "chars", "completable", "refused", "labels");
    for (int m = 0; m < inputMaskNameCount; ++m) {
        const QRegExp mask(QString::fromLatin1(inputMaskPatterns[m]), Qt::CaseSensitive, QRegExp::RegExp);
        for (int length : {20, 200}) {
            const QString digits(length - 1, QLatin1Char('1'));
            const QString letters(length - 1, QLatin1Char('a'));
            const bool numeric = fitsMask(mask, QStringLiteral("1"));
            const double completable = keystrokeMedian(box, mask, numeric ? digits : letters, numeric ? QLatin1Char('1') : QLatin1Char('a'));
            const double refused = keystrokeMedian(box, mask, letters + QLatin1Char('@'), QLatin1Char('!'));
            const QString address = (QStringLiteral("a@") + QStringLiteral("ab-c.").repeated(length)).left(length - 1);
            const double labels = keystrokeMedian(box, mask, address, QLatin1Char('-'));
            std::printf("%-24s %6d %9.4f ms %9.4f ms %9.4f ms\n", inputMaskNames[m], length, completable, refused,
                        labels);
            const double slower = std::max({completable, refused, labels});
            if (slower > worst) {
                worst = slower;
                worstMask = QString::fromLatin1(inputMaskNames[m]);
            }
        }
    }
    std::printf("worst mask: %s, median %.4f ms per keystroke (target 5)\n", qPrintable(worstMask), worst);
    const bool met = worst <= 5.0;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
