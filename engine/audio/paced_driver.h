// Drivers paced by the system clock: the file driver (raw 16-bit mono files
// named by KALVANE_AUDIO_IN, _OUT and _RING, at 8 kHz or the rate
// KALVANE_AUDIO_FILE_RATE gives, 8000 or 16000) and the silent null driver,
// which runs at whatever rate the media engine asks for.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/audio_driver.h"

namespace kalvane::audio {

struct FileNames {
  std::string in, out, ring;  // empty: silence in, nothing written
  int rate = 8000;            // of all three files
};

class PacedDriver : public AudioDriver {
 public:
  // With `files` null the driver is the null device.
  explicit PacedDriver(const FileNames* files);
  ~PacedDriver() override;

  const char* name() const override { return files_ ? "file" : "null"; }
  std::vector<Device> devices() const override { return devices_; }
  void selected(int* input, int* output, int* ring) const override;
  bool start(FrameSink* sink, std::string* error) override;
  void stop() override;
  bool select(int input, int output, int ring, std::string* error) override;
  void request_rate(int rate) override;

  uint64_t frames() const { return frames_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  void run();
  void tick();

  std::unique_ptr<FileNames> files_;
  std::vector<Device> devices_;
  mutable std::mutex lock_;
  int input_ = 0, output_ = 0, ring_ = 0;
  File in_, out_, ring_file_;
  bool opened_ = false;
  FrameSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<int> rate_{8000};
};

FileNames file_names_from_environment();

}  // namespace kalvane::audio
