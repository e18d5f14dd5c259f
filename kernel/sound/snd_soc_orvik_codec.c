// SPDX-License-Identifier: GPL-2.0
/*
 * Claims the DSP's device-tree node. The DSP is driven from user space over
 * SPI, so there is no ALSA component to register.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static int orvik_codec_probe(struct platform_device *pdev)
{
	return 0;
}

static int orvik_codec_remove(struct platform_device *pdev)
{
	return 0;
}

static const struct of_device_id orvik_codec_of_match[] = {
	{ .compatible = "vantrell,orvik-audio" },
	{}
};
MODULE_DEVICE_TABLE(of, orvik_codec_of_match);

static struct platform_driver orvik_codec_driver = {
	.driver = {
		.name = "orvik-audio-codec",
		.of_match_table = orvik_codec_of_match,
	},
	.probe = orvik_codec_probe,
	.remove = orvik_codec_remove,
};
module_platform_driver(orvik_codec_driver);

MODULE_ALIAS("platform:orvik-audio-codec");
MODULE_DESCRIPTION("ASoC driver for Orvik DSP");
MODULE_LICENSE("GPL");
