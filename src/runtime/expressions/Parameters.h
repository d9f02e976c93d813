#pragma once

#include "runtime/expressions/Values.h"

namespace vortelan {

// The script's parameters element: values by another name. In a batch, parameters are what a script
// is given and values what it hands on.
class Parameters : public Values
{
public:
    Parameters();
    ~Parameters() override;
};

} // namespace vortelan
