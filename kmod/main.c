// SPDX-License-Identifier: GPL-2.0
/* orn_sdwan: load and unload, and the notifier that follows WAN devices. */
#include <linux/module.h>
#include <linux/net.h>
#include <linux/netdevice.h>
#include <linux/in.h>
#include <net/net_namespace.h>
#include "net.h"
#include "ctl.h"
#include "timer.h"
#include "crypto.h"
#include "addr.h"

#define SDWAN_VERSION "2.3"

/* Must equal the server's tag; 0x5357 ("SW") is also the test server's default. */
ushort sdwan_proto_tag = 0x5357;
module_param_named(tag, sdwan_proto_tag, ushort, 0444);
MODULE_PARM_DESC(tag, "2-byte protocol tag shared with the SD-WAN server, sent big-endian (default 0x5357)");

static int sdwan_net_notify(struct notifier_block *nb, unsigned long event,
			    void *ptr)
{
	struct net_device *dev = netdev_notifier_info_to_dev(ptr);

	/* Stacking is looked at from the WAN's side, whatever the lower device. */
	if (event == NETDEV_CHANGEUPPER) {
		struct netdev_notifier_changeupper_info *info = ptr;

		if (info->linking)
			sdwan_net_wan_restacked();
		return NOTIFY_DONE;
	}
	/* Our own netifs never reach the net lookup, and only the initial
	 * namespace holds WAN devices.
	 */
	if (dev == READ_ONCE(sdwan_own_dev) || sdwan_netif_is_ours(dev) ||
	    !net_eq(dev_net(dev), &init_net))
		return NOTIFY_DONE;

	switch (event) {
	case NETDEV_REGISTER:
	case NETDEV_CHANGENAME:
		sdwan_net_wan_register(dev);
		break;
	case NETDEV_UNREGISTER:
		sdwan_net_wan_unregister(dev);
		break;
	}
	return NOTIFY_DONE;
}

static struct notifier_block sdwan_net_notifier = {
	.notifier_call = sdwan_net_notify,
};

static int __init sdwan_mod_init(void)
{
	int err;

	memset(sdwan_nets, 0, sizeof(sdwan_nets));
	err = sdwan_crypto_init();
	if (err)
		return err;
	err = sdwan_addr_init();
	if (err) {
		pr_err("socket create failed\n");
		err = -1;
		goto err_crypto;
	}
	err = register_netdevice_notifier(&sdwan_net_notifier);
	if (err)
		goto err_sock;
	err = sdwan_ctl_init();
	if (err) {
		pr_err("register misc device failed : %d\n", err);
		goto err_notifier;
	}
	sdwan_timer_init();
	pr_info("SDWAN Start %s\n", SDWAN_VERSION);
	return 0;

err_notifier:
	unregister_netdevice_notifier(&sdwan_net_notifier);
err_sock:
	sdwan_addr_uninit();
err_crypto:
	sdwan_crypto_uninit();
	return err;
}

static void __exit sdwan_mod_exit(void)
{
	sdwan_timer_uninit();
	unregister_netdevice_notifier(&sdwan_net_notifier);
	sdwan_ctl_uninit();
	sdwan_net_remove_all();
	sdwan_addr_uninit();
	sdwan_crypto_uninit();
	pr_info("SDWAN Stop\n");
}

module_init(sdwan_mod_init);
module_exit(sdwan_mod_exit);
MODULE_LICENSE("GPL");
MODULE_VERSION(SDWAN_VERSION);
MODULE_DESCRIPTION("SD-WAN tunnel interfaces over UDP");
