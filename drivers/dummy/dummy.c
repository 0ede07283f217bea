// SPDX-License-Identifier: GPL-2.0
/*
 * dummy: Ethernet-like network devices that accept every packet and drop
 * it, counting what was sent. An address can be configured and routed
 * locally on one without hardware. Further devices are made through the
 * routing netlink link kind "dummy".
 *
 * Builds for Linux 6.1.
 */

#include <linux/etherdevice.h>
#include <linux/init.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <net/net_namespace.h>
#include <net/rtnetlink.h>

static int numdummies = 1;

static int dummy_set_address(struct net_device *dev, void *p)
{
	struct sockaddr *sa = p;

	/* No group address and no all-zero address. */
	if (!is_valid_ether_addr(sa->sa_data))
		return -EADDRNOTAVAIL;
	eth_hw_addr_set(dev, sa->sa_data);
	return 0;
}

/* Nothing is received, so there is no multicast filter to set. */
static void set_multicast_list(struct net_device *dev)
{
}

static netdev_tx_t dummy_xmit(struct sk_buff *skb, struct net_device *dev)
{
	/* One transmit queue without LLTX: the core serialises this. */
	dev->stats.tx_packets++;
	dev->stats.tx_bytes += skb->len;
	consume_skb(skb);
	return NETDEV_TX_OK;
}

static const struct net_device_ops dummy_netdev_ops = {
	.ndo_start_xmit		= dummy_xmit,
	.ndo_validate_addr	= eth_validate_addr,
	.ndo_set_rx_mode	= set_multicast_list,
	.ndo_set_mac_address	= dummy_set_address,
};

static void dummy_setup(struct net_device *dev)
{
	ether_setup(dev);

	dev->netdev_ops = &dummy_netdev_ops;
	dev->needs_free_netdev = true;

	dev->tx_queue_len = 0;
	dev->priv_flags |= IFF_NO_QUEUE;
	dev->flags |= IFF_NOARP;
	dev->flags &= ~IFF_MULTICAST;
	/* Unicast and locally administered. */
	eth_hw_addr_random(dev);
}

static int dummy_validate(struct nlattr *tb[], struct nlattr *data[],
			  struct netlink_ext_ack *extack)
{
	if (tb[IFLA_ADDRESS]) {
		if (nla_len(tb[IFLA_ADDRESS]) != ETH_ALEN)
			return -EINVAL;
		if (!is_valid_ether_addr(nla_data(tb[IFLA_ADDRESS])))
			return -EADDRNOTAVAIL;
	}
	return 0;
}

/*
 * The core turns a queue length of 0 left by set-up into its default (and
 * IFF_NO_QUEUE) once set-up returns, so it is set again before registering.
 */
static void dummy_no_queue(struct net_device *dev)
{
	dev->tx_queue_len = 0;
}

static int dummy_newlink(struct net *src_net, struct net_device *dev,
			 struct nlattr *tb[], struct nlattr *data[],
			 struct netlink_ext_ack *extack)
{
	if (!tb[IFLA_TXQLEN])
		dummy_no_queue(dev);
	return register_netdevice(dev);
}

static struct rtnl_link_ops dummy_link_ops __read_mostly = {
	.kind		= "dummy",
	.setup		= dummy_setup,
	.validate	= dummy_validate,
	.newlink	= dummy_newlink,
};

/* Module parameter: read at load time only, not shown in sysfs. */
module_param(numdummies, int, 0);
MODULE_PARM_DESC(numdummies, "Number of dummy pseudo devices");

static int __init dummy_init_one(void)
{
	struct net_device *dev;
	int err;

	dev = alloc_netdev(0, "dummy%d", NET_NAME_ENUM, dummy_setup);
	if (!dev)
		return -ENOMEM;
	dummy_no_queue(dev);

	err = dev_alloc_name(dev, dev->name);
	if (err < 0)
		goto fail;

	dev->rtnl_link_ops = &dummy_link_ops;
	err = register_netdevice(dev);
	if (err < 0)
		goto fail;
	return 0;

fail:
	free_netdev(dev);
	return err;
}

static int __init dummy_init_module(void)
{
	int i, err;

	/* Unregistering the kind on failure walks every namespace. */
	down_write(&pernet_ops_rwsem);
	rtnl_lock();
	err = __rtnl_link_register(&dummy_link_ops);
	if (err < 0)
		goto out;

	for (i = 0; i < numdummies && !err; i++) {
		err = dummy_init_one();
		cond_resched();
	}
	if (err < 0)
		__rtnl_link_unregister(&dummy_link_ops);

out:
	rtnl_unlock();
	up_write(&pernet_ops_rwsem);
	return err;
}

static void __exit dummy_cleanup_module(void)
{
	/* Removes every device of the kind as well. */
	rtnl_link_unregister(&dummy_link_ops);
}

module_init(dummy_init_module);
module_exit(dummy_cleanup_module);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Dummy network devices that drop every packet");
MODULE_ALIAS_RTNL_LINK("dummy");
