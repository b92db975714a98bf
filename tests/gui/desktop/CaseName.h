// Parameterised test names from a case's description.
#pragma once

#include <cctype>
#include <string>

// The case's `what`, with every character a test name may not hold as '_'.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.what;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  }
};
