// G.711 u-law and A-law, table driven, bit-exact to the ITU-T tables.
#pragma once

#include <cstdint>

namespace kalvane::media::g711 {

uint8_t linear_to_ulaw(int16_t sample);
int16_t ulaw_to_linear(uint8_t code);
uint8_t linear_to_alaw(int16_t sample);
int16_t alaw_to_linear(uint8_t code);

}  // namespace kalvane::media::g711
