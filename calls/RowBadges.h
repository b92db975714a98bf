// The small images a call row shows in its Quality cell: a wideband "HD"
// badge, a lock for an encrypted call and the call's quality as signal bars.
// The program draws them itself, so they need no emoji font and stay sharp
// at any scale.
#pragma once

#include <wx/bitmap.h>

#include <memory>

class wxImageList;

namespace calls {

enum BadgeBits { kBadgeWideband = 1, kBadgeEncrypted = 2 };

// The badges of a call in these state flags and format.
int BadgesOf(int state, int format);
// A wideband format: G.722, Speex wideband, Opus or 16 kHz linear.
bool IsWideband(int format);

// Signal bars filled for a quality: 0 while unknown, 1 poor, 2 fair, 3 good.
// The number of filled bars tells them apart without colour.
constexpr int kMaxBars = 3;

// The image of a cell with these badges and bars (0 blank).
int ImageIndex(int badges, int bars);

// One image per combination of badges and bars (see ImageIndex),
// `height` pixels high at scale 1, drawn for `scale`.
std::unique_ptr<wxImageList> MakeBadgeImages(int height, double scale);
// The width of every badge image at scale 1 for that height.
int BadgeImageWidth(int height);

}  // namespace calls
