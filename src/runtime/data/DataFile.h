#pragma once

#include "runtime/data/DataFileBase.h"

namespace vortelan {

// The data file of a data stream or survey, with the transfers to ftp and web servers and the local
// copy that keeps the data when every attempt to save them failed.
class DataFile : public DataFileBase
{
public:
    using DataFileBase::DataFileBase;

    bool uploadFtp(const QByteArray& bytes) override;
    bool uploadHttp(const QUrl& url, const QByteArray& bytes) override;
    // Writes the local copy; false all the same, since the data are not where the script wanted them.
    bool saveFallback() override;
};

} // namespace vortelan
