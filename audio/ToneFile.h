// Sound files for call tones, read into what the engine plays: mono 16-bit
// samples at 8000 per second. WAV, Ogg, FLAC and the other formats the sound
// file library knows are decoded, mixed down and resampled; any other file
// is taken as raw samples in that form, as tone files always were.
#pragma once

#include <wx/string.h>

#include <optional>
#include <vector>

namespace tones {

// A tone longer than this (about 17 minutes) is no tone.
constexpr long kMaxToneSamples = 8 * 1024 * 1024;

// One pass of the tone: the file's sound followed by as much silence; or
// nothing, with `error` saying why.
std::optional<std::vector<short>> ReadToneFile(const wxString& path, wxString& error);

// Mixes interleaved frames of `channels` down to one and resamples them from
// `rate` to 8000 per second.
std::vector<short> ToToneSamples(const std::vector<float>& interleaved, int channels, int rate);

// The file dialog's choice of tone files.
wxString ToneFileWildcard();

}  // namespace tones
