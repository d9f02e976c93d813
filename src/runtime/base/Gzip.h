#pragma once

#include <QByteArray>

namespace vortelan {

// Whole-buffer gzip work for uploads and downloads. Failures are posted as script warnings with
// zlib's reason and give an empty result; nothing throws.

// The gzip stream (header, deflate body, trailer) of data; empty for empty data, without a message.
QByteArray gzCompress(const QByteArray& data);

// The inflated content of a gzip or zlib stream. maxBytes bounds the output (0: the setting
// "Transfer/MaxUncompressedBytes", 1 GiB unless set), so a small hostile body cannot exhaust memory;
// past the bound the result is empty and the out-of-buffer warning is posted.
QByteArray gzUncompress(const QByteArray& data, qint64 maxBytes = 0);

// The bound gzUncompress applies when the caller gives none.
qint64 gzUncompressDefaultLimit();

} // namespace vortelan
