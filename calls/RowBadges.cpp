/*
 * Turns a call's state and format into badge bits and draws the matching images ahead of time.
 * MakeBadgeImages makes one image for each mix of badges and bars, in the order ImageIndex counts
 * them, so the two must change together. The Draw helpers measure in multiples of the height from
 * a left edge they are given, and BadgeImageWidth adds up the same width constants, so widening a
 * part there widens the image too.
 */
#include "calls/RowBadges.h"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>

#include "iaxc.h"

namespace calls {

namespace {

// The parts' widths as multiples of the height.
constexpr double kHdWidth = 1.5;
constexpr double kLockWidth = 0.8;
constexpr double kGap = 0.15;
constexpr double kBarsWidth = 0.9;
constexpr int kBadgeKinds = 4;  // every combination of the two badges

void DrawHd(wxGraphicsContext& gc, double x, double h) {
  const double w = h * kHdWidth;
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.SetBrush(wxBrush(wxColour(24, 96, 170)));
  gc.DrawRoundedRectangle(x, h * 0.08, w, h * 0.84, h * 0.18);
  wxFont font(wxFontInfo(wxSize(0, static_cast<int>(std::lround(h * 0.62)))).Bold());
  gc.SetFont(font, *wxWHITE);
  double tw = 0, th = 0;
  gc.GetTextExtent("HD", &tw, &th);
  gc.DrawText("HD", x + (w - tw) / 2, (h - th) / 2);
}

void DrawLock(wxGraphicsContext& gc, double x, double h) {
  const double w = h * kLockWidth;
  const wxColour metal(150, 110, 20);
  // The shackle: an arch above the body.
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.SetPen(wxPen(metal, std::max(1, static_cast<int>(std::lround(h * 0.12)))));
  wxGraphicsPath shackle = gc.CreatePath();
  const double r = w * 0.3;
  shackle.MoveToPoint(x + w / 2 - r, h * 0.5);
  // The arc's centre lies r below 0.1 h, so the top of the arch stays at 0.1 h whatever its
  // radius.
  shackle.AddLineToPoint(x + w / 2 - r, h * 0.1 + r);
  shackle.AddArc(x + w / 2, h * 0.1 + r, r, M_PI, 0, true);
  shackle.AddLineToPoint(x + w / 2 + r, h * 0.5);
  gc.StrokePath(shackle);
  // The body with its keyhole.
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.SetBrush(wxBrush(wxColour(215, 165, 30)));
  // Starts above the ends of the shackle's legs (0.45 h against 0.5 h) and is drawn after them, so
  // it covers them.
  gc.DrawRoundedRectangle(x, h * 0.45, w, h * 0.5, h * 0.08);
  gc.SetBrush(wxBrush(wxColour(90, 60, 10)));
  gc.DrawEllipse(x + w / 2 - h * 0.07, h * 0.6, h * 0.14, h * 0.14);
}

// Three rising bars; the filled ones in the quality's colour, the others
// only outlined.
void DrawBars(wxGraphicsContext& gc, double x, double h, int bars) {
  static const wxColour kColours[] = {wxColour(200, 40, 30), wxColour(220, 140, 0),
                                      wxColour(30, 150, 50)};
  // With no bars the clamp gives index 0 instead of -1; the colour then goes unused.
  const wxColour fill = kColours[std::clamp(bars, 1, kMaxBars) - 1];
  const wxColour empty(140, 140, 140);
  const double step = h * kBarsWidth / kMaxBars;
  const double w = step * 0.7;
  for (int i = 0; i < kMaxBars; ++i) {
    // The tops come out at 0.62 h, 0.35 h and 0.08 h, over a shared base line at 0.92 h.
    const double top = h * (0.62 - 0.27 * i);
    const double bottom = h * 0.92;
    if (i < bars) {
      gc.SetPen(*wxTRANSPARENT_PEN);
      gc.SetBrush(wxBrush(fill));
    } else {
      gc.SetPen(wxPen(empty, 1));
      gc.SetBrush(*wxTRANSPARENT_BRUSH);
    }
    gc.DrawRectangle(x + i * step, top, w, bottom - top);
  }
}

}  // namespace

// The badges are the low part: a lock (2) with 3 bars gives 2 + 4 * 3 = 14, which MakeBadgeImages
// splits again into 14 % 4 = 2 and 14 / 4 = 3.
int ImageIndex(int badges, int bars) {
  return (badges & (kBadgeWideband | kBadgeEncrypted)) +
         kBadgeKinds * std::clamp(bars, 0, kMaxBars);
}

bool IsWideband(int format) {
  return format &
         (IAXC_FORMAT_G722 | IAXC_FORMAT_SPEEX16 | IAXC_FORMAT_OPUS | IAXC_FORMAT_SLINEAR16);
}

int BadgesOf(int state, int format) {
  if (!(state & IAXC_CALL_STATE_ACTIVE)) return 0;
  int bits = 0;
  if (IsWideband(format)) bits |= kBadgeWideband;
  if (state & IAXC_CALL_STATE_ENCRYPTED) bits |= kBadgeEncrypted;
  return bits;
}

int BadgeImageWidth(int height) {
  // The parts and gaps add up to 3.5 heights, rounded up so the last bar is not cut off: a height
  // of 15 gives 52.5, so 53.
  return static_cast<int>(std::ceil(height * (kHdWidth + kLockWidth + 2 * kGap + kBarsWidth)));
}

std::unique_ptr<wxImageList> MakeBadgeImages(int height, double scale) {
  const int width = BadgeImageWidth(height);
  constexpr int kCount = kBadgeKinds * (kMaxBars + 1);
  auto images = std::make_unique<wxImageList>(width, height, true, kCount);
  const int pw = static_cast<int>(std::lround(width * scale));
  const int ph = static_cast<int>(std::lround(height * scale));
  for (int index = 0; index < kCount; ++index) {
    const int bits = index % kBadgeKinds;
    const int bars = index / kBadgeKinds;
    wxImage image(pw, ph);
    image.InitAlpha();
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) image.SetAlpha(x, y, 0);
    {
      std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
      // Without a context the transparent image is still added below, so the images after it keep
      // their index.
      if (gc) {
        // From here on the parts are placed in unscaled units, while the image itself has the
        // scaled pixels.
        gc->Scale(scale, scale);
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        const double h = height;
        // Each part keeps its place, so the lock never moves.
        double x = 0;
        if (bits & kBadgeWideband) DrawHd(*gc, x, h);
        x += h * (kHdWidth + kGap);
        if (bits & kBadgeEncrypted) DrawLock(*gc, x, h);
        x += h * (kLockWidth + kGap);
        if (bars) DrawBars(*gc, x, h, bars);
      }
    }  // the context writes into the image when it goes
    images->Add(wxBitmap(image, -1, scale));
  }
  return images;
}

}  // namespace calls
