// Level meters: a level in dB full scale becomes a meter value 0..100.
#pragma once

// Truncates toward zero, clamps to -50..0 dB and maps linearly: -50 dB or
// quieter gives 0, 0 dB or louder gives 100 (always even).
int MeterValue(float levelDb);
