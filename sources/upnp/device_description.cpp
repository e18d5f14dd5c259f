#include "sources/upnp/device_description.h"

#include <glib/gstdio.h>
#include <rygel-core.h>
#include <unistd.h>

#include "sources/upnp/xml.h"
#include "utility/file.h"

namespace orvik::upnp {
namespace {

constexpr char kTemplatePath[] = "/usr/share/rygel/xml/MediaRenderer2.xml";
constexpr char kCopyName[] = "MediaRenderer2.xml";
constexpr mode_t kCopyMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr char kUdnPrefix[] = "uuid:cfe3ba95-5bb6-4404-92b0-";
constexpr char kFallbackUdnSuffix[] = "b26f5aafff70";

// The twelve digits, without colons.
std::optional<std::string> mac_address_from_devicename(const std::string& name) {
  constexpr size_t kAddressLength = 17;
  auto address = ReadFile("/sys/class/net/" + name + "/address", kAddressLength);
  if (!address) {
    ovdbus_log(OVDBUS_ERROR, "Rend: Network device %s not found in sysfs", name.c_str());
    return std::nullopt;
  }
  if (address->size() < kAddressLength) {
    ovdbus_log(OVDBUS_ERROR, "Rend: MAC address read failed");
    return std::nullopt;
  }
  std::erase(*address, ':');
  ovdbus_log(OVDBUS_INFO, "Rend: MAC address: %s", address->c_str());
  return address;
}

std::string MakeUdn(const std::vector<NetworkInterface>& interfaces) {
  for (const NetworkInterface& interface : interfaces) {
    if (const auto address = mac_address_from_devicename(interface.name)) return kUdnPrefix + *address;
  }
  return std::string(kUdnPrefix) + kFallbackUdnSuffix;
}

// The packaged template lacks some elements. xmlNodeSetContent would take the text for markup.
void SetChildText(xmlNode* parent, const char* name, const std::string& text) {
  xmlNode* child = FindChild(parent, name);
  if (!child) child = xmlNewChild(parent, nullptr, AsXml(name), nullptr);
  xmlNodeSetContent(child, nullptr);
  xmlNodeAddContent(child, AsXml(text.c_str()));
}

// In the folder below which rygel keeps its own copy of what it serves (in Rygel/).
std::string CopyPath() { return std::string(g_get_user_config_dir()) + "/" + kCopyName; }

bool Save(xmlDoc* document, const std::string& path) {
  xmlChar* dump = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(document, &dump, &size, "UTF-8");
  const XmlText text(dump);
  return text && g_mkdir_with_parents(g_get_user_config_dir(), kFolderMode) == 0 &&
         ReplaceFile(path, ByteView(text.get(), size), kCopyMode);
}

}  // namespace

void set_renderer_info(const BusSession& session, const std::vector<NetworkInterface>& interfaces,
                       const std::string& model_url) {
  const std::string model = session.ReadText(ovdbus_get_model).value_or("Unknown model");
  uint32_t serial_number = 0;
  ovdbus_get_serial_number(session.handle(), &serial_number);
  const std::pair<const char*, std::string> elements[] = {
      {"modelName", session.ReadText(ovdbus_get_product_name).value_or("Unknown product")},
      {"modelDescription", model + ":" + std::to_string(serial_number)},
      {"UDN", MakeUdn(interfaces)},
      {"modelURL", model_url},
  };

  // An earlier start's copy would carry an identity that may no longer hold.
  const std::string copy = CopyPath();
  g_unlink(copy.c_str());
  const XmlDocument document(xmlReadFile(kTemplatePath, nullptr, XML_PARSE_NONET));
  xmlNode* device = FindChild(xmlDocGetRootElement(document.get()), "device");
  if (!device) return ovdbus_log(OVDBUS_ERROR, "Rend: Could not parse %s", kTemplatePath);
  for (const auto& [name, text] : elements) SetChildText(device, name, text);
  if (!Save(document.get(), copy)) ovdbus_log(OVDBUS_ERROR, "Rend: Could not save %s", copy.c_str());
}

void UseRendererDescription(RygelPlugin* plugin) {
  const std::string copy = CopyPath();
  if (access(copy.c_str(), R_OK) != 0) return;
  // rygel's renderer gives its plugin the template's path at construction, the only time that GObject lets
  // "desc-path" be set; the property's own setter takes a new path at any time.
  GObject* const object = G_OBJECT(plugin);
  GParamSpec* const property = g_object_class_find_property(G_OBJECT_GET_CLASS(object), "desc-path");
  if (property && G_PARAM_SPEC_VALUE_TYPE(property) == G_TYPE_STRING) {
    GValue path = G_VALUE_INIT;
    g_value_init(&path, G_TYPE_STRING);
    g_value_set_string(&path, copy.c_str());
    G_OBJECT_CLASS(g_type_class_peek(property->owner_type))
        ->set_property(object, property->param_id, &path, property);
    g_value_unset(&path);
  }
  if (copy != rygel_plugin_get_desc_path(plugin))
    ovdbus_log(OVDBUS_ERROR, "Rend: Could not use %s", copy.c_str());
}

}  // namespace orvik::upnp
