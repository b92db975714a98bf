#include "session/call_token.h"

#include <algorithm>
#include <cctype>

namespace kalvane::session {

namespace {

// Servers that check tokens refuse a bad one "apathetically": from call
// number 1, which they use for what they keep no state of, with no
// elements; some name the token in the cause instead.
bool about_token(const proto::FullFrame& reply, const proto::IeList& ies) {
  if (reply.source_call == 1 && ies.items().empty()) return true;
  std::string cause = ies.get_string(proto::ie::kCause).value_or("");
  std::transform(cause.begin(), cause.end(), cause.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return cause.find("calltoken") != std::string::npos ||
         cause.find("call token") != std::string::npos;
}

}  // namespace

bool CallTokenExchange::on_call_token(const proto::IeList& ies) {
  if (++tokens_seen_ > kMaxTokens) return false;
  token_ = ies.get_string(proto::ie::kCallToken).value_or("");
  return true;
}

bool CallTokenExchange::refused_token(const proto::FullFrame& reply, const proto::IeList& ies,
                                      bool first_answer) {
  if (token_.empty() || !first_answer || retried_ || !about_token(reply, ies)) return false;
  retried_ = true;
  token_.clear();
  return true;
}

}  // namespace kalvane::session
