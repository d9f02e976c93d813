#pragma once

#include "runtime/events/Trial.h"
#include "runtime/model/KeywordTables.h"

namespace vortelan {

// A trial answered by voice: its input device is speech, and its correct answers are also its valid
// ones, so that a script names the words to recognise once.
class NamingTrial : public Trial
{
public:
    NamingTrial(const QString& name, const QString& label, int type = ElementType::namingtrial);
    ~NamingTrial() override;

    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;

    // /correctresponse: the list into correct and, when there is one, into valid.
    int parseCorrectResponses(const QString& value, ResponseValues& correct, ResponseValues* valid);
};

} // namespace vortelan
