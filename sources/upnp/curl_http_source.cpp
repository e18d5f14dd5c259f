/*
 * Implements a GStreamer source element that reads HTTP through an HttpTransfer and pushes the
 * body as buffers of bytes. Create does the work on the streaming thread: it asks from an offset,
 * waits, has TakeAnswer check the answer, drops what is not wanted and lets Fill hand over what
 * has come. When a body ends, AfterEnd chooses between end of stream, an error and a request for
 * the rest. Unlock breaks the wait from another thread, and DoSeek ends a transfer that no longer
 * fits. PreferCurlHttpSource registers the element with a rank above that of souphttpsrc.
 */
#include "sources/upnp/curl_http_source.h"

#include <curl/curl.h>
#include <gst/base/gstbasesrc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus/ovdbus.h"
#include "sources/upnp/http_answer.h"
#include "sources/upnp/http_transfer.h"
#include "utility/gst_ptr.h"
#include "utility/text.h"

namespace orvik::upnp {
namespace {

constexpr std::chrono::seconds kSilenceLimit{15};  // souphttpsrc's I/O time-out
constexpr int kTries = 3;  // asks after a cut with no byte between; souphttpsrc's retries
constexpr guint kBlockSize = 16 * 1024;
constexpr char kDefaultUserAgent[] = "upnp-rendererd";
constexpr long kFirstHttpError = 400;
constexpr long kNotFound = 404;
constexpr long kGone = 410;

// One source's state. The properties are guarded by the object lock. The transfer and what has been read of
// it belong to the streaming thread, or to the thread that holds the stream lock for a seek; `flushing`,
// `size` and `seekable` are also read on other threads.
struct SourceState {
  // Kept as it was given, Shoutcast scheme included; HttpUrlOf rewrites it for each request.
  std::string location;
  std::string user_agent = kDefaultUserAgent;
  GPtr<GstStructure> extra_headers;

  HttpTransfer transfer;
  std::atomic<bool> flushing{false};
  int64_t position = 0;  // of the next byte that the transfer brings
  // Where the present request began. It stays put while `position` moves on with each buffer, and
  // TakeAnswer checks the answer against it.
  int64_t asked_from = 0;
  bool asked_for_rest = false;  // by the source itself, after a cut
  int64_t to_drop = 0;          // of a body that began before `position`
  // Set once a good answer to the present request has been accepted. A failed one leaves it false.
  bool answer_taken = false;
  bool can_ask_for_part = false;
  bool caps_told = false;
  int tries_left = kTries;
  // -1 while it is not known.
  std::atomic<int64_t> size{-1};
  // A copy of `can_ask_for_part` that other threads may read.
  std::atomic<bool> seekable{false};
};

struct OrvikCurlHttpSrc {
  // Must come first: GObject treats a pointer to the instance as a pointer to its parent.
  GstBaseSrc parent;
  // GObject hands out zeroed memory and runs no C++ constructors, so the members that need one
  // live behind a pointer.
  SourceState* state;  // from init to finalize
};

struct OrvikCurlHttpSrcClass {
  GstBaseSrcClass parent_class;
};

void InitUriHandler(gpointer interface, gpointer);

G_DEFINE_TYPE_WITH_CODE(OrvikCurlHttpSrc, orvik_curl_http_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, InitUriHandler))

enum Property : guint { kLocation = 1, kUserAgent, kExtraHeaders };

GstStaticPadTemplate source_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

SourceState& StateOf(gpointer source) { return *reinterpret_cast<OrvikCurlHttpSrc*>(source)->state; }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The lines of "extra-headers". A name or value that would begin a line of its own is left out.
std::vector<std::string> HeaderLines(const GstStructure* headers) {
  std::vector<std::string> lines;
  if (!headers) return lines;
  for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
    const char* const name = gst_structure_nth_field_name(headers, i);
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    // Fields that are not strings are converted, so an integer 1 becomes "1". A field with no
    // conversion to a string is skipped without a warning.
    if (g_value_transform(gst_structure_get_value(headers, name), &text)) {
      const std::string_view value = TextOrEmpty(g_value_get_string(&text));
      // A colon inside the name would move the border between name and value: "A:B" with the value
      // "c" would be read as header A with the value "B: c".
      if (*name && !HasLineBreak(name) && std::string_view(name).find(':') == std::string_view::npos &&
          !HasLineBreak(value)) {
        lines.push_back(std::string(name) + ": " + std::string(value));
      } else {
        ovdbus_log(OVDBUS_WARNING, "Rend: HTTP header %s left out", name);
      }
    }
    g_value_unset(&text);
  }
  return lines;
}

// Shoutcast's icy:// and icyx:// name plain HTTP resources.
std::string HttpUrlOf(const std::string& uri) {
  for (const std::string_view scheme : {"icy://", "icyx://"}) {
    if (StartsWithIgnoringCase(uri, scheme)) return "http://" + uri.substr(scheme.size());
  }
  return uri;
}

// Copies the properties under the object lock, so that a property set on another thread cannot
// change a string halfway through. The request is then used without the lock.
HttpRequest RequestFrom(GstBaseSrc* base, int64_t from) {
  SourceState& state = StateOf(base);
  GST_OBJECT_LOCK(base);
  HttpRequest request{.url = HttpUrlOf(state.location),
                      .from = from,
                      .user_agent = state.user_agent,
                      .header_lines = HeaderLines(state.extra_headers.get()),
                      .silence_limit = kSilenceLimit};
  GST_OBJECT_UNLOCK(base);
  return request;
}

// Clears what belonged to the last request before the next begins, so that an old answer or drop
// count is not applied to a new body. Size, seekability, the tries and `caps_told` outlive it. A
// failure has already been posted as an element error when this returns false, so callers just
// return GST_FLOW_ERROR.
bool Ask(GstBaseSrc* base, int64_t from, bool for_rest = false) {
  SourceState& state = StateOf(base);
  state.position = state.asked_from = from;
  state.asked_for_rest = for_rest;
  state.to_drop = 0;
  state.answer_taken = false;
  const HttpRequest request = RequestFrom(base, from);
  if (request.url.empty()) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("No URI to read"), (nullptr));
    return false;
  }
  if (!state.transfer.Begin(request)) {
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("Could not send the HTTP request"), (nullptr));
    return false;
  }
  return true;
}

void TellSize(GstBaseSrc* base, int64_t size) {
  SourceState& state = StateOf(base);
  // Nothing is posted for a size that is already known, such as when a later request for the same
  // resource is answered.
  if (state.size.exchange(size) == size) return;
  GST_OBJECT_LOCK(base);
  base->segment.duration = size;
  GST_OBJECT_UNLOCK(base);
  // Posted after the unlock, because posting takes the object lock itself and that lock is not
  // recursive.
  gst_element_post_message(GST_ELEMENT(base), gst_message_new_duration_changed(GST_OBJECT(base)));
}

// Raw PCM carries nothing that a type finder could recognise: its format comes from the first answer's
// Content-Type, as caps ahead of the first buffer.
void TellFormat(GstBaseSrc* base, const HttpAnswer& answer) {
  SourceState& state = StateOf(base);
  // The flag is set even if the type turns out not to be L16, so just the first accepted answer
  // after Start is looked at; seeks and further requests send no caps again.
  if (std::exchange(state.caps_told, true)) return;
  const auto format = L16FormatOf(answer.content_type);
  if (!format) return;
  // "Unaligned" because a buffer ends wherever the bytes that had come ended. With two channels a
  // frame is 4 bytes, so a buffer of 1022 bytes stops in the middle of one. L16 is big-endian,
  // hence S16BE.
  const auto caps = Adopt(gst_caps_new_simple(
      "audio/x-unaligned-raw", "format", G_TYPE_STRING, "S16BE", "layout", G_TYPE_STRING, "interleaved",
      "rate", G_TYPE_INT, format->rate, "channels", G_TYPE_INT, format->channels, nullptr));
  if (!gst_base_src_set_caps(base, caps.get()))
    ovdbus_log(OVDBUS_WARNING, "Rend: The format %s was not taken", answer.content_type.c_str());
}

// An answer that failed is judged at its end.
bool TakeAnswer(GstBaseSrc* base, const HttpAnswer& answer) {
  SourceState& state = StateOf(base);
  // Returning true without setting `answer_taken` lets Create go on to the end of the transfer,
  // where AfterEnd can report the status.
  if (answer.status == 0 || answer.status >= kFirstHttpError) return true;
  int64_t body_from = state.asked_from;
  const int64_t size = state.size;
  // A body that starts over is accepted just when the source itself asked for the rest. If it was
  // cut at byte 1000 and the whole comes again, 1000 bytes are dropped while `position` stays at
  // 1000, so downstream sees no gap or repeat. After a seek the same answer is an error.
  if (!BeginsWhereAsked(answer, state.asked_from) && state.asked_for_rest &&
      ServesTheWholeAgain(answer, size >= 0 ? std::optional(size) : std::nullopt)) {
    ovdbus_log(OVDBUS_INFO,
               "Rend: The server sent the whole HTTP body again: its first %" G_GINT64_FORMAT
               " bytes are dropped",
               state.asked_from);
    state.to_drop = state.asked_from;
    body_from = 0;
  } else if (!BeginsWhereAsked(answer, state.asked_from)) {
    GST_ELEMENT_ERROR(base, RESOURCE, SEEK,
                      ("The server did not answer from byte %" G_GINT64_FORMAT, state.asked_from),
                      ("HTTP status %ld", answer.status));
    state.transfer.Cancel();
    return false;
  }
  state.answer_taken = true;
  TellFormat(base, answer);
  // Judged by where the body really begins: 0 for a whole body sent again, whatever byte was asked
  // for.
  state.can_ask_for_part = CanAskForPart(answer, body_from);
  state.seekable = state.can_ask_for_part;
  if (const auto whole = ResourceSize(answer, body_from)) TellSize(base, *whole);
  return true;
}

// Turns the end of a transfer into an element error: 404 and 410 as not found, other statuses from
// 400 up, such as 503, as a read error. Below that, or without an answer, the transfer's own text
// is used.
GstFlowReturn Fail(GstBaseSrc* base) {
  const HttpTransfer& transfer = StateOf(base).transfer;
  const long status = transfer.Answer() ? transfer.Answer()->status : 0;
  if (status == kNotFound || status == kGone) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("HTTP status %ld", status), (nullptr));
  } else if (status >= kFirstHttpError) {
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("HTTP status %ld", status), (nullptr));
  } else {
    // The text goes in as an argument, since a percent sign in it would be taken for a conversion
    // if it were the format.
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("%s", transfer.Failure()), (nullptr));
  }
  return GST_FLOW_ERROR;
}

// After the end of a body, the next step: the end, the rest asked for, or a failure.
std::optional<GstFlowReturn> AfterEnd(GstBaseSrc* base) {
  // No value means that a new request is under way and Create should keep looping.
  SourceState& state = StateOf(base);
  const int64_t size = state.size;
  const std::optional<int64_t> known = size >= 0 ? std::optional(size) : std::nullopt;
  switch (WhatFollows(state.transfer.Completed(), state.position, known, state.can_ask_for_part,
                      state.tries_left)) {
    case AfterBody::kEnd:
      return GST_FLOW_EOS;
    case AfterBody::kFail:
      return Fail(base);
    case AfterBody::kAskAgain:
      break;
  }
  ovdbus_log(OVDBUS_WARNING,
             "Rend: The HTTP body stopped at byte %" G_GINT64_FORMAT " of %" G_GINT64_FORMAT
             " (%s): asking for the rest",
             state.position, size, state.transfer.Failure());
  // Fill sets this back to kTries, so a server that delivers something each time can be asked
  // again and again, while one that delivers nothing takes it from 3 to 0. Dropped bytes do not
  // count as delivered.
  --state.tries_left;
  // Marks the request as one for the rest, which lets TakeAnswer accept a whole body.
  if (!Ask(base, state.position, true)) return GST_FLOW_ERROR;
  return std::nullopt;
}

GstFlowReturn Fill(GstBaseSrc* base, guint length, GstBuffer** buffer) {
  SourceState& state = StateOf(base);
  // Takes what is there rather than waiting for a full block: with 1000 bytes waiting and a length
  // of 16384, the buffer has 1000. Create calls this with at least one byte waiting, so the buffer
  // is not empty.
  const size_t count = std::min<size_t>(length > 0 ? length : kBlockSize, state.transfer.Waiting());
  GstBuffer* const made = gst_buffer_new_allocate(nullptr, count, nullptr);
  GstMapInfo map;
  if (!made || !gst_buffer_map(made, &map, GST_MAP_WRITE)) {
    if (made) gst_buffer_unref(made);
    return GST_FLOW_ERROR;
  }
  state.transfer.TakeBody({map.data, count});
  gst_buffer_unmap(made, &map);
  // The end offset is exclusive. A buffer of 1000 bytes from 5000 gets 5000 and 6000, and
  // `position` becomes 6000, the offset at which a sequential read goes on.
  GST_BUFFER_OFFSET(made) = static_cast<guint64>(state.position);
  state.position += static_cast<int64_t>(count);
  GST_BUFFER_OFFSET_END(made) = static_cast<guint64>(state.position);
  state.tries_left = kTries;
  *buffer = made;
  return GST_FLOW_OK;
}

// On the streaming thread. Every wait in here ends at once when the source is unlocked.
GstFlowReturn Create(GstBaseSrc* base, guint64 offset, guint length, GstBuffer** buffer) {
  SourceState& state = StateOf(base);
  const auto from = static_cast<int64_t>(offset);
  // A read that goes on at `position` keeps using the running transfer. The first read, one after
  // a cancelled transfer, or one at another offset starts a request of its own with all its tries.
  if (!state.transfer.Busy() || from != state.position) {
    state.tries_left = kTries;
    if (!Ask(base, from)) return GST_FLOW_ERROR;
  }
  for (;;) {
    // Looked at on each pass, so that a flush also stops a loop that has just sent a new request.
    if (state.flushing) return GST_FLOW_FLUSHING;
    state.transfer.Wait(state.flushing);
    // Comes before any of the body is touched, because the answer decides the caps and how much to
    // drop.
    if (!state.answer_taken) {
      if (const auto answer = state.transfer.Answer(); answer && !TakeAnswer(base, *answer))
        return GST_FLOW_ERROR;
    }
    // May take several passes: with 1000 to drop and 400 waiting, 600 remain for the next ones.
    if (state.to_drop > 0)
      state.to_drop -= static_cast<int64_t>(state.transfer.DropBody(static_cast<size_t>(state.to_drop)));
    if (state.to_drop == 0 && state.transfer.Waiting() > 0) return Fill(base, length, buffer);
    // Tested after the waiting bytes, so that the tail of a body is handed over before its end is
    // judged.
    if (!state.transfer.Ended()) continue;
    if (const auto next = AfterEnd(base)) return *next;
  }
}

// Puts back what the last run left but keeps the properties. No request goes out here: the first
// Create sends it, and until its answer is accepted the size is unknown and the source counts as
// not seekable.
gboolean Start(GstBaseSrc* base) {
  SourceState& state = StateOf(base);
  state.transfer.Cancel();
  state.position = state.asked_from = state.to_drop = 0;
  state.asked_for_rest = false;
  state.answer_taken = state.can_ask_for_part = state.caps_told = false;
  state.tries_left = kTries;
  state.size = -1;
  state.seekable = false;
  return TRUE;
}

// After the streaming thread has stopped: what the request left goes with it.
gboolean Stop(GstBaseSrc* base) {
  StateOf(base).transfer.Cancel();
  return TRUE;
}

gboolean Unlock(GstBaseSrc* base) {
  SourceState& state = StateOf(base);
  // Set before the interrupt: a wait that woke up first could still find it false and go on
  // waiting.
  state.flushing = true;
  state.transfer.Interrupt();
  return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base) {
  StateOf(base).flushing = false;
  return TRUE;
}

gboolean IsSeekable(GstBaseSrc* base) { return StateOf(base).seekable; }

// Under the stream lock: the request for the old place ends now, and the next read asks from the new one.
gboolean DoSeek(GstBaseSrc* base, GstSegment* segment) {
  SourceState& state = StateOf(base);
  // A seek to the byte that comes next anyway keeps the open transfer: at position 5000, a seek to
  // 5000 costs no new request, while one to 0 does.
  if (static_cast<int64_t>(segment->start) != state.position) state.transfer.Cancel();
  return GST_BASE_SRC_CLASS(orvik_curl_http_src_parent_class)->do_seek(base, segment);
}

gboolean GetSize(GstBaseSrc* base, guint64* size) {
  // Read once, so that the test and the result use the same value; -1 as an unsigned number would
  // be a huge size.
  const int64_t known = StateOf(base).size;
  if (known < 0) return FALSE;
  *size = static_cast<guint64>(known);
  return TRUE;
}

// Ends in null because GStreamer walks it as a null-terminated array. IsWebUri visits that last
// entry too, hence its test of `known`.
constexpr const char* kProtocols[] = {"http", "https", "icy", "icyx", nullptr};

bool IsWebUri(const char* uri) {
  const auto scheme = Adopt(gst_uri_get_protocol(uri));
  if (!scheme) return false;
  return std::ranges::any_of(kProtocols,
                             [&](const char* known) { return known && g_str_equal(scheme.get(), known); });
}

gboolean SetUri(GstURIHandler* handler, const char* uri, GError** error) {
  if (!uri || !IsWebUri(uri)) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "Not an HTTP URI: %s",
                uri ? uri : "");
    return FALSE;
  }
  GST_OBJECT_LOCK(handler);
  // True in the NULL and READY states. The state is tested and the URI stored under one lock, and
  // a refused URI leaves the old one in place.
  const bool idle = GST_STATE(handler) < GST_STATE_PAUSED;
  if (idle) StateOf(handler).location = uri;
  GST_OBJECT_UNLOCK(handler);
  if (!idle)
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The URI cannot change while the source runs");
  return idle;
}

char* GetUri(GstURIHandler* handler) {
  GST_OBJECT_LOCK(handler);
  // Copied under the lock, as another thread may replace the string; the caller frees the copy.
  char* const uri = StateOf(handler).location.empty() ? nullptr : g_strdup(StateOf(handler).location.c_str());
  GST_OBJECT_UNLOCK(handler);
  return uri;
}

void InitUriHandler(gpointer interface, gpointer) {
  auto* const handler = static_cast<GstURIHandlerInterface*>(interface);
  handler->get_type = [](GType) { return GST_URI_SRC; };
  handler->get_protocols = [](GType) -> const char* const* { return kProtocols; };
  handler->get_uri = GetUri;
  handler->set_uri = SetUri;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  SourceState& state = StateOf(object);
  switch (id) {
    case kLocation:
      if (const char* uri = g_value_get_string(value)) {
        // Goes through SetUri, so the same checks of scheme and state apply. With no error to fill
        // in, a refused URI is dropped silently.
        gst_uri_handler_set_uri(GST_URI_HANDLER(object), uri, nullptr);
      }
      break;
    case kUserAgent: {
      const std::string_view agent = TextOrEmpty(g_value_get_string(value));
      if (HasLineBreak(agent)) ovdbus_log(OVDBUS_WARNING, "Rend: HTTP user agent with a line break left out");
      GST_OBJECT_LOCK(object);
      // An empty agent, or one with a line break, brings back the default rather than keeping the
      // last one.
      state.user_agent = agent.empty() || HasLineBreak(agent) ? kDefaultUserAgent : std::string(agent);
      GST_OBJECT_UNLOCK(object);
      break;
    }
    case kExtraHeaders: {
      auto headers = Adopt(static_cast<GstStructure*>(g_value_dup_boxed(value)));
      GST_OBJECT_LOCK(object);
      // The swap leaves the old structure in `headers`, which frees it at the end of this block,
      // after the lock is released. A null value clears the headers.
      state.extra_headers.swap(headers);
      GST_OBJECT_UNLOCK(object);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  SourceState& state = StateOf(object);
  // The g_value setters used below copy, so the caller's value does not depend on the state after
  // the unlock.
  GST_OBJECT_LOCK(object);
  switch (id) {
    case kLocation:
      g_value_set_string(value, state.location.empty() ? nullptr : state.location.c_str());
      break;
    case kUserAgent:
      g_value_set_string(value, state.user_agent.c_str());
      break;
    case kExtraHeaders:
      g_value_set_boxed(value, state.extra_headers.get());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
  // The unnamed unique_ptr destroys the state, transfer included, at the end of this statement.
  std::unique_ptr<SourceState>(std::exchange(reinterpret_cast<OrvikCurlHttpSrc*>(object)->state, nullptr));
  G_OBJECT_CLASS(orvik_curl_http_src_parent_class)->finalize(object);
}

void orvik_curl_http_src_class_init(OrvikCurlHttpSrcClass* type) {
  GObjectClass* const object = G_OBJECT_CLASS(type);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, kLocation,
      g_param_spec_string("location", "Location", "The HTTP, HTTPS or Shoutcast URI to read", nullptr,
                          kFlags));
  g_object_class_install_property(
      object, kUserAgent,
      g_param_spec_string("user-agent", "User agent", "The User-Agent of each request", kDefaultUserAgent,
                          kFlags));
  g_object_class_install_property(
      object, kExtraHeaders,
      g_param_spec_boxed("extra-headers", "Extra headers", "Header names and values sent with each request",
                         GST_TYPE_STRUCTURE, kFlags));

  GstElementClass* const element = GST_ELEMENT_CLASS(type);
  gst_element_class_add_static_pad_template(element, &source_template);
  gst_element_class_set_static_metadata(element, "HTTP source", "Source/Network",
                                        "Reads an HTTP or HTTPS resource with libcurl", "Orvik");

  GstBaseSrcClass* const base = GST_BASE_SRC_CLASS(type);
  base->start = Start;
  base->stop = Stop;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  base->is_seekable = IsSeekable;
  base->do_seek = DoSeek;
  base->get_size = GetSize;
  // Replaces the base class's own create, which would allocate a buffer and call `fill`.
  base->create = Create;
}

void orvik_curl_http_src_init(OrvikCurlHttpSrc* source) {
  source->state = std::make_unique<SourceState>().release();  // owned until Finalize
  // Makes the offsets in Create, the segment in DoSeek and the result of GetSize count bytes.
  gst_base_src_set_format(GST_BASE_SRC(source), GST_FORMAT_BYTES);
  gst_base_src_set_blocksize(GST_BASE_SRC(source), kBlockSize);
}

}  // namespace

// Needs GStreamer to be initialised first, since it works on the registry.
void PreferCurlHttpSource() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  guint rank = GST_RANK_PRIMARY + 1;
  if (const auto soup = Adopt(gst_registry_lookup_feature(gst_registry_get(), "souphttpsrc"))) {
    // Stays above souphttpsrc even if its rank was raised: GST_RANK_PRIMARY is 256, so a rank of
    // 300 there gives 301 here, and 256 gives 257.
    rank = std::max(rank, gst_plugin_feature_get_rank(soup.get()) + 1);
  }
  // If this fails, the return comes before souphttpsrc loses its rank, so HTTP can still be read.
  if (!gst_element_register(nullptr, kCurlHttpSourceName, rank, orvik_curl_http_src_get_type())) {
    ovdbus_log(OVDBUS_WARNING, "Rend: Could not register the renderer's HTTP source; souphttpsrc reads HTTP");
    return;
  }
  // Nothing of this process is to reach souphttpsrc, not even for a scheme that it alone would claim.
  if (const auto soup = Adopt(gst_registry_lookup_feature(gst_registry_get(), "souphttpsrc"))) {
    gst_plugin_feature_set_rank(soup.get(), GST_RANK_NONE);
  }
}

bool IsCurlHttpSource(GstElement* element) {
  return G_TYPE_CHECK_INSTANCE_TYPE(element, orvik_curl_http_src_get_type());
}

}  // namespace orvik::upnp
