#include "action/dbus/ovkaction_dbus_action.h"

#include <functional>

#include "bus/codegen/bus_names.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/gdbus.h"
#include "utility/overloaded.h"

namespace orvik {
namespace {

using Text = const char*;

GVariant* VariantFromSetting(const SettingValue& value) {
  return std::visit(Overloaded{[](bool flag) { return g_variant_new_boolean(flag); },
                               [](int32_t number) { return g_variant_new_int32(number); },
                               [](double number) { return g_variant_new_double(number); },
                               [](const std::string& text) { return NewTextVariant(text); }},
                    value);
}

GVariant* DictionaryOf(const Settings& settings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [id, value] : settings)
    g_variant_builder_add(&builder, "{sv}", id.c_str(), VariantFromSetting(value));
  return g_variant_builder_end(&builder);
}

GVariant* ReplyOf(ActionStatus status) { return g_variant_new("(u)", static_cast<guint32>(status)); }

GVariant* ReplyOf(const ActionResult& result) {
  return g_variant_new("(u@s)", static_cast<guint32>(result.status), NewTextVariant(result.text));
}

GVariant* ReplyOf(const std::optional<std::string>& text) {
  return g_variant_new("(@s)", NewTextVariant(text.value_or("")));
}

GVariant* ReplyOf(GVariant* reply) { return reply; }

GVariant* Announcement(OVKActionAPI& action, Text sender, Text message, Text payload) {
  action.Announcement(sender, message, payload);
  return nullptr;
}

GVariant* GetSetting(OVKActionAPI& action, Text id) {
  const auto value = action.GetSetting(id);
  const ActionStatus status = value ? ActionStatus::kSuccess : ActionStatus::kFailure;
  return g_variant_new("(u@a{sv})", static_cast<guint32>(status),
                       DictionaryOf(value ? Settings{{id, *value}} : Settings{}));
}

ActionResult Mount(OVKActionAPI& action, Text source, Text filesystemtype, Text username, Text password,
                   Text options) {
  return action.Mount({source, filesystemtype, username, password, options});
}

ActionResult SMBNameShareList(OVKActionAPI& action, Text name, Text username, Text password, Text type) {
  return action.SMBNameShareList({name, username, password, type});
}

}  // namespace

// Holds the skeleton itself, since a notification may still be running when the bus object goes.
class OVKActionDBusAction::OVKActionObserverType final : public OVKActionObserver {
 public:
  explicit OVKActionObserverType(OVKDBusAction* skeleton) : skeleton_(Retain(skeleton)) {}

  void Notify(const Event& event) override {
    if (const auto* change = std::get_if<NameChange>(&event)) {
      DebugLog::Output(DebugLog::INFO, "OVKActionObserverType::Notify: NMBNameChange: name: %s ip: %s\n",
                       change->name.c_str(), change->ip_address.c_str());
      ovkdbus_action_emit_nmbname_change(skeleton_.get(), change->name.c_str(), change->ip_address.c_str());
    } else {
      ovkdbus_action_emit_setting_change(skeleton_.get(), DictionaryOf(std::get<Settings>(event)));
    }
  }

 private:
  const GPtr<OVKDBusAction> skeleton_;
};

template <typename... Texts, typename Method>
void OVKActionDBusAction::Handle(const char* signal, Method method) {
  handlers_.push_back(ConnectSignal(
      skeleton_.get(), signal, [this, method](GDBusMethodInvocation* invocation, Texts... texts) -> gboolean {
        g_dbus_method_invocation_return_value(invocation, ReplyOf(std::invoke(method, *action_, texts...)));
        return TRUE;
      }));
}

OVKActionDBusAction::OVKActionDBusAction(GDBusConnection* connection, std::shared_ptr<OVKActionAPI> action)
    : action_(std::move(action)),
      skeleton_(Adopt(ovkdbus_action_skeleton_new())),
      observer_(std::make_shared<OVKActionObserverType>(skeleton_.get())) {
  OVK_ASSERT(connection != nullptr && action_ != nullptr);
  OVK_EXPECT(g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton_.get()), connection,
                                              bus_names::kActionPath, nullptr));

  Handle<Text, Text, Text, Text, Text>("handle-mount", Mount);
  Handle<Text>("handle-unmount", &OVKActionAPI::Unmount);
  Handle<>("handle-unmount-all", &OVKActionAPI::UnmountAll);
  Handle<Text>("handle-nmblookup", &OVKActionAPI::NMBLookup);
  Handle<Text>("handle-nmbreverse-lookup", &OVKActionAPI::NMBReverseLookup);
  Handle<Text>("handle-wake-on-lan", &OVKActionAPI::WakeOnLan);
  Handle<Text>("handle-ip-to-mac-addr", &OVKActionAPI::IpToMacAddr);
  Handle<Text, Text, Text, Text>("handle-smbname-share-list", SMBNameShareList);
  Handle<>("handle-smbname-list", &OVKActionAPI::SMBNameList);
  Handle<Text, Text>("handle-smbname-property", &OVKActionAPI::SMBNameProperty);
  Handle<Text>("handle-smbname-remove", &OVKActionAPI::SMBNameRemove);
  Handle<Text, Text, Text>("handle-announcement", Announcement);
  Handle<Text>("handle-get-setting", GetSetting);

  action_->SetObserver(observer_);
  DebugLog::Output(DebugLog::INFO, "OVKActionDBusAction: Instantiated\n");
}

OVKActionDBusAction::~OVKActionDBusAction() {
  DebugLog::Output(DebugLog::INFO, "OVKActionDBusAction: Deinstantiated\n");
  auto* exported = G_DBUS_INTERFACE_SKELETON(skeleton_.get());
  if (g_dbus_interface_skeleton_get_connection(exported)) g_dbus_interface_skeleton_unexport(exported);
}

}  // namespace orvik
