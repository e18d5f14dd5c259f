#include "player/pipeline/pipeline.h"

#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik {
namespace {

constexpr GstClockTime kStateChangeTimeout = GST_SECOND;

GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer handler) {
  const auto owned = Adopt(message);
  (*static_cast<const Pipeline::MessageHandler*>(handler))(message);
  return GST_BUS_DROP;
}

}  // namespace

Pipeline::Pipeline(const std::string& name, MessageHandler handler)
    : handler_(std::move(handler)), pipeline_(AdoptFloating(gst_pipeline_new(name.c_str()))) {
  OVK_ASSERT(pipeline_ != nullptr);
  const auto bus = Adopt(gst_element_get_bus(get()));
  gst_bus_set_sync_handler(bus.get(), OnBusMessage, const_cast<MessageHandler*>(&handler_), nullptr);
}

Pipeline::~Pipeline() {
  SetState(GST_STATE_NULL);
  const auto bus = Adopt(gst_element_get_bus(get()));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

GstElement* Pipeline::Add(const char* factory, const char* name) {
  GstElement* element = gst_element_factory_make(factory, name);
  OVK_ASSERT_AS(element != nullptr, StringPrintf("%s != nullptr", factory).c_str());
  return Add(element);
}

GstElement* Pipeline::Add(GstElement* element) {
  OVK_ASSERT(element != nullptr);
  OVK_ASSERT(gst_bin_add(GST_BIN(get()), element));
  return element;
}

void Pipeline::SetState(GstState state) {
  const bool was_changing = gst_element_get_state(get(), nullptr, nullptr, 0) == GST_STATE_CHANGE_ASYNC;
  const GstStateChangeReturn change = gst_element_set_state(get(), state);
  OVK_EXPECT(change != GST_STATE_CHANGE_FAILURE);

  // A pause that falls between the end of a preroll and the step on to PLAYING cancels that step, but leaves
  // the bin waiting for the preroll, and deaf to any resume. This makes it look again; while a sink really is
  // still prerolling it has no effect.
  if (state == GST_STATE_PAUSED && was_changing && change == GST_STATE_CHANGE_ASYNC) {
    GST_BIN_GET_CLASS(get())->handle_message(
        GST_BIN(get()), gst_message_new_async_done(GST_OBJECT(get()), GST_CLOCK_TIME_NONE));
  }
}

bool Pipeline::StopAndWait(const char* if_asynchronous) {
  const GstStateChangeReturn change = gst_element_set_state(get(), GST_STATE_NULL);
  if (!OVK_EXPECT(change != GST_STATE_CHANGE_FAILURE)) return false;
  if (change == GST_STATE_CHANGE_ASYNC) DebugLog::Output(DebugLog::WARNING, "%s", if_asynchronous);

  GstState state = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  OVK_EXPECT(gst_element_get_state(get(), &state, &pending, kStateChangeTimeout) == GST_STATE_CHANGE_SUCCESS);
  OVK_EXPECT(state == GST_STATE_NULL);
  OVK_EXPECT(pending == GST_STATE_VOID_PENDING);
  return true;
}

GstState Pipeline::SettledState() const {
  GstState state = GST_STATE_NULL;
  gst_element_get_state(get(), &state, nullptr, kStateChangeTimeout);
  return state;
}

std::optional<int64_t> Pipeline::PositionNs() const {
  gint64 position = 0;
  if (!gst_element_query_position(get(), GST_FORMAT_TIME, &position)) return std::nullopt;
  return position;
}

std::optional<int64_t> Pipeline::DurationNs() const {
  gint64 duration = 0;
  if (!gst_element_query_duration(get(), GST_FORMAT_TIME, &duration)) return std::nullopt;
  return duration;
}

std::string MessageText(GstMessage* message) {
  const auto parse =
      GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? gst_message_parse_error : gst_message_parse_warning;
  GPtr<GError> error;
  parse(message, Out(error), nullptr);
  // The text can quote a file name or a server's answer, and may go out on the bus.
  return RepairUtf8(error ? TextOrEmpty(error->message) : "");
}

StateChange ParseStateChange(GstMessage* message) {
  StateChange change{};
  gst_message_parse_state_changed(message, &change.from, &change.to, nullptr);
  return change;
}

GstFlowReturn PushBuffer(GstElement* app_src, GPtr<GstBuffer> buffer) {
  const GstFlowReturn flow = gst_app_src_push_buffer(GST_APP_SRC(app_src), buffer.release());
  if (flow != GST_FLOW_FLUSHING && flow != GST_FLOW_EOS) OVK_EXPECT(flow == GST_FLOW_OK);
  return flow;
}

}  // namespace orvik
