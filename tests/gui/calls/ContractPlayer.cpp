// A stand-in for the engine's sound player that keeps exactly the engine's
// promise and no more: it copies the record (not the samples), reads the
// samples on its own thread while a sound plays, after iaxc_stop_sound
// returns it never touches that sound's samples again, and it frees the
// samples of a malloced sound (with free()) when the sound ends or is
// stopped. Built with AddressSanitizer, any read of a buffer released too
// early ends the test, and a copy nobody frees shows as a leak.
#include "tests/gui/calls/ContractPlayer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "iaxc.h"

namespace {

struct Player {
  std::mutex lock;
  std::list<iaxc_sound> sounds;
  int nextId = 1;
  std::atomic<bool> running{true};
  std::atomic<long long> samplesRead{0};
  std::atomic<long long> checksum{0};
  std::atomic<int> samplesPerTick{80};  // 10 ms of sound per millisecond
  std::thread thread{[this] { Run(); }};

  ~Player() {
    running = false;
    thread.join();
    for (iaxc_sound& s : sounds) Release(s);
  }

  void Run() {
    while (running) {
      {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = sounds.begin(); it != sounds.end();) {
          if (Play(*it, samplesPerTick)) {
            ++it;
          } else {
            Release(*it);
            it = sounds.erase(it);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static void Release(iaxc_sound& s) {
    if (s.malloced) std::free(s.data);
    s.data = nullptr;
  }

  // Returns false once the sound has run out its passes.
  bool Play(iaxc_sound& s, int n) {
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
      if (s.len <= 0) return false;
      if (s.pos >= s.len) {
        if (s.repeat-- <= 0) return false;
        s.pos = 0;
      }
      sum += s.data[s.pos++];
      ++samplesRead;
    }
    checksum += sum;
    return true;
  }
};

Player& player() {
  static Player instance;
  return instance;
}

}  // namespace

extern "C" int iaxc_play_sound(struct iaxc_sound* sound, int ring) {
  Player& p = player();
  std::lock_guard<std::mutex> guard(p.lock);
  iaxc_sound copy = *sound;
  copy.channel = ring;
  copy.pos = 0;
  copy.id = p.nextId++;
  copy.next = nullptr;
  p.sounds.push_back(copy);
  return copy.id;
}

extern "C" int iaxc_stop_sound(int id) {
  Player& p = player();
  std::lock_guard<std::mutex> guard(p.lock);
  for (auto it = p.sounds.begin(); it != p.sounds.end(); ++it)
    if (it->id == id) {
      Player::Release(*it);
      p.sounds.erase(it);
      return 0;
    }
  return -1;
}

namespace contract_player {

int Playing() {
  Player& p = player();
  std::lock_guard<std::mutex> guard(p.lock);
  return static_cast<int>(p.sounds.size());
}

int PlayingCopies() {
  Player& p = player();
  std::lock_guard<std::mutex> guard(p.lock);
  int copies = 0;
  for (const iaxc_sound& s : p.sounds) copies += s.malloced != 0;
  return copies;
}

long long SamplesRead() { return player().samplesRead; }

void SetSpeed(int samplesPerMillisecond) { player().samplesPerTick = samplesPerMillisecond; }

}  // namespace contract_player
