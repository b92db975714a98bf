/*
 * Puts a fault filter between a caller and a UDP socket, and builds such a filter from a short
 * text. With no filter set, calls go straight to the socket. With one, what the filter returns for
 * an outgoing datagram is sent at once, and what it returns for arriving ones waits in a queue
 * that receive_from empties one by one. Nothing runs in the background: held datagrams move when
 * send_to, receive_from or poll is called, so a caller has to keep calling for delays to end.
 */
#include "tests/support/filtered_socket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/clock.h"

namespace kalvane::transport {
namespace {

constexpr size_t kReadBufferSize = 65536;

bool parse_number(std::string_view text, double* value) {
  const std::string copy(text);
  char* end = nullptr;
  *value = std::strtod(copy.c_str(), &end);
  // The whole text must be a number: for "0.1x" strtod stops at the x, short of the end. Empty
  // text needs its own check, since there the start and the end are the same place.
  return !copy.empty() && end == copy.c_str() + copy.size();
}

}  // namespace

std::optional<std::unique_ptr<FaultFilter>> parse_fault_spec(std::string_view spec,
                                                             std::string* error) {
  const auto fail = [&](const std::string& message) {
    if (error) *error = "fault description: " + message;
    return std::nullopt;
  };
  uint64_t seed = 1;
  int64_t delay_ms = 100;
  FaultFilter::Rates rates;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    const std::string_view item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return fail("no value in \"" + std::string(item) + "\"");
    const std::string_view key = item.substr(0, equals);
    double value = 0;
    if (!parse_number(item.substr(equals + 1), &value)) {
      return fail("bad number in \"" + std::string(item) + "\"");
    }
    // Stays null for seed and delay_ms, whose ranges are checked in the conditions below;
    // "seed=-1" fails its condition and ends in the last branch, like an unknown key.
    double* rate = nullptr;
    if (key == "seed" && value >= 0) {
      seed = static_cast<uint64_t>(value);
    } else if (key == "delay_ms" && value >= 0 && value <= 60000) {
      delay_ms = static_cast<int64_t>(value);
    } else if (key == "drop") {
      rate = &rates.drop;
    } else if (key == "dup") {
      rate = &rates.duplicate;
    } else if (key == "delay") {
      rate = &rates.delay;
    } else if (key == "corrupt") {
      rate = &rates.corrupt;
    } else {
      return fail("unknown or out of range: \"" + std::string(item) + "\"");
    }
    if (rate) {
      if (value < 0 || value > 1) return fail("rate outside 0..1: \"" + std::string(item) + "\"");
      *rate = value;
    }
  }
  return std::make_unique<FaultFilter>(seed, rates, delay_ms);
}

FilteredSocket::FilteredSocket() : FilteredSocket(&monotonic_ms) {}
// An empty std::function throws when called, so it is replaced here.
FilteredSocket::FilteredSocket(Clock clock) : clock_(clock ? std::move(clock) : &monotonic_ms) {}
FilteredSocket::~FilteredSocket() = default;

void FilteredSocket::set_filter(std::unique_ptr<FaultFilter> filter) {
  filter_ = std::move(filter);
  // These have already passed the old filter, and without a filter receive_from never looks at the
  // queue.
  incoming_.clear();
}

bool FilteredSocket::send_to(const SocketAddress& to, const uint8_t* data, size_t size,
                             std::string* error) {
  if (!filter_) return socket_.send_to(to, data, size, error);
  release_due();
  bool ok = true;
  for (const auto& d : filter_->process(Direction::kOutgoing,
                                        {to, std::vector<uint8_t>(data, data + size)}, clock_())) {
    // The send comes before && so that a failed one does not keep later copies back. If the filter
    // returns nothing the result stays true: the sender does not learn of a drop.
    ok = socket_.send_to(d.peer, d.bytes.data(), d.bytes.size(), error) && ok;
  }
  return ok;
}

void FilteredSocket::pull_from_socket() {
  std::vector<uint8_t> buffer(kReadBufferSize);
  for (;;) {
    SocketAddress from;
    bool truncated = false;
    const auto size = socket_.receive_from(buffer.data(), buffer.size(), &from, &truncated);
    if (!size) return;
    if (truncated) continue;
    for (auto& d : filter_->process(
             Direction::kIncoming,
             {from, std::vector<uint8_t>(buffer.begin(), buffer.begin() + *size)}, clock_())) {
      incoming_.push_back(std::move(d));
    }
  }
}

void FilteredSocket::release_due() {
  const int64_t now = clock_();
  for (const auto& d : filter_->release_due(Direction::kOutgoing, now)) {
    socket_.send_to(d.peer, d.bytes.data(), d.bytes.size());
  }
  for (auto& d : filter_->release_due(Direction::kIncoming, now)) incoming_.push_back(std::move(d));
}

std::optional<size_t> FilteredSocket::receive_from(uint8_t* buffer, size_t capacity,
                                                   SocketAddress* from, bool* truncated) {
  if (!filter_) return socket_.receive_from(buffer, capacity, from, truncated);
  if (truncated) *truncated = false;
  release_due();
  // The socket is read only when the queue is empty, so datagrams just released come out before
  // those still in the socket.
  if (incoming_.empty()) pull_from_socket();
  if (incoming_.empty()) return std::nullopt;
  Datagram d = std::move(incoming_.front());
  incoming_.pop_front();
  if (from) *from = d.peer;
  const size_t size = std::min(capacity, d.bytes.size());
  if (size) std::memcpy(buffer, d.bytes.data(), size);
  if (truncated) *truncated = d.bytes.size() > capacity;
  return size;
}

UdpSocket::PollResult FilteredSocket::poll(int timeout_ms) {
  if (!filter_) return socket_.poll(timeout_ms);
  release_due();
  UdpSocket::PollResult result;
  if (!incoming_.empty()) {
    result = socket_.poll(0);
    result.readable = true;
    return result;
  }
  if (const auto due = filter_->next_due_ms()) {
    const int64_t wait = std::max<int64_t>(0, *due - clock_());
    // With 50 ms left and a timeout of 1000 the poll waits 50; a negative timeout gives way to any
    // due time.
    if (timeout_ms < 0 || wait < timeout_ms) timeout_ms = static_cast<int>(wait);
  }
  result = socket_.poll(timeout_ms);
  // A held datagram may have come due during the wait: outgoing ones leave here, incoming ones
  // make the result readable.
  release_due();
  if (!incoming_.empty()) result.readable = true;
  return result;
}

}  // namespace kalvane::transport
