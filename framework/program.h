// A factory preset: a name and one plain value per parameter, in index order.
#pragma once

#include <string>
#include <vector>

namespace zrn {

struct Program {
    std::string name;
    std::vector<float> values;
};

}  // namespace zrn
