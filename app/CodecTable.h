// Every audio format the program names, one row each: its IAXC_FORMAT_* bit,
// the name shown in the call list, and for the formats the Codecs page offers
// the settings key and default of its Allow box and the names of its two
// controls ("Prefer" + page name, "Allow" + page name). The page binds its
// rows, the main window builds the allowed mask and the call list names the
// call's codec from this one table.
#pragma once

#include <string>
#include <vector>

namespace codec_table {

struct Codec {
  int format;         // the IAXC_FORMAT_* bit
  std::string shown;  // the call list's name
  // On the Codecs page when not empty: the controls' suffix; the Allow key
  // is "Allow" + page under /Codecs.
  std::string page;
  bool allowedByDefault;
  // False for a format the engine does not send or take: the page shows it
  // greyed, saying why, and never offers it as the preferred codec.
  bool engineUses;

  std::string AllowKey() const { return "Allow" + page; }
  std::string PreferControl() const { return "Prefer" + page; }
  bool OnPage() const { return !page.empty(); }
};

// The rows, page rows in the page's order first.
const std::vector<Codec>& Rows();
// The page's rows, in order.
std::vector<const Codec*> PageRows();
// The row of a format bit; null when no row has exactly that bit.
const Codec* Find(int format);

// Tests replace the rows to show that one row reaches every place; the
// previous rows come back when the returned object is destroyed.
class ScopedRows {
 public:
  explicit ScopedRows(std::vector<Codec> rows);
  ~ScopedRows();
  ScopedRows(const ScopedRows&) = delete;
  ScopedRows& operator=(const ScopedRows&) = delete;

 private:
  std::vector<Codec> previous_;
};

}  // namespace codec_table
