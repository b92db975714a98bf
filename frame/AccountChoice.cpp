#include "frame/AccountChoice.h"

#include <gtk/gtk.h>
#include <wx/stopwatch.h>
#include <wx/weakref.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr size_t kAtOnce = 50;  // names measured and added right away
constexpr long kSliceMs = 20;   // then at most this long between events
// Below the toolkit's own idle work (its posted events, the engine's among
// them), which is below input and drawing.
constexpr int kPriority = G_PRIORITY_LOW + 10;

struct Fill {
  wxWeakRef<wxChoice> choice;  // null once the drop-down is gone
  wxArrayString names;
  wxString current;
  size_t next = 0;
};
using FillPtr = std::shared_ptr<Fill>;

// The fill going on for each drop-down; a newer one replaces it.
std::map<wxChoice*, FillPtr>& Fills() {
  static std::map<wxChoice*, FillPtr> fills;
  return fills;
}

void SelectIfAdded(wxChoice* choice, const Fill& fill, size_t from) {
  for (size_t i = from; i < fill.next; ++i)
    if (fill.names[i] == fill.current) choice->SetSelection(static_cast<int>(i));
}

// One slice, from the toolkit's idle time: the user's input and drawing
// come first.
gboolean AddSlice(gpointer data) {
  const FillPtr fill = *static_cast<FillPtr*>(data);
  wxChoice* choice = fill->choice.get();
  if (!choice) return G_SOURCE_REMOVE;
  auto it = Fills().find(choice);
  if (it == Fills().end() || it->second != fill) return G_SOURCE_REMOVE;  // replaced
  const size_t from = fill->next;
  wxStopWatch watch;
  wxArrayString slice;
  // The cost of each item grows with the list: add in steps, timed.
  while (fill->next < fill->names.size() && watch.Time() < kSliceMs) {
    const size_t end = std::min(fill->names.size(), fill->next + 25);
    slice.clear();
    for (size_t i = fill->next; i < end; ++i) slice.Add(fill->names[i]);
    choice->Append(slice);
    fill->next = end;
  }
  SelectIfAdded(choice, *fill, from);
  if (fill->next < fill->names.size()) return G_SOURCE_CONTINUE;
  Fills().erase(choice);
  return G_SOURCE_REMOVE;
}

}  // namespace

void FillAccountChoice(wxChoice* choice, const wxArrayString& names, const wxString& current) {
  auto fill = std::make_shared<Fill>();
  fill->choice = choice;
  fill->names = names;
  fill->current = current;
  fill->next = std::min(names.size(), kAtOnce);
  wxArrayString first;
  for (size_t i = 0; i < fill->next; ++i) first.Add(names[i]);
  choice->SetMinSize(wxDefaultSize);
  choice->Set(first);
  choice->SetSelection(wxNOT_FOUND);
  SelectIfAdded(choice, *fill, 0);
  if (fill->next == names.size()) {
    Fills().erase(choice);
    return;
  }
  // The width comes from the first names; the toolkit is told not to
  // measure the rest, and the full minimum size keeps them from being
  // measured again at each layout.
  const wxSize fit = choice->GetBestSize();
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(choice->GetHandle()))) {
    if (GTK_IS_CELL_VIEW(view)) gtk_cell_view_set_fit_model(GTK_CELL_VIEW(view), FALSE);
  }
  choice->SetMinSize(fit);
  Fills()[choice] = fill;
  g_idle_add_full(kPriority, AddSlice, new FillPtr(fill),
                  [](gpointer data) { delete static_cast<FillPtr*>(data); });
}
