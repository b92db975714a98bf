/*
 * Maps between stored codec formats and rows of the page; an index means the same row in the table
 * and in each Flags set.
 */
#include "prefs/CodecRules.h"

#include <algorithm>

#include "app/CodecTable.h"

namespace codecs {

std::optional<int> RadioFor(int preferred) {
  const auto rows = codec_table::PageRows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->format == preferred) return static_cast<int>(i);
  return std::nullopt;
}

int PreferredFrom(const Flags& preferSelected, int current) {
  const auto rows = codec_table::PageRows();
  for (size_t i = 0; i < rows.size() && i < preferSelected.size(); ++i)
    if (preferSelected[i]) current = rows[i]->format;
  return current;
}

Flags AllowPreferred(const Flags& preferSelected, Flags allowed) {
  // Grown first so that the loop can index it: allowed {true} with selected {false, true} gives
  // {true, true}.
  allowed.resize(std::max(allowed.size(), preferSelected.size()), false);
  for (size_t i = 0; i < preferSelected.size(); ++i)
    if (preferSelected[i]) allowed[i] = true;
  return allowed;
}

}  // namespace codecs
