#pragma once

#include "runtime/input/InputObjects.h"

namespace vortelan {

// The object named by the product word: the program's version, build and release date and the
// application mode it runs in, as strings.
class VortelanElement : public InputObjectBase
{
public:
    // Stored files and scripts compare these texts, so they never change within a release.
    static const char* const build;
    static const char* const releaseDate;
    static const char* const version;

    VortelanElement();

    bool getProperty(const Property& property, ExpressionValue& out) override;
    void registerProperties() override;
};

} // namespace vortelan
