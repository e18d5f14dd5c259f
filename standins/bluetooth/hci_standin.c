// SPDX-License-Identifier: GPL-2.0
/*
 * The board's Bluetooth adapter where the machine has no radio: one adapter of the virtual bus, registered
 * with the kernel's HCI core while the module is loaded, so that it shows in /sys/class/bluetooth and answers
 * HCIGETDEVINFO. It is marked raw, so the core sends it no initialisation, and it drops whatever it is sent:
 * what would reach a radio comes from the BlueZ stand-in on the bus instead.
 */

#include <linux/module.h>
#include <linux/skbuff.h>
#include <net/bluetooth/bluetooth.h>
#include <net/bluetooth/hci_core.h>

static struct hci_dev *adapter;

static int standin_open(struct hci_dev *hdev)
{
	return 0;
}

static int standin_close(struct hci_dev *hdev)
{
	return 0;
}

static int standin_send(struct hci_dev *hdev, struct sk_buff *skb)
{
	kfree_skb(skb);
	return 0;
}

static int __init standin_init(void)
{
	int err;

	adapter = hci_alloc_dev();
	if (!adapter)
		return -ENOMEM;
	adapter->bus = HCI_VIRTUAL;
	adapter->open = standin_open;
	adapter->close = standin_close;
	adapter->send = standin_send;
	set_bit(HCI_QUIRK_RAW_DEVICE, &adapter->quirks);
	err = hci_register_dev(adapter);
	if (err < 0) {
		hci_free_dev(adapter);
		return err;
	}
	return 0;
}

static void __exit standin_exit(void)
{
	hci_unregister_dev(adapter);
	hci_free_dev(adapter);
}

module_init(standin_init);
module_exit(standin_exit);
MODULE_DESCRIPTION("A virtual Bluetooth adapter for boards without a radio");
MODULE_LICENSE("GPL");
