// Opening and saving documents through the workbench's own flows, with a controller that only keeps
// what it is handed. Targets (medians): openDocumentFile of a 100,000-row (about 10 MB) .vtdat at most
// 0.5 s and of the same table enciphered (.vtdatc) at most 3x that; of a 10,000-line .vtx at most
// 0.1 s; save of the 10 MB table, plain and enciphered, at most 0.5 s each. Prints the medians of seven
// runs and exits 1 when a target is missed. With a size in MB the table is that large, and the
// table's targets grow with it. After the first save each one writes over the file the document
// wrote last, as Ctrl+S does, so it includes the look at the file on disk that comes first.
//   QT_QPA_PLATFORM=offscreen bench_documents [MB]
#include "BenchFigures.h"
#include "TestDocumentController.h"

#include "platform/ui/MessageBox.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/DocumentController.h"
#include "workbench/DocumentOpening.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

double medianSeconds(const std::function<bool()>& once)
{
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!once()) {
            std::fprintf(stderr, "a run failed\n");
            return 1e9;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    return percentile(times, 0.5);
}

bool report(const QString& what, double seconds, double target)
{
    std::printf("%-40s median %.3f s (target %.3f s)\n", qPrintable(what), seconds, target);
    return seconds <= target;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest& request) {
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(request.text));
        return QMessageBox::Cancel;
    });
    const TestControllerMakers makers;

    const int megabytes = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;
    const double scale = megabytes / 10.0;
    QTemporaryDir dir;
    QByteArray table = "Subject\tGroup\tTrial\tResponse\tLatency\tCorrect\tStimulus\tÄnderung\n";
    for (int row = 0; table.size() < megabytes * 1000 * 1000 || row < 100000; ++row)
        table += QStringLiteral("%1\t1\tt%2\tkey_%3\t%4\t1\tpicture_%5.png\tgrün\n")
                     .arg(row % 40).arg(row).arg(row % 7).arg(300 + row % 500).arg(row % 100).toUtf8();
    QByteArray script;
    for (int line = 0; line < 10000; ++line)
        script += QStringLiteral("<trial t%1> / stimulusframes = [1 = text%1] / validresponse = (\" \") </trial>\n")
                      .arg(line).toUtf8();
    const QString plain = dir.filePath(QStringLiteral("table.vtdat"));
    const QString enciphered = dir.filePath(QStringLiteral("table.vtdatc"));
    const QString scriptPath = dir.filePath(QStringLiteral("script.vtx"));
    QByteArray cipher;
    vortelan::encryptData(table + QByteArray(1, '\0'), "bench-pw", cipher);
    for (const auto& [path, bytes] : {std::make_pair(plain, table), std::make_pair(enciphered, cipher),
                                      std::make_pair(scriptPath, script)}) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 2;
    }
    std::printf("table: %d bytes, script: %d bytes\n", table.size(), script.size());

    const auto opens = [](const QString& path, const QString& password) {
        return [path, password] {
            std::unique_ptr<DocumentController> c(openDocumentFile(path, nullptr, password, true));
            return c != nullptr;
        };
    };
    bool met = true;
    const double openPlain = medianSeconds(opens(plain, QString()));
    met &= report(QStringLiteral("open %1 MB .vtdat").arg(megabytes), openPlain, 0.5 * scale);
    met &= report(QStringLiteral("open %1 MB .vtdatc").arg(megabytes), medianSeconds(opens(enciphered, QStringLiteral("bench-pw"))), 3 * openPlain);
    met &= report(QStringLiteral("open 10,000-line .vtx"), medianSeconds(opens(scriptPath, QString())), 0.1);

    std::unique_ptr<DocumentController> document(openDocumentFile(plain, nullptr, QString(), true));
    const QString savedPlain = dir.filePath(QStringLiteral("saved.vtdat"));
    const QString savedCipher = dir.filePath(QStringLiteral("saved.vtdatc"));
    met &= report(QStringLiteral("save %1 MB .vtdat").arg(megabytes), medianSeconds([&] {
                      document->documentHandle()->setPath(savedPlain);
                      return document->save();
                  }),
                  0.5 * scale);
    document->setPassword(QStringLiteral("bench-pw"));
    met &= report(QStringLiteral("save %1 MB .vtdatc").arg(megabytes), medianSeconds([&] {
                      document->documentHandle()->setPath(savedCipher);
                      return document->save();
                  }),
                  0.5 * scale);
    return met ? 0 : 1;
}
