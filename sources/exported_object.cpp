/*
 * Puts an object with one interface on a bus connection and passes its method calls to a C++
 * handler. Export parses the XML, builds the object and registers it, and the destructor withdraws
 * the registration.
 */
#include "sources/exported_object.h"

namespace orvik {

std::unique_ptr<ExportedObject> ExportedObject::Export(GDBusConnection* connection, const char* path,
                                                       const char* xml, Handler handler,
                                                       GPtr<GError>& error) {
  static const GDBusInterfaceVTable kMethods{
      .method_call = [](GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* arguments, GDBusMethodInvocation* call, gpointer self) {
        static_cast<ExportedObject*>(self)->handler_(method, arguments, call);
      }};
  const auto node = Adopt(g_dbus_node_info_new_for_xml(xml, Out(error)));
  if (!node) return nullptr;
  // The object is built before it is registered, because its address is the user data by which a
  // call finds handler_.
  std::unique_ptr<ExportedObject> object(new ExportedObject(connection, std::move(handler)));
  object->id_ = g_dbus_connection_register_object(connection, path, node->interfaces[0], &kMethods,
                                                  object.get(), nullptr, Out(error));
  // An id of 0 means that registration failed; the object is dropped, and its destructor then has
  // nothing to unregister.
  return object->id_ != 0 ? std::move(object) : nullptr;
}

ExportedObject::~ExportedObject() {
  if (id_ != 0) g_dbus_connection_unregister_object(connection_.get(), id_);
}

}  // namespace orvik
