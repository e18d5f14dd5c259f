// SPDX-License-Identifier: GPL-2.0
/*
 * The sound card's machine driver. Its name, widgets, routing and links all
 * come from the device tree; README.md has the binding.
 */

#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/version.h>
#include <sound/soc.h>

// Starts the card node's own properties and, when that node is itself the only link, the link's
// names too: "orvik-audio-card,cpu" there, but plain "cpu" inside a link child.
#define PREFIX "orvik-audio-card,"

// The card and its links share one allocation. The array has no fixed size, so it must stay the
// last member.
struct orvik_card {
	struct snd_soc_card card;
	struct snd_soc_dai_link links[];
};

/* The ends of one link, which its snd_soc_dai_link points to. */
struct orvik_link_ends {
	struct snd_soc_dai_link_component cpu;
	struct snd_soc_dai_link_component codec;
	struct snd_soc_dai_link_component platform;
};

// Has the void * signature that a devm action needs.
static void orvik_put_node(void *node)
{
	of_node_put(node);
}

/* Resolves an end's "sound-dai"; defers until that component is there. */
static int orvik_parse_end(struct device *dev, struct device_node *node,
			   struct snd_soc_dai_link_component *end)
{
	int ret = snd_soc_of_get_dai_name(node, &end->dai_name);

	if (ret < 0)
		return ret;

	// Takes a reference that must last as long as the link uses the node, so it is dropped when
	// the device goes. If the action cannot be added, the _or_reset form drops it at once and
	// returns the error.
	end->of_node = of_parse_phandle(node, "sound-dai", 0);
	return devm_add_action_or_reset(dev, orvik_put_node, end->of_node);
}

/* The link's format, with the clock roles as the codec sees them. */
static unsigned int orvik_parse_format(struct device_node *node,
				       const char *prefix,
				       struct device_node *codec)
{
	// Both stay NULL when the tree names no master. Neither then equals the codec, which gives
	// CBS_CFS: the codec follows both clocks.
	struct device_node *bit_master = NULL, *frame_master = NULL;
	unsigned int format, roles;

#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 14, 0)
	format = snd_soc_of_parse_daifmt(node, prefix, &bit_master,
					 &frame_master);
#else
	// From 5.14 on, the format and the clock providers are parsed by separate calls.
	format = snd_soc_daifmt_parse_format(node, prefix);
	snd_soc_daifmt_parse_clock_provider_as_phandle(node, prefix,
						       &bit_master,
						       &frame_master);
#endif

	// The phandles are compared with the link's codec child, not with the codec chip's node. If
	// the bit clock names that child and the frame clock names the cpu child, the result is
	// CBM_CFS.
	if (bit_master == codec)
		roles = frame_master == codec ? SND_SOC_DAIFMT_CBM_CFM :
						SND_SOC_DAIFMT_CBM_CFS;
	else
		roles = frame_master == codec ? SND_SOC_DAIFMT_CBS_CFM :
						SND_SOC_DAIFMT_CBS_CFS;

	// The pointers were needed for the comparison alone. of_node_put accepts NULL.
	of_node_put(bit_master);
	of_node_put(frame_master);
	// Clears any roles already in the format, since or-ing a second set over them would mix the
	// two.
	return (format & ~SND_SOC_DAIFMT_MASTER_MASK) | roles;
}

static int orvik_fill_link(struct device *dev, struct snd_soc_dai_link *link,
			   struct device_node *cpu, struct device_node *codec)
{
	// The CPU's end comes first, because the platform below borrows its node, without a reference
	// of its own.
	int ret = orvik_parse_end(dev, cpu, link->cpus);

	if (!ret)
		ret = orvik_parse_end(dev, codec, link->codecs);
	if (ret)
		return ret;

	/* The CPU's interface also does the DMA. */
	link->platforms->of_node = link->cpus->of_node;
	// Needs both names resolved: "i2s" and "hifi" would give "i2s-hifi".
	link->name = devm_kasprintf(dev, GFP_KERNEL, "%s-%s",
				    link->cpus->dai_name,
				    link->codecs->dai_name);
	link->stream_name = link->name;
	return link->name ? 0 : -ENOMEM;
}

// Fills the link at `index`, which must be below the number that the card was allocated for.
// `prefixed` is true when the card node itself is the link.
static int asoc_orvik_card_dai_link_of(struct device_node *node,
				       struct snd_soc_card *card, int index,
				       bool prefixed)
{
	struct snd_soc_dai_link *link = &card->dai_link[index];
	const char *prefix = prefixed ? PREFIX : "";
	const char *cpu_name = prefixed ? PREFIX "cpu" : "cpu";
	const char *codec_name = prefixed ? PREFIX "codec" : "codec";
	struct device_node *cpu = of_get_child_by_name(node, cpu_name);
	struct device_node *codec = of_get_child_by_name(node, codec_name);
	// Stays the result when either child is missing.
	int ret = -EINVAL;

	if (cpu && codec) {
		link->dai_fmt = orvik_parse_format(node, prefix, codec);
		dev_dbg(card->dev, "\tformat %04x\n", link->dai_fmt);
		ret = orvik_fill_link(card->dev, link, cpu, codec);
	} else {
		// Names the missing child, or the cpu when both are missing.
		dev_err(card->dev, "%s: Can't find %s DT node\n", __func__,
			cpu ? codec_name : cpu_name);
	}

	of_node_put(cpu);
	of_node_put(codec);
	return ret;
}

/* With a link child, every child is a link; without, the card node is one. */
static bool orvik_has_link_children(struct device_node *np)
{
	struct device_node *link = of_get_child_by_name(np, PREFIX "dai-link");

	of_node_put(link);
	// The reference is already gone, so the pointer may only be tested, not followed.
	return link;
}

static int orvik_parse_links(struct device_node *np, struct snd_soc_card *card)
{
	struct device_node *child;
	int index = 0, ret;

	if (!orvik_has_link_children(np))
		return asoc_orvik_card_dai_link_of(np, card, 0, true);

	for_each_child_of_node(np, child) {
		dev_dbg(card->dev, "\tlink %d:\n", index);
		ret = asoc_orvik_card_dai_link_of(child, card, index++, false);
		if (ret < 0) {
			// The loop drops a child's reference when it moves on, so leaving early has to do it
			// here.
			of_node_put(child);
			return ret;
		}
	}
	return 0;
}

static int orvik_parse_card(struct device_node *np, struct snd_soc_card *card)
{
	int ret = 0;

	// The result is ignored because the name is optional; the first link's name replaces it below.
	snd_soc_of_parse_card_name(card, PREFIX "name");

	// Widgets and routing are optional as well. An error from the widgets skips the routing and
	// ends the parsing.
	if (of_property_read_bool(np, PREFIX "widgets"))
		ret = snd_soc_of_parse_audio_simple_widgets(card,
							    PREFIX "widgets");
	if (ret >= 0 && of_property_read_bool(np, PREFIX "routing"))
		ret = snd_soc_of_parse_audio_routing(card, PREFIX "routing");
	if (ret < 0)
		return ret;

	dev_dbg(card->dev, "New orvik-card: %s\n", card->name ?: "");
	ret = orvik_parse_links(np, card);
	// Must follow the links, since their names are made while they are parsed.
	if (!card->name)
		card->name = card->dai_link[0].name;
	return ret;
}

static struct snd_soc_card *orvik_alloc_card(struct device *dev, int num_links)
{
	struct orvik_link_ends *ends;
	struct orvik_card *priv;
	int i;

	// Zeroed memory, so whatever is not set below starts as 0 or NULL. If just one of the two
	// allocations succeeds, devm frees it after the failed probe.
	priv = devm_kzalloc(dev, struct_size(priv, links, num_links),
			    GFP_KERNEL);
	ends = devm_kcalloc(dev, num_links, sizeof(*ends), GFP_KERNEL);
	if (!priv || !ends)
		return NULL;

	for (i = 0; i < num_links; i++) {
		// The sound core expects arrays of components; each of these has a single element, stored
		// in `ends`.
		priv->links[i].cpus = &ends[i].cpu;
		priv->links[i].num_cpus = 1;
		priv->links[i].codecs = &ends[i].codec;
		priv->links[i].num_codecs = 1;
		priv->links[i].platforms = &ends[i].platform;
		priv->links[i].num_platforms = 1;
	}
	priv->card.dev = dev;
	priv->card.dai_link = priv->links;
	priv->card.num_links = num_links;
	priv->card.owner = THIS_MODULE;
	return &priv->card;
}

static int asoc_orvik_card_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct device_node *np = dev->of_node;
	struct snd_soc_card *card;
	int ret;

	if (!np || !of_device_is_available(np)) {
		dev_err(dev, "no info for asoc-orvik-card\n");
		return -EINVAL;
	}

	// Must agree with orvik_parse_links, which fills one entry for every child once there is a
	// link child: three children need three entries, and a card without link children needs one.
	card = orvik_alloc_card(dev, orvik_has_link_children(np) ?
					     of_get_child_count(np) : 1);
	if (!card)
		return -ENOMEM;

	ret = orvik_parse_card(np, card);
	if (ret < 0) {
		// A deferred probe is tried again when more devices have appeared, so it is not reported
		// as an error.
		if (ret != -EPROBE_DEFER)
			dev_err(dev, "parse error %d\n", ret);
		return ret;
	}

	snd_soc_card_set_drvdata(card, card);
	// Managed resources are released in reverse order: the card is unregistered first, and only
	// then do its nodes and memory go. This is why the remove function has nothing to do.
	return devm_snd_soc_register_card(dev, card);
}

static int asoc_orvik_card_remove(struct platform_device *pdev)
{
	return 0;
}

static const struct of_device_id asoc_orvik_card_of_match[] = {
	{ .compatible = "orvik-audio-card" },
	{}
};
// Puts the compatible strings into the module's aliases, so that it can be loaded when the device
// tree has such a node.
MODULE_DEVICE_TABLE(of, asoc_orvik_card_of_match);

static struct platform_driver asoc_orvik_card_driver = {
	.driver = {
		.name = "asoc-orvik-card",
		.of_match_table = asoc_orvik_card_of_match,
	},
	.probe = asoc_orvik_card_probe,
	.remove = asoc_orvik_card_remove,
};
module_platform_driver(asoc_orvik_card_driver);

MODULE_ALIAS("platform:asoc-orvik-card");
MODULE_DESCRIPTION("ASoC Orvik Sound Card");
MODULE_LICENSE("GPL");
