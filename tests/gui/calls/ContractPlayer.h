// What the test sees of the stand-in sound player.
#pragma once

namespace contract_player {
int Playing();                             // sounds still playing
int PlayingCopies();                       // of them, those whose samples the player frees
long long SamplesRead();                   // samples read from ringers' buffers so far
void SetSpeed(int samplesPerMillisecond);  // 8 is real time
}  // namespace contract_player
