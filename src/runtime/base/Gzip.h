#pragma once

#include <QByteArray>

namespace vortelan {

// Whole-buffer gzip work for uploads and downloads. Failures are posted as script warnings with
// zlib's reason and give an empty result; nothing throws.

// The gzip stream (header, deflate body, trailer) of data; empty for empty data, without a message.
QByteArray gzCompress(const QByteArray& data);

// The inflated content of a gzip or zlib stream, unpacked a chunk at a time. maxBytes bounds the
// output (0: the setting "Transfer/MaxUncompressedBytes", 1 GiB unless set), so a small hostile body
// cannot take more memory than that: unpacking stops there. Past the bound, with overLimit given, it
// is set and the result is the first maxBytes bytes, for the caller to refuse in its own words;
// without it the result is empty and the out-of-buffer warning is posted.
QByteArray gzUncompress(const QByteArray& data, qint64 maxBytes = 0, bool* overLimit = nullptr);

// The bound gzUncompress applies when the caller gives none.
qint64 gzUncompressDefaultLimit();

} // namespace vortelan
