/*
 * Holds one list of codec rows for the whole process and answers lookups from it. Rows, PageRows
 * and Find all read the list behind Current, so rows swapped in by ScopedRows reach each of them
 * at once.
 */
#include "app/CodecTable.h"

#include <utility>

#include "iaxc.h"

namespace codec_table {

namespace {

std::vector<Codec> BuiltIn() {
  // The wideband codecs are allowed by default: a settings file from before
  // they existed leaves them allowed.
  return {
      {IAXC_FORMAT_ILBC, "iLBC", "iLBC", false, false},
      {IAXC_FORMAT_SPEEX, "Speex", "Speex", false, true},
      {IAXC_FORMAT_GSM, "GSM", "GSM", true, true},
      {IAXC_FORMAT_ALAW, "a-law", "aLaw", false, true},
      {IAXC_FORMAT_ULAW, "u-law", "uLaw", false, true},
      {IAXC_FORMAT_G722, "G.722", "G722", true, true},
      {IAXC_FORMAT_SPEEX16, "Speex WB", "SpeexWB", true, true},
      {IAXC_FORMAT_OPUS, "Opus", "Opus", true, true},
      // Named in the call list only: a server may choose them.
      {IAXC_FORMAT_G723_1, "G.723.1", "", false, false},
      {IAXC_FORMAT_G726, "G726", "", false, false},
      {IAXC_FORMAT_ADPCM, "ADPCM", "", false, false},
      {IAXC_FORMAT_SLINEAR, "SLINEAR", "", false, false},
      {IAXC_FORMAT_LPC10, "LPC10", "", false, false},
      {IAXC_FORMAT_G729A, "G.729a", "", false, false},
  };
}

// The list is built on first use, so it does not depend on the order in which static objects are
// initialised.
std::vector<Codec>& Current() {
  static std::vector<Codec> rows = BuiltIn();
  return rows;
}

}  // namespace

const std::vector<Codec>& Rows() { return Current(); }

// The pointers lead into the current list and must not be kept across a ScopedRows being made or
// destroyed.
std::vector<const Codec*> PageRows() {
  std::vector<const Codec*> rows;
  for (const Codec& codec : Rows())
    if (codec.OnPage()) rows.push_back(&codec);
  return rows;
}

const Codec* Find(int format) {
  for (const Codec& codec : Rows())
    if (codec.format == format) return &codec;
  return nullptr;
}

// The old rows are moved out in the initialiser, before the body puts in the new ones.
ScopedRows::ScopedRows(std::vector<Codec> rows) : previous_(std::move(Current())) {
  Current() = std::move(rows);
}

ScopedRows::~ScopedRows() { Current() = std::move(previous_); }

}  // namespace codec_table
