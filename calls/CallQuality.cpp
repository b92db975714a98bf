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
  // become "ring ..." at any font size, nor a running time lose its seconds.
  // The longer words count only while a row shows them, so that a narrow
  // layout keeps its Remote column.
  int state = TextWidth(*this, _("State"));
  for (calls::RowPhase p : {calls::RowPhase::kCalling, calls::RowPhase::kRingingOut,
                            calls::RowPhase::kRingingIn, calls::RowPhase::kEnded})
    state = std::max(state, TextWidth(*this, calls::PhaseWord(p)));
  state = std::max(state, TextWidth(*this, _("Conference")));
  state = std::max(state, TextWidth(*this, calls::TimedText(calls::RowPhase::kActive, "00:00")));
  const int baseState = std::max(state, 60);
  for (long row = 0; row < GetItemCount(); ++row) {
    wxString text = GetItemText(row, 1);
    // A running time is measured at its widest minutes, so the column does
    // not move every ten seconds.
    if (!text.empty() && wxIsdigit(text.Last()))
      text = calls::TimedText(rows_.Phase(static_cast<int>(row)), "00:00");
    state = std::max(state, TextWidth(*this, text));
  }
  state = std::max(state, 60);
  if (GetColumnWidth(1) != state) SetColumnWidth(1, state);
  int quality = TextWidth(*this, _("Quality"));
  const int baseQuality = quality;
  // Room for the image of badges and bars while a row shows one.
  int imageWidth = 0, imageHeight = 0;
  if (GetImageList(wxIMAGE_LIST_SMALL))
    GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, imageWidth, imageHeight);
  for (long row = 0; row < GetItemCount(); ++row)
    if (BadgesOfRow(static_cast<int>(row)) || BarsOfRow(static_cast<int>(row)))
      quality = std::max(quality, imageWidth + kCellMargin);
  SetColumnWidth(3, quality);
  // Never narrower than its columns with the Remote header whole (a
  // translation may be longer than the layout's English), as they are
  // without a call: a long State or the badges never grow the window.
  const wxSize min = GetMinSize();
  const int whole = GetColumnWidth(0) + baseState + RemoteMinWidth() + baseQuality + 5;
  if (min.x < whole) SetMinSize(wxSize(whole, min.y));
}

int CallList::RemoteMinWidth() const { return std::max(TextWidth(*this, _("Remote")), 80); }

void CallList::AutoSize() {
  int others = 0;
  for (int i = 0; i < GetColumnCount(); ++i)
    if (i != 2) others += GetColumnWidth(i);
  // Remote takes what the others leave; in a narrow layout with a long State
  // or the badges it gives way down to 40 pixels rather than push Quality
  // out of sight (its whole text is in the row's tooltip).
  SetColumnWidth(2, std::max(GetClientSize().x - others - 5, 40));
}

bool CallList::ShowQuality(const iaxc_ev_netstats& stats) {
  const long row = stats.callNo;
  if (row < 0 || row >= GetItemCount() || !holdsCall_[static_cast<size_t>(row)]) return false;
  CallQuality& q = quality_[static_cast<size_t>(row)];
  const QualityMark before = q.mark;
  q = EstimateQuality(stats);
  if (q.mark == QualityMark::Unknown) q.mark = before;  // no voice in this report: keep the mark
  if (q.mark != before) ShowBadges(row);
  return q.mark == QualityMark::Poor && before != QualityMark::Poor;
}

const CallQuality& CallList::QualityOf(int row) const {
  static const CallQuality none;
  if (row < 0 || row >= static_cast<int>(quality_.size())) return none;
  return quality_[static_cast<size_t>(row)];
}

void CallList::ClearQuality(long row) {
  quality_[static_cast<size_t>(row)] = CallQuality{};
  ShowBadges(row);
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
    const wxString failed = rows_.Phase(static_cast<int>(row)) == calls::RowPhase::kFailed
                                ? rows_.Text(static_cast<int>(row), 0)
                                : wxString();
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
