/*
 * Scans the HCI device numbers, keeps the info of each that answers, and picks one name out of
 * that list.
 */
#include "sources/bluetooth/adapter.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include <vector>

#include "bus/ovdbus.h"

namespace orvik::bluetooth {
namespace {

std::vector<hci_dev_info> hci_devlist() {
  std::vector<hci_dev_info> adapters;
  for (int id = 0; id < HCI_MAX_DEV; ++id) {
    // An id without a device makes hci_devinfo fail, so gaps in the numbering are skipped and do
    // not end the scan.
    if (hci_dev_info adapter{}; hci_devinfo(id, &adapter) == 0) adapters.push_back(adapter);
  }
  return adapters;
}

}  // namespace

std::optional<std::string> ChooseAdapter() {
  std::optional<std::string> chosen;
  for (const hci_dev_info& adapter : hci_devlist()) {
    // The first adapter is taken whatever its state, and each later one that is up replaces the
    // choice: with hci0 down, hci1 up and hci2 down, the result is hci1.
    if (!chosen || (adapter.flags & (1u << HCI_UP))) {
      chosen.emplace(adapter.name, strnlen(adapter.name, sizeof adapter.name));
    }
  }
  if (!chosen) ovdbus_log(OVDBUS_ERROR, "No HCI device available");
  return chosen;
}

}  // namespace orvik::bluetooth
