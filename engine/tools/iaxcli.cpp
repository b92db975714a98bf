// iaxcli: a command-line IAX2 client on the engine, for tests and by hand.
//
// Prints every engine event as a JSON line on stdout and reads commands on
// stdin, one per line (plain words, or {"cmd": "...", "arg": "..."}):
//   call DIAL | answer N | select N | reject | hangup | dtmf DIGITS |
//   hold N | unhold N | join N | leave N | record N PATH | stoprecord N |
//   transfer N TARGET | register USER:PASS@HOST |
//   unregister ID | callerid NAME,NUMBER |
//   security USER:PASS@HOST off|offered|required[,noplain] | quit
// The run ends on "quit" or after --duration ms; at the end of input the
// scripted options (--answer, --hangup-after, ...) still play out.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agenda.h"
#include "bound_port.h"
#include "cli_devices.h"
#include "event_json.h"
#include "iaxc.h"
#include "json_line.h"
#include "kalvane_version.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled by parse_options() before the engine starts and only read afterwards, so on_event() and
// the agenda's steps use it without a lock. A negative answer_after_ms, hangup_after_ms or filters
// means "not given"; 0 is a real value.
struct Options {
  int port = 0;
  int calls = 2;
  std::string audio = "null";
  std::string audio_in;   // file driver: raw 16-bit 8 kHz samples to send
  std::string audio_out;  // file driver: where received audio is written
  std::string devices;    // "IN,OUT,RING" by name; applied again when the list changes
  std::vector<std::string> registrations;
  std::vector<std::string> security;  // "user:pass@host policy[,noplain]"
  std::string dial;
  int answer_after_ms = -1;
  std::string dtmf;
  bool hold = false;
  std::string transfer;
  int hangup_after_ms = -1;
  long duration_ms = 30000;
  // While both are 0, iaxc_set_formats() is not called and the engine keeps its own formats.
  int preferred = 0;
  int allowed = 0;
  std::string caller_name = "iaxcli";
  std::string caller_number = "";
  bool levels = false;
  bool accept_direct = false;  // calls from any address (engine to engine)
  int filters = -1;            // -1: the engine's own
};

// Held for a whole line with its newline, because the engine's callback and the main thread both
// print and their output must not mix.
std::mutex out_mutex;

void print_line(const std::string &line) {
  std::lock_guard<std::mutex> lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is otherwise held back in blocks; a program reading the events needs each one
  // at once.
  std::fflush(stdout);
}

void say(const std::string &event, const std::string &message) {
  print_line(kalvane::tools::JsonLine().add("event", event).add("message", message).str());
}

Options opts;
kalvane::tools::Agenda agenda;
// Guards the two sets below. on_event() holds it while it calls agenda.at(), so the order is this
// lock, then the agenda's. run_due() calls its steps with no lock held, so a step may cause new
// events without a deadlock.
std::mutex state_mutex;
std::set<int> ringing_seen;   // incoming calls already scheduled to answer
std::set<int> complete_seen;  // answered calls whose script has run

void print_usage(FILE *to, const char *argv0) {
  std::fprintf(to,
               "usage: %s [--port N] [--calls N]\n"
               "  [--audio file|null|soundcard|pulse|portaudio] [--devices IN,OUT,RING]\n"
               "  [--audio-in FILE] [--audio-out FILE]\n"
               "  [--register user:pass@host]... [--call dialstring] [--answer MS]\n"
               "  [--dtmf DIGITS] [--hold] [--transfer TARGET] [--hangup-after MS]\n"
               "  [--duration MS] [--formats PREFERRED,ALLOWED] [--callerid NAME,NUMBER]\n"
               "  [--levels] [--filters MASK] [--accept-direct]\n"
               "  [--security 'user:pass@host off|offered|required[,noplain]']...\n"
               "       %s --help | --version\n",
               argv0, argv0);
}

// Exit status 2 sets a bad command line apart from 1, which main() returns when the engine does
// not start.
int usage(const char *argv0) {
  print_usage(stderr, argv0);
  return 2;
}

// Base 0 accepts decimal, hexadecimal and octal: "0x10" is 16 and "010" is 8. The whole text must
// be a number, so "" and "12a" are refused, but *value is written even then.
bool parse_int(const char *text, long *value) {
  char *end = nullptr;
  *value = std::strtol(text, &end, 0);
  return end != text && *end == '\0';
}

// Stops at the first bad option. Repeated --register and --security options add up; for the others
// the last one counts.
bool parse_options(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    const char *value = has_value ? argv[i + 1] : "";
    long number = 0;
    // Generic so that int and long fields can share it. On failure neither the target nor i
    // changes; on success i moves past the value.
    auto take_int = [&](auto *target) {
      if (!has_value || !parse_int(value, &number)) return false;
      *target = static_cast<std::remove_pointer_t<decltype(target)>>(number);
      ++i;
      return true;
    };
    auto take_text = [&](std::string *target) {
      if (!has_value) return false;
      *target = value;
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "--port") {
      ok = take_int(&opts.port);
    } else if (arg == "--calls") {
      ok = take_int(&opts.calls);
    } else if (arg == "--audio") {
      ok = take_text(&opts.audio);
    } else if (arg == "--audio-in") {
      ok = take_text(&opts.audio_in);
    } else if (arg == "--audio-out") {
      ok = take_text(&opts.audio_out);
    } else if (arg == "--devices") {
      ok = take_text(&opts.devices) && opts.devices.find(',') != std::string::npos;
    } else if (arg == "--register") {
      std::string reg;
      ok = take_text(&reg);
      // A missing value pushes an empty entry, but ok is then false and main() ends before the
      // list is used.
      opts.registrations.push_back(reg);
    } else if (arg == "--security") {
      std::string spec;
      ok = take_text(&spec);
      opts.security.push_back(spec);
    } else if (arg == "--call") {
      ok = take_text(&opts.dial);
    } else if (arg == "--answer") {
      ok = take_int(&opts.answer_after_ms);
    } else if (arg == "--dtmf") {
      ok = take_text(&opts.dtmf);
    } else if (arg == "--hold") {
      opts.hold = true;
    } else if (arg == "--transfer") {
      ok = take_text(&opts.transfer);
    } else if (arg == "--hangup-after") {
      ok = take_int(&opts.hangup_after_ms);
    } else if (arg == "--duration") {
      ok = take_int(&opts.duration_ms);
    } else if (arg == "--accept-direct") {
      opts.accept_direct = true;
    } else if (arg == "--levels") {
      opts.levels = true;
    } else if (arg == "--filters") {
      ok = take_int(&opts.filters);
    } else if (arg == "--formats" || arg == "--callerid") {
      // Both options take one argument split at its first comma: --formats 4,6 gives preferred 4
      // and allowed 6.
      std::string pair;
      ok = take_text(&pair);
      const size_t comma = pair.find(',');
      if (ok && comma == std::string::npos) ok = false;
      if (ok && arg == "--formats") {
        long preferred = 0, allowed = 0;
        ok = parse_int(pair.substr(0, comma).c_str(), &preferred) &&
             parse_int(pair.substr(comma + 1).c_str(), &allowed);
        opts.preferred = static_cast<int>(preferred);
        opts.allowed = static_cast<int>(allowed);
      } else if (ok) {
        opts.caller_name = pair.substr(0, comma);
        opts.caller_number = pair.substr(comma + 1);
      }
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "iaxcli: bad option or value: %s\n", arg.c_str());
      return false;
    }
  }
  // Checked after the loop, so it sees the final value of --calls.
  if (opts.calls < 1 || opts.calls > IAXC_MAX_CALLS) {
    std::fprintf(stderr, "iaxcli: --calls must be between 1 and %d (the engine's limit)\n",
                 IAXC_MAX_CALLS);
    return false;
  }
  // Zero or a negative duration is refused, since the main loop would end before its first pass.
  return opts.duration_ms > 0;
}

struct AccountSpec {
  std::string user, pass, host;
};

// "user:pass@host" -> iaxc_register's three strings.
AccountSpec parse_account(const std::string &spec) {
  // The last '@' ends the credentials and the first ':' ends the user, so a password may hold
  // both: "u1:p@s:x@host" gives "u1", "p@s:x" and "host". Without '@' the whole text is the host,
  // and user and password are empty.
  const size_t at = spec.rfind('@');
  const std::string cred = at == std::string::npos ? "" : spec.substr(0, at);
  const size_t colon = cred.find(':');
  return {cred.substr(0, colon), colon == std::string::npos ? "" : cred.substr(colon + 1),
          at == std::string::npos ? spec : spec.substr(at + 1)};
}

// "user:pass@host off|offered|required[,noplain]" -> iaxc_set_account_security.
bool set_security(const std::string &spec) {
  // Splits at blanks, so the account part cannot contain any. A missing policy leaves level empty
  // and is refused below.
  std::istringstream in(spec);
  std::string account, policy;
  in >> account >> policy;
  const size_t comma = policy.find(',');
  const std::string level = policy.substr(0, comma);
  const std::string extra = comma == std::string::npos ? "" : policy.substr(comma + 1);
  int flags = 0;
  if (level == "off") {
    flags = IAXC_ENCRYPTION_OFF;
  } else if (level == "offered") {
    flags = IAXC_ENCRYPTION_IF_OFFERED;
  } else if (level == "required") {
    flags = IAXC_ENCRYPTION_REQUIRED;
  } else {
    return false;
  }
  // Combines with each of the three levels, as in "required,noplain"; any other extra text is
  // refused.
  if (extra == "noplain") {
    flags |= IAXC_SECURITY_NO_PLAINTEXT;
  } else if (!extra.empty()) {
    return false;
  }
  // Reached only when the whole policy was understood, so bad text changes nothing in the engine.
  const AccountSpec a = parse_account(account);
  return iaxc_set_account_security(a.user.c_str(), a.pass.c_str(), a.host.c_str(), flags) == 0;
}

// Prints the id because "unregister ID" needs it later. The password is left out of the line.
int register_account(const std::string &spec) {
  const AccountSpec a = parse_account(spec);
  const std::string &user = a.user, &host = a.host;
  const int id = iaxc_register(user.c_str(), a.pass.c_str(), host.c_str());
  print_line(kalvane::tools::JsonLine()
                 .add("event", "register_sent")
                 .add("id", id)
                 .add("user", user)
                 .add("host", host)
                 .str());
  return id;
}

// Queues the scripted steps for one answered call. It runs under state_mutex, so it makes no
// engine calls itself. Steps are 200 ms apart and an option not given takes no slot: --dtmf with
// --transfer runs them at 200 and 400 ms. The hang-up has its own delay, counted from the answer
// and not from the last step.
void run_answered_script(int call) {
  long t = 200;
  if (!opts.dtmf.empty()) {
    agenda.at(t, [] {
      for (char digit : opts.dtmf) iaxc_send_dtmf(digit);
    });
    t += 200;
  }
  if (opts.hold) {
    // call is captured by value, since the step runs long after this function has returned.
    agenda.at(t, [call] { iaxc_quelch(call, 1); });
    t += 200;
  }
  if (!opts.transfer.empty()) {
    agenda.at(t, [call] { iaxc_blind_transfer_call(call, opts.transfer.c_str()); });
    t += 200;
  }
  if (opts.hangup_after_ms >= 0) {
    agenda.at(opts.hangup_after_ms, [call] {
      // iaxc_dump_call() takes no call number, so the call has to be selected first.
      iaxc_select_call(call);
      iaxc_dump_call();
    });
  }
}

// The engine's event callback. It prints the event, then turns state changes into agenda items;
// the timed steps themselves run later in main()'s loop.
int on_event(iaxc_event e) {
  if (e.type == IAXC_EVENT_LEVELS && !opts.levels) return 0;
  print_line(kalvane::tools::event_json(e));
  if (e.type == IAXC_EVENT_AUDIO_DEVICES) {
    // A wanted device that has just appeared is taken, as the program does.
    if (!opts.devices.empty()) kalvane::tools::select_devices(opts.devices);
    print_line(kalvane::tools::devices_json());
    return 0;
  }
  if (e.type != IAXC_EVENT_STATE) return 0;
  const int call = e.ev.call.callNo;
  const int state = e.ev.call.state;
  // Taken after the printing, so this lock and out_mutex are not held together.
  std::lock_guard<std::mutex> lock(state_mutex);
  // The call is over. Forgetting its number lets a later call with the same number be answered and
  // scripted again.
  if (!(state & IAXC_CALL_STATE_ACTIVE)) {
    ringing_seen.erase(call);
    complete_seen.erase(call);
    return 0;
  }
  // Ringing alone is not enough: only a call from the other side is to be answered here.
  const bool incoming_ringing =
      (state & IAXC_CALL_STATE_RINGING) && !(state & IAXC_CALL_STATE_OUTGOING);
  // insert().second is true only the first time, so repeated ringing events schedule a single
  // answer. It stands last so that a number is recorded only if an answer is really queued.
  if (incoming_ringing && opts.answer_after_ms >= 0 && ringing_seen.insert(call).second) {
    agenda.at(opts.answer_after_ms, [call] { iaxc_select_call(call); });
  }
  // Covers outgoing calls as well as incoming ones, and runs the script once although later state
  // events may still carry this bit.
  if ((state & IAXC_CALL_STATE_COMPLETE) && complete_seen.insert(call).second) {
    run_answered_script(call);
  }
  return 0;
}

bool parse_call_number(const std::string &text, int *call) {
  long value = 0;
  if (!parse_int(text.c_str(), &value)) return false;
  *call = static_cast<int>(value);
  return true;
}

// Value of "key" in a one-level JSON object of strings or numbers.
std::string json_value(const std::string &line, const std::string &key) {
  // A plain text search for the quoted key, not a full parser. A missing key or colon gives an
  // empty string, which run_command() takes as no command or no argument.
  const size_t k = line.find("\"" + key + "\"");
  if (k == std::string::npos) return {};
  // The 2 stands for the quotes around the key.
  size_t pos = line.find(':', k + key.size() + 2);
  if (pos == std::string::npos) return {};
  ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos < line.size() && line[pos] == '"') {
    std::string out;
    for (size_t i = pos + 1; i < line.size() && line[i] != '"'; ++i) {
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      out += line[i];
    }
    return out;
  }
  // A bare value ends at the next comma or brace: {"cmd":"answer","arg":2} gives "2" for arg.
  const size_t end = line.find_first_of(",}", pos);
  return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Returns false on "quit".
bool run_command(const std::string &raw) {
  std::string line = raw;
  // The JSON form is rewritten as a plain line, so both forms share the code below: cmd "hold"
  // with arg "1" becomes "hold 1".
  if (!line.empty() && line[0] == '{') {
    line = json_value(raw, "cmd");
    const std::string arg = json_value(raw, "arg");
    if (!arg.empty()) line += " " + arg;
  }
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  // Keeps the rest of the line in one piece, since names and paths may contain spaces. It stays
  // empty when there is no argument.
  std::getline(in >> std::ws, rest);
  int call = -1;
  std::string target;
  bool ok = true;
  if (cmd.empty()) return true;
  if (cmd == "quit") return false;
  if (cmd == "devices") {
    print_line(kalvane::tools::devices_json());
    return true;
  }
  if (cmd == "call") {
    const int used = iaxc_call(rest.c_str());
    print_line(kalvane::tools::JsonLine().add("event", "call_sent").add("call", used).str());
  } else if (cmd == "answer" || cmd == "select") {
    // Answering and selecting are the same engine call; the scripted answer in on_event() uses it
    // too.
    ok = parse_call_number(rest, &call);
    if (ok) iaxc_select_call(call);
  } else if (cmd == "reject") {
    iaxc_reject_call();
  } else if (cmd == "hangup") {
    // With a number, that call becomes the selected one before it is ended. A bad number must not
    // end whichever call is selected, hence the check of ok.
    if (!rest.empty()) {
      ok = parse_call_number(rest, &call);
      if (ok) iaxc_select_call(call);
    }
    if (ok) iaxc_dump_call();
  } else if (cmd == "dtmf") {
    ok = !rest.empty();
    for (char digit : rest) iaxc_send_dtmf(digit);
  } else if (cmd == "hold") {
    ok = parse_call_number(rest, &call);
    if (ok) iaxc_quelch(call, 1);
  } else if (cmd == "unhold") {
    ok = parse_call_number(rest, &call);
    if (ok) iaxc_unquelch(call);
  } else if (cmd == "join") {
    // The engine is asked only if the number was readable. Its own refusal is reported as bad
    // arguments as well.
    ok = parse_call_number(rest, &call) && iaxc_conference_join(call) == 0;
  } else if (cmd == "leave") {
    ok = parse_call_number(rest, &call) && iaxc_conference_leave(call) == 0;
  } else if (cmd == "record") {
    std::istringstream args(rest);
    std::string number, path;
    args >> number;
    // The path is everything after the number, so it may contain spaces.
    std::getline(args >> std::ws, path);
    ok = parse_call_number(number, &call) && !path.empty() &&
         iaxc_record_start(call, path.c_str()) == 0;
  } else if (cmd == "stoprecord") {
    ok = parse_call_number(rest, &call) && iaxc_record_stop(call) == 0;
  } else if (cmd == "transfer") {
    std::istringstream args(rest);
    std::string number;
    // Unlike a recording's path, the target is a single word.
    args >> number >> target;
    ok = parse_call_number(number, &call) && !target.empty();
    if (ok) iaxc_blind_transfer_call(call, target.c_str());
  } else if (cmd == "register") {
    ok = !rest.empty();
    if (ok) register_account(rest);
  } else if (cmd == "security") {
    ok = set_security(rest);
  } else if (cmd == "unregister") {
    ok = parse_call_number(rest, &call);
    if (ok) iaxc_unregister(call);
  } else if (cmd == "sound") {
    std::istringstream args(rest);
    int ring = -1, ms = 0;
    args >> ring >> ms;
    // A missing length leaves ms at 0 and is refused. The upper limit is ten minutes, which is
    // 4,800,000 samples in memory.
    ok = (ring == 0 || ring == 1) && ms > 0 && ms <= 600000;
    if (ok) kalvane::tools::play_test_tone(ring, ms);
  } else if (cmd == "setdevices") {
    ok = kalvane::tools::select_devices(rest);
    if (ok) print_line(kalvane::tools::devices_json());
  } else if (cmd == "callerid") {
    const size_t comma = rest.find(',');
    // Without a comma the whole text is the name and the number is empty.
    iaxc_set_callerid(rest.substr(0, comma).c_str(),
                      comma == std::string::npos ? "" : rest.substr(comma + 1).c_str());
  } else {
    say("error", "unknown command: " + cmd);
    return true;
  }
  // Quotes raw, not line, so a JSON command is shown as it was typed. A bad command does not end
  // the run.
  if (!ok) say("error", "bad arguments: " + raw);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // parse_options() does not know --help or --version, so they work only as the sole argument.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage(stdout, argv[0]);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kalvane-cli %s\n", KALVANE_VERSION);
    return 0;
  }
  if (!parse_options(argc, argv)) return usage(argv[0]);
  int mode = IAXC_AUDIO_SOUNDCARD;
  // The driver is passed through the environment, so this must come before iaxc_initialize().
  // "soundcard" sets nothing and leaves an inherited KALVANE_AUDIO_DRIVER in place.
  if (opts.audio == "file" || opts.audio == "null" || opts.audio == "pulse" ||
      opts.audio == "portaudio") {
    setenv("KALVANE_AUDIO_DRIVER", opts.audio.c_str(), 1);
    if (opts.audio == "file") mode = IAXC_AUDIO_FILE;
  } else if (opts.audio != "soundcard") {
    return usage(argv[0]);
  }
  if (!opts.audio_in.empty()) setenv("KALVANE_AUDIO_IN", opts.audio_in.c_str(), 1);
  if (!opts.audio_out.empty()) setenv("KALVANE_AUDIO_OUT", opts.audio_out.c_str(), 1);
  iaxc_set_preferred_source_udp_port(opts.port);
  iaxc_set_accept_direct_calls(opts.accept_direct ? 1 : 0);
  // Installed before iaxc_initialize(), so that events raised during start-up are printed too.
  iaxc_set_event_callback(on_event);
  if (iaxc_initialize(mode, opts.calls) != 0) {
    // The engine's own text events above say why (socket, audio).
    say("fatal", "the engine did not start");
    return 1;
  }
  if (opts.preferred || opts.allowed) iaxc_set_formats(opts.preferred, opts.allowed);
  if (opts.filters >= 0) iaxc_set_filters(opts.filters);
  iaxc_set_callerid(opts.caller_name.c_str(), opts.caller_number.c_str());
  if (iaxc_start_processing_thread() != 0) {
    say("fatal", "the engine's processing thread did not start");
    // The engine is already initialized at this point, so it has to be shut down before leaving.
    iaxc_shutdown();
    return 1;
  }
  char version[IAXC_EVENT_BUFSIZ] = "";
  // The port actually bound (the one asked for may have been taken); the
  // asked one when it cannot be told.
  const int bound = kalvane::tools::bound_udp_port();
  print_line(kalvane::tools::JsonLine()
                 .add("event", "ready")
                 .add("port", bound ? bound : opts.port)
                 .add("version", iaxc_version(version))
                 .str());
  if (!opts.devices.empty()) kalvane::tools::select_devices(opts.devices);
  if (opts.audio != "null" && opts.audio != "file") print_line(kalvane::tools::devices_json());
  // Done before the registrations, so that an account's policy is in place when its first
  // registration goes out.
  for (const auto &spec : opts.security) {
    if (!set_security(spec)) say("error", "bad security setting: " + spec);
  }
  for (const auto &reg : opts.registrations) register_account(reg);
  // Goes through run_command() to print the same call_sent line as a typed command.
  if (!opts.dial.empty()) run_command("call " + opts.dial);

  // The duration counts from here, so the time spent starting the engine is not taken off it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(opts.duration_ms);
  // Input not yet ended by a newline, kept between passes because a read may stop in the middle of
  // a command.
  std::string pending;
  bool running = true;
  bool stdin_open = true;
  // Sleeps until a command comes in, a scripted step is due or the run ends.
  for (auto now = Clock::now(); running && now < deadline; now = Clock::now()) {
    // poll() ignores a negative descriptor. Without this, a closed stdin would be ready on every
    // pass and the loop would spin.
    pollfd fds[2] = {{agenda.fd(), POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
    // The deadline bounds the sleep even when the agenda is empty and next() is max().
    const int timeout = kalvane::tools::timeout_until(std::min(agenda.next(), deadline), now);
    // A signal only cuts the sleep short: revents still hold the zeros set above, so the pass goes
    // on to the agenda.
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    // A closed pipe may report only a hang-up without POLLIN; read() must still run to find the
    // end of input.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      char buf[1024];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        // Without input the script and --duration still bound the run.
        stdin_open = false;
      } else {
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        // One read may bring several commands. Checking running keeps those after "quit" from
        // being carried out.
        while (running && (nl = pending.find('\n')) != std::string::npos) {
          running = run_command(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
    }
    // Needed on every pass, because it also clears the wake-up; otherwise poll() would return at
    // once from then on. Items already due when "quit" arrives still run.
    agenda.run_due();
  }
  print_line(kalvane::tools::JsonLine()
                 .add("event", "exit")
                 .add("why", running ? "duration" : "quit")
                 .str());
  // Undoes the start-up in reverse: the processing thread stops before the engine is shut down.
  iaxc_stop_processing_thread();
  iaxc_shutdown();
  return 0;
}
