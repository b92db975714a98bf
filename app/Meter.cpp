#include "app/Meter.h"

int MeterValue(float levelDb) {
  // Compare before converting: NaN and huge values must not reach the cast.
  if (!(levelDb > -50.0f)) return 0;
  if (levelDb >= 0.0f) return 100;
  const int db = static_cast<int>(levelDb);  // toward zero: -25.9 is -25
  return (db + 50) * 100 / 50;
}
