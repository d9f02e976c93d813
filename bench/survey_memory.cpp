// Peak memory of whole runs of the program (a plain program): a survey page of 1,000 and of 10,000
// radio options, a dropdown of 10,000 options beside them, and a 12,000 x 12,000 picture on a trial,
// each answered by the automatic responder on the offscreen platform. The peak is the process's
// largest resident size (wait4). Targets: a page of thousands of options stays within a few hundred MB
// (under 400 MB here), the picture within one decoded copy and the run's own needs (under 800 MB).
//
// Measured on a shared 8-core machine under load (offscreen platform, 800 x 600):
//                              page-tall back buffer and page surface,  one window of pixels, a picture
//                              a picture's surface copying its pixels    sharing the cached pixels
//   1,000 radio options        256 MB in 3.1 s                           73 MB in 0.8 s
//   10,000 radio options       1966 MB in 28.1 s                         114 MB in 7.5 s
//   10,000 dropdown options    72 MB in 1.2 s                            73 MB in 1.3 s
//   12,000 x 12,000 picture    1167 MB in 15.6 s                         618 MB in 18.2 s
#include "BenchProcess.h"

#include <QImage>
#include <QImageWriter>

#include <cstdio>

namespace {

QByteArray surveyOf(const char* kind, int options)
{
    QByteArray list;
    for (int i = 0; i < options; ++i)
        list += (i ? ", \"o" : "\"o") + QByteArray::number(i) + '"';
    return QByteArray("<") + kind + " q> /caption = \"Pick one\" /options = (" + list + ") </" + kind + ">\n"
        + "<surveypage p> /questions = [1 = q] </surveypage>\n<survey s> /pages = [1 = p] </survey>\n";
}

struct Case
{
    const char* name;
    QByteArray script;
    double targetMb;
};

} // namespace

int main(int argc, char** argv)
{
    // An optional program to measure instead of the one built here (another build, for a comparison).
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VORTELAN_BINARY);
    BenchFolder pictures;
    {
        // Made once: a plain PNG compresses to little, but decodes to 576 MB of pixels.
        QImage big(12000, 12000, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        QImageWriter writer(pictures.dir.filePath(QStringLiteral("big.png")));
        if (!writer.write(big)) {
            std::printf("the picture could not be written: %s\n", qPrintable(writer.errorString()));
            return 1;
        }
    }
    const Case cases[] = {
        {"1,000 radio options", surveyOf("radiobuttons", 1000), 400},
        {"10,000 radio options", surveyOf("radiobuttons", 10000), 400},
        {"10,000 dropdown options", surveyOf("dropdown", 10000), 400},
        {"12,000 x 12,000 picture", QByteArray("<picture big> /items = (\"") + pictures.dir.filePath(QStringLiteral("big.png")).toUtf8()
                                        + "\") </picture>\n<trial t> /stimulustimes = [0 = big] /timeout = 500 </trial>\n"
                                          "<block b> /trials = [1 = t] </block>\n",
         800},
    };
    const QStringList environment = {QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    bool ok = true;
    for (const Case& c : cases) {
        BenchFolder folder;
        folder.write(QStringLiteral("run.vtx"), c.script);
        const ProcessFigures figures = runMeasured(program, {QStringLiteral("run.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                             QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                             QStringLiteral("monkey")},
                                                   folder.dir.path(), environment);
        std::printf("%s: peak %.0f MB in %.1f s (exit %d; target under %.0f MB)\n", c.name, figures.peakMb,
                    figures.wallMs / 1000.0, figures.exitCode, c.targetMb);
        if (figures.exitCode != 1 || figures.peakMb > c.targetMb)
            ok = false;
    }
    std::printf(ok ? "all targets met\n" : "a target was missed\n");
    return ok ? 0 : 1;
}
