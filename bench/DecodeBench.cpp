// Reading and decoding 10 MB scripts. Targets: readScriptFile of an enciphered .vtxc at most 3x a plain
// read and UTF-8 decode of the same text, and decodeText with strategy 4 on Latin-1 bytes at most 5x
// strategy 0 on UTF-8 bytes. The files are written into a temporary folder at start; the ratios of the
// medians (or of the single runs) are printed at the end.
//   bench_decode --benchmark_repetitions=5
#include "runtime/base/TextEncoding.h"
#include "runtime/base/VTCrypt_win.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kTargetBytes = 10 * 1024 * 1024;
const QString kPassword = QStringLiteral("decode-bench-7731");

QString plainUtf8Path;
QString encipheredPath;
QByteArray utf8Bytes;
QByteArray latin1Bytes;

// Script-like lines with characters outside ASCII, so that neither decoder can take an ASCII-only path
// and the Latin-1 form is not valid UTF-8.
QString scriptText()
{
    const QString line = QStringLiteral(
        "<Trial name=\"Größe_%1\" caption=\"Café déjà vu «naïve» façade\" duration=\"250\" correctresponse=\"ü\"/>\n");
    // Every line has the same length once its number is padded, so whole lines fill the 10 MB.
    const int lineBytes = line.arg(0, 5, 10, QLatin1Char('0')).toUtf8().size();
    const int lines = kTargetBytes / lineBytes;
    QString text;
    text.reserve(kTargetBytes);
    for (int i = 0; i < lines; ++i)
        text += line.arg(i % 100000, 5, 10, QLatin1Char('0'));
    return text;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool prepareFiles(const QTemporaryDir& folder)
{
    const QString text = scriptText();
    utf8Bytes = text.toUtf8();
    latin1Bytes = text.toLatin1();
    // Pad both to exactly 10 MB with ASCII, which every encoding reads alike.
    utf8Bytes.append(kTargetBytes - utf8Bytes.size(), ' ');
    latin1Bytes.append(kTargetBytes - latin1Bytes.size(), ' ');

    plainUtf8Path = folder.filePath(QStringLiteral("plain.vtx"));
    encipheredPath = folder.filePath(QStringLiteral("enciphered.vtxc"));
    QByteArray cipher;
    if (!vortelan::encryptData(utf8Bytes + '\0', kPassword.toLatin1(), cipher))
        return false;
    return writeFile(plainUtf8Path, utf8Bytes) && writeFile(encipheredPath, cipher);
}

void plainReadUtf8(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(plainUtf8Path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the plain file");
            return;
        }
        const QString text = QString::fromUtf8(file.readAll());
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * kTargetBytes);
}

void readScriptFileVtxc(benchmark::State& state)
{
    for (auto _ : state) {
        QString text;
        if (!vortelan::readScriptFile(text, encipheredPath, kPassword, QString(), QString())) {
            state.SkipWithError("readScriptFile failed");
            return;
        }
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * kTargetBytes);
}

void decodeUtf8Strategy0(benchmark::State& state)
{
    for (auto _ : state) {
        QString text;
        if (!vortelan::decodeText(utf8Bytes, text, vortelan::Utf8Only)) {
            state.SkipWithError("decodeText failed");
            return;
        }
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * kTargetBytes);
}

void decodeLatin1Strategy4(benchmark::State& state)
{
    for (auto _ : state) {
        QString text;
        if (!vortelan::decodeText(latin1Bytes, text, vortelan::LocaleThenUtf8ThenAny)) {
            state.SkipWithError("decodeText failed");
            return;
        }
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * kTargetBytes);
}

BENCHMARK(plainReadUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(readScriptFileVtxc)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeUtf8Strategy0)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeLatin1Strategy4)->Unit(benchmark::kMillisecond);

// The console output, keeping each benchmark's median real time (its only run without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    // Prints one ratio against its limit; false when it is over the limit or a side is missing.
    bool printRatio(const std::string& slow, const std::string& base, double limit) const
    {
        const auto s = times.find(slow);
        const auto b = times.find(base);
        if (s == times.end() || b == times.end() || b->second <= 0) {
            std::printf("%s / %s: not measured\n", slow.c_str(), base.c_str());
            return false;
        }
        const double ratio = s->second / b->second;
        std::printf("%s / %s = %.2f (limit %.0f): %s\n", slow.c_str(), base.c_str(), ratio, limit,
                    ratio <= limit ? "met" : "MISSED");
        return ratio <= limit;
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const QTemporaryDir folder;
    if (!folder.isValid() || !prepareFiles(folder)) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    // A timing of a read that lost the text would mean nothing.
    QString check;
    if (!vortelan::readScriptFile(check, encipheredPath, kPassword, QString(), QString())
        || check != QString::fromUtf8(utf8Bytes)) {
        std::fprintf(stderr, "readScriptFile did not return the enciphered text\n");
        return 1;
    }
    // Strategy 4 tries the locale's encoding first, then the first encoding that round-trips the bytes,
    // so its figure depends on both.
    vortelan::decodeText(latin1Bytes, check, vortelan::LocaleThenUtf8ThenAny);
    std::printf("locale encoding: %s; strategy 4 reads the Latin-1 file %s\n",
                qPrintable(vortelan::localeEncoding().name),
                check == QString::fromLatin1(latin1Bytes) ? "as Latin-1" : "as another single-byte encoding");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of median real times:\n");
    const bool script = reporter.printRatio("readScriptFileVtxc", "plainReadUtf8", 3.0);
    const bool decode = reporter.printRatio("decodeLatin1Strategy4", "decodeUtf8Strategy0", 5.0);
    return script && decode ? 0 : 1;
}
