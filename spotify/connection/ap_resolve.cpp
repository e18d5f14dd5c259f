#include "spotify/connection/ap_resolve.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "spotify/core/errors.h"
#include "spotify/core/log.h"
#include "spotify/core/version.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

constexpr unsigned kLastListAttempt = 4;
constexpr unsigned kAttemptCycle = 8;

// The list is bounded by what it would take packed: a port, a length, and the host less the domain suffix.
constexpr size_t kListCapacity = 384;
constexpr size_t kEntryOverhead = 3;
constexpr size_t kMaxHostLength = 127;

constexpr size_t kNone = std::string_view::npos;

void SkipAny(std::string_view& text, std::string_view characters) {
  text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::optional<std::string_view> SuccessfulBody(std::string_view reply) {
  if (!reply.starts_with("HTTP/1.0 200") && !reply.starts_with("HTTP/1.1 200")) return std::nullopt;
  for (size_t newline = reply.find('\n'); newline != kNone; newline = reply.find('\n')) {
    reply.remove_prefix(newline + 1);
    if (TakePrefix(reply, "\n") || TakePrefix(reply, "\r\n")) return reply;
  }
  return std::nullopt;
}

// What follows the opening bracket of "ap_list".
std::optional<std::string_view> ListText(std::string_view body) {
  constexpr std::string_view kKey = "\"ap_list\"";
  const size_t key = body.find(kKey);
  if (!body.starts_with('{') || key == kNone) return std::nullopt;
  body.remove_prefix(key + kKey.size());
  for (const std::string_view token : {":", "["}) {
    SkipAny(body, " \t");
    if (!TakePrefix(body, token)) return std::nullopt;
  }
  return body;
}

std::optional<ApEntry> ParseEntry(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view host = text.substr(0, colon);
  const auto port =
      colon == kNone ? std::optional<uint16_t>(0) : ParseInteger<uint16_t>(text.substr(colon + 1));
  if (!port || host.size() > kMaxHostLength) return std::nullopt;
  return ApEntry{std::string(host), *port};
}

}  // namespace

std::string apresolve_request(std::string_view resolver_host, uint64_t now_ms) {
  return StringPrintf("GET /?client=2:5:0:%" PRIu64 "&time=%" PRIu64 " HTTP/1.0\r\nHost: %.*s\r\n\r\n",
                      kClientBuildNumber, now_ms / 1000, SP_TEXT_ARGS(resolver_host));
}

int apresolve_parse_reply(std::string_view reply, std::string_view domain_suffix,
                          std::vector<ApEntry>& entries) {
  const auto body = SuccessfulBody(reply);
  auto text = body ? ListText(*body) : std::nullopt;
  if (!text) return kErrMalformed;

  size_t room = kListCapacity;
  for (SkipAny(*text, ", \t\r\n"); TakePrefix(*text, "\""); SkipAny(*text, ", \t\r\n")) {
    const size_t quote = text->find('"');
    if (quote == kNone) return kErrMalformed;
    auto entry = ParseEntry(text->substr(0, quote));
    text->remove_prefix(quote + 1);
    if (!entry) continue;
    const size_t size = kEntryOverhead + entry->host.size() -
                        (entry->host.ends_with(domain_suffix) ? domain_suffix.size() : 0);
    if (size > room) continue;
    room -= size;
    entries.push_back(std::move(*entry));
  }
  return 0;
}

void apresolve_begin(ApList& list) { list = {.attempt = 1}; }

const ApEntry* apresolve_current(const ApList& list) {
  const bool usable = list.attempt <= kLastListAttempt && list.position < list.entries.size();
  return usable ? &list.entries[list.position] : nullptr;
}

void apresolve_advance(ApList& list) {
  if (list.attempt != 0) list.attempt = (list.attempt + 1) % kAttemptCycle;
  if (++list.position >= list.entries.size()) list.position = 0;
}

void apresolve_keep(ApList& list) {
  if (list.attempt >= 1 && list.attempt <= kLastListAttempt) list.attempt = 1;
}

}  // namespace orvik::spotify
