// Records a call to a WAV file: 16-bit stereo at the call's rate, the left
// channel what went to the remote party, the right what it sent. The media
// thread only hands frames over; a thread of the recorder's own writes them,
// and the file's header is brought up to date with every write, so the file
// stays whole and playable however the program ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalvane::media {

class CallRecorder {
 public:
  // Null, with the reason in `error`, when the file cannot be created.
  static std::unique_ptr<CallRecorder> create(const std::string& path, int rate,
                                              std::string* error);
  ~CallRecorder();  // writes what is left and closes the file
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  int rate() const { return rate_; }
  // One frame of each direction, `n` samples at rate(); never blocks on the
  // disk. Frames beyond a few seconds of backlog are dropped (a stalled
  // disk must not grow memory without end).
  void add(const int16_t* local, const int16_t* remote, size_t n);

 private:
  struct File;
  CallRecorder(std::unique_ptr<File> file, int rate);
  void write_loop();

  std::unique_ptr<File> file_;
  int rate_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::vector<int16_t>> queue_;  // interleaved frames
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace kalvane::media
