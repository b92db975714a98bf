/*
 * Interleaves the two directions of a call into stereo frames and passes them through a bounded
 * queue to one writer thread. create() opens the file first, so a failure starts no thread. The
 * lock guards the queue and the stop flag. Destruction raises the flag, waits for the writer to
 * drain the queue, and only then closes the file.
 */
#include "media/call_recorder.h"

#include <sndfile.h>

namespace kalvane::media {
namespace {

constexpr size_t kMaxBacklogFrames = 250;  // 5 s

}  // namespace

struct CallRecorder::File {
  explicit File(SNDFILE* f) : handle(f) {}
  ~File() { sf_close(handle); }
  SNDFILE* handle;
};

std::unique_ptr<CallRecorder> CallRecorder::create(const std::string& path, int rate,
                                                   std::string* error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    if (error) *error = "Cannot record to " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  sf_command(f, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::unique_ptr<CallRecorder>(new CallRecorder(std::make_unique<File>(f), rate));
}

// writer_ is declared last, so the queue, lock and flag exist before its thread uses them.
CallRecorder::CallRecorder(std::unique_ptr<File> file, int rate)
    : file_(std::move(file)), rate_(rate), writer_([this] { write_loop(); }) {}

CallRecorder::~CallRecorder() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void CallRecorder::add(const int16_t* local, const int16_t* remote, size_t n) {
  std::vector<int16_t> frame(2 * n);
  for (size_t i = 0; i < n; ++i) {
    frame[2 * i] = local[i];
    frame[2 * i + 1] = remote[i];
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // The newest frame is the one dropped, and no silence replaces it: later audio moves earlier
    // in the file.
    if (queue_.size() >= kMaxBacklogFrames) return;
    queue_.push_back(std::move(frame));
  }
  wake_.notify_one();
}

void CallRecorder::write_loop() {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
    while (!queue_.empty()) {
      std::vector<int16_t> frame = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      // Counted in left-right pairs: 320 values are 160.
      sf_writef_short(file_->handle, frame.data(), static_cast<sf_count_t>(frame.size() / 2));
      g.lock();
    }
    if (stopping_) return;
  }
}

}  // namespace kalvane::media
