// Preloaded into a2dp-sinkd where there is no radio: hci0 and hci3 are down, hci1 and hci2 are up.

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <cstdio>

int hci_devinfo(int id, hci_dev_info* adapter) {
  if (id > 3) return -1;
  *adapter = {.dev_id = static_cast<uint16_t>(id), .flags = id == 1 || id == 2 ? 1u << HCI_UP : 0};
  std::snprintf(adapter->name, sizeof adapter->name, "hci%c", '0' + id);
  return 0;
}
