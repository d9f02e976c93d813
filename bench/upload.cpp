// 10 MB of data text compressed and posted to the loopback HTTP peer as a data file's upload does it
// (gzCompress, then one POST through the network layer), beside `gzip -6` and `curl --data-binary` of
// the same text. Prints the medians of five rounds; exits 1 when the upload takes more than 1.5 times
// as long as the two tools.
#include "BenchFigures.h"

#include "platform/net/HttpConnection.h"
#include "platform/net/HttpMessages.h"
#include "platform/system/Clock.h"
#include "runtime/base/Gzip.h"

#include "support/peers/HttpPeer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray dataText()
{
    QByteArray text = "date\ttime\tsubject\tgroup\tblocknum\ttrialnum\tresponse\tlatency\r\n";
    // Grows by whole rows until the text reaches 10,000,000 bytes, so it ends just past that on a
    // complete line. The row number and a latency cycling through 300 to 510 vary the rows: row
    // 500 gets 300 + 500 % 211 = 378.
    for (int row = 0; text.size() < 10 * 1000 * 1000; ++row)
        text += "121426\t10:31:07\t7\t1\t1\t" + QByteArray::number(row) + "\t57\t" + QByteArray::number(300 + row % 211)
            + "\r\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testsupport::HttpPeer peer;
    if (!peer.start(QJsonDocument::fromJson(R"({"/up": {"status": 200}})").object())) {
        std::fprintf(stderr, "the peer did not start: %s\n", qPrintable(peer.error()));
        return 2;
    }
    QTemporaryDir dir;
    const QString textFile = dir.filePath(QStringLiteral("data.vtdat"));
    const QByteArray text = dataText();
    {
        // The block closes the file, which flushes it to disk before gzip reads it by name in the
        // rounds below.
        QFile file(textFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return 2;
    }
    const QString url = peer.url(QStringLiteral("/up"));

    std::vector<double> ours;
    std::vector<double> tools;
    // Each round times both ways back to back, so a change in the machine's load tends to touch
    // both medians.
    for (int round = 0; round < 5; ++round) {
        // Compression and the building of the request and connection fall inside the time, to
        // match the tools' side, which also compresses anew each round.
        std::int64_t start = platform::clockTicks();
        platform::HttpRequest request;
        request.verb = "POST";
        request.url = QUrl(url);
        request.body = vortelan::gzCompress(text);
        request.headers = {"Content-Type: application/vortelan", "Content-Encoding: gzip"};
        request.followRedirects = false;
        platform::HttpConnection connection(platform::HttpConnection::keyOf(request.url));
        const platform::HttpReply reply = connection.send(request);
        ours.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
        if (reply.status != 200) {
            std::fprintf(stderr, "the upload failed: %s\n", qPrintable(reply.errorDetail));
            return 2;
        }

        start = platform::clockTicks();
        QProcess shell;
        // The tools' time includes starting the shell and both programs and writing the .gz file,
        // overwritten each round. The && skips curl when gzip fails, so the exit code covers both.
        // The empty Expect header keeps curl from asking for a 100-continue reply before it sends
        // the body.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("gzip -6 -c '%1' > '%1.gz' && curl -s -o /dev/null -H 'Content-Type: application/vortelan' "
                                    "-H 'Content-Encoding: gzip' -H 'Expect:' --data-binary '@%1.gz' '%2'")
                         .arg(textFile, url)});
        shell.waitForFinished(120000);
        tools.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
        if (shell.exitCode() != 0) {
            std::fprintf(stderr, "gzip and curl failed\n");
            return 2;
        }
    }
    const double oursMs = percentile(ours, 0.5);
    const double toolsMs = percentile(tools, 0.5);
    std::printf("10 MB upload: gzip + POST %.1f ms, gzip -6 + curl --data-binary %.1f ms (ratio %.2f)\n", oursMs,
                toolsMs, oursMs / toolsMs);
    // A ratio test, so the machine's own speed largely cancels out: with the tools at 400 ms, the
    // upload passes up to 600 ms. Exit 1 means only a missed target; a failed setup or transfer
    // has already returned 2.
    return oursMs <= 1.5 * toolsMs ? 0 : 1;
}
