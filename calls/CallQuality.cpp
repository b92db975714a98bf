// The call list's Quality column, its tooltip and the widths that keep every
// column's text whole.
#include <wx/intl.h>

#include <algorithm>

#include "calls/CallList.h"
#include "calls/CallText.h"

namespace {

constexpr int kCellMargin = 16;  // the cell's padding on both sides

int TextWidth(const wxWindow& w, const wxString& text) {
  return w.GetTextExtent(text).x + kCellMargin;
}

}  // namespace

void CallList::FitColumns() {
  // The State texts and marks in the list's own font: "ring out" must not
  // become "ring ..." at any font size.
  int state = TextWidth(*this, _("State"));
  for (const wxString& t : {_("ring out"), _("ring in"), _("ACTIVE"), _("Conference")})
    state = std::max(state, TextWidth(*this, t));
  SetColumnWidth(1, std::max(state, 60));
  int quality = TextWidth(*this, _("Quality"));
  for (QualityMark m : {QualityMark::Good, QualityMark::Fair, QualityMark::Poor})
    quality = std::max(quality, TextWidth(*this, MarkText(m)));
  SetColumnWidth(3, quality);
  // Never narrower than its columns with the Remote header whole (a
  // translation may be longer than the layout's English).
  const wxSize min = GetMinSize();
  const int whole = GetColumnWidth(0) + GetColumnWidth(1) + RemoteMinWidth() + quality + 5;
  if (min.x < whole) SetMinSize(wxSize(whole, min.y));
}

int CallList::RemoteMinWidth() const { return std::max(TextWidth(*this, _("Remote")), 80); }

void CallList::AutoSize() {
  int others = 0;
  for (int i = 0; i < GetColumnCount(); ++i)
    if (i != 2) others += GetColumnWidth(i);
  SetColumnWidth(2, std::max(GetClientSize().x - others - 5, RemoteMinWidth()));
}

bool CallList::ShowQuality(const iaxc_ev_netstats& stats) {
  const long row = stats.callNo;
  if (row < 0 || row >= GetItemCount() || !holdsCall_[static_cast<size_t>(row)]) return false;
  CallQuality& q = quality_[static_cast<size_t>(row)];
  const QualityMark before = q.mark;
  q = EstimateQuality(stats);
  if (q.mark == QualityMark::Unknown) q.mark = before;  // no voice in this report: keep the mark
  SetItem(row, 3, MarkText(q.mark));
  return q.mark == QualityMark::Poor && before != QualityMark::Poor;
}

const CallQuality& CallList::QualityOf(int row) const {
  static const CallQuality none;
  if (row < 0 || row >= static_cast<int>(quality_.size())) return none;
  return quality_[static_cast<size_t>(row)];
}

void CallList::ClearQuality(long row) {
  quality_[static_cast<size_t>(row)] = CallQuality{};
  SetItem(row, 3, wxString());
}

void CallList::OnQualityTip(wxMouseEvent& event) {
  event.Skip();
  auto* window = static_cast<wxWindow*>(event.GetEventObject());
  const long row = RowUnder(event);
  wxString tip;
  if (row >= 0) {
    // The Remote cell may be cut short in a narrow layout: the tip has it
    // whole, a failed call's reason after what happened to it.
    tip = GetItemText(row, 2);
    const wxString failed = failedState_[static_cast<size_t>(row)];
    if (!failed.empty() && !tip.empty()) tip = failed + ": " + tip;
    const CallQuality& q = quality_[static_cast<size_t>(row)];
    if (q.mark != QualityMark::Unknown) {
      if (!tip.empty()) tip += "\n";
      tip += MarkText(q.mark) + ": " + FiguresText(q);
    }
  }
  if (window->GetToolTipText() == tip) return;
  if (tip.empty())
    window->UnsetToolTip();
  else
    window->SetToolTip(tip);
}
