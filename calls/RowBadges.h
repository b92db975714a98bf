// The small images a call row shows beside its quality mark: a wideband
// "HD" badge and a lock for an encrypted call.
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

// One image per combination of badges (the index is the bits, 0 blank),
// `height` pixels high at scale 1, drawn for `scale`.
std::unique_ptr<wxImageList> MakeBadgeImages(int height, double scale);
// The width of every badge image at scale 1 for that height.
int BadgeImageWidth(int height);

}  // namespace calls
