#pragma once

namespace vortelan {

// What a control asks of the item it belongs to when the participant leaves it: check the answer
// and show the outcome.
class IValidatable
{
public:
    virtual ~IValidatable() = default;
    virtual bool validate() = 0;
};

} // namespace vortelan
