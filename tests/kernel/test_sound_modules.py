"""The two sound modules, loaded into Debian's armmp kernel in QEMU."""

import shutil
from pathlib import Path

import pytest

from rig import ROOT
from rig.paths import ARMHF_KERNEL

HERE = Path(__file__).parent
MACHINE = ("qemu-system-arm", "-m", 512, "-nographic", "-nic", "none", "-no-reboot")


def make_device_tree(rig, directory):
    rig.run(*MACHINE, "-machine", f"virt,dumpdtb={directory}/virt.dtb")
    source = rig.run("dtc", "-q", "-I", "dtb", directory / "virt.dtb").stdout + (HERE / "cards.dts").read_text()
    rig.run("dtc", "-q", "-o", directory / "cards.dtb", input=source)
    return directory / "cards.dtb"


def make_initramfs(rig, directory):
    root = directory / "root"
    for name in ("bin", "modules", "proc", "sys"):
        (root / name).mkdir(parents=True)
    shutil.copy(HERE / "init", root)
    shutil.copy(ARMHF_KERNEL / "bin/busybox", root / "bin")
    for name in ("card", "codec"):
        shutil.copy(ROOT / f"build-armhf/kernel/snd_soc_orvik_{name}.ko", root / "modules")

    stock = {path.stem.replace("_", "-"): path for path in ARMHF_KERNEL.glob("lib/modules/*/kernel/**/*.ko")}
    order = []

    def add(name):
        module = stock[name.replace("_", "-")]
        for needed in filter(None, rig.run("modinfo", "-F", "depends", module).stdout.strip().split(",")):
            add(needed)
        if module.name not in order:
            order.append(Path(shutil.copy(module, root / "modules")).name)

    add("snd-soc-spdif-tx")
    add("snd-soc-spdif-rx")
    (root / "modules/order").write_text("\n".join(order))
    rig.run("sh", "-c", "find . | cpio --quiet -o -H newc >../initramfs", cwd=root)
    return directory / "initramfs"


@pytest.mark.deadline(600)
def test_cards_bind_are_refused_or_defer_as_their_nodes_say(rig, tmp_path):
    (kernel,) = ARMHF_KERNEL.glob("boot/vmlinuz-*")
    images = ("-kernel", kernel, "-dtb", make_device_tree(rig, tmp_path), "-initrd", make_initramfs(rig, tmp_path))
    console = rig.run(*MACHINE, "-machine", "virt", *images, "-append", "quiet panic=-1", input="", timeout=500).stdout
    print(console)

    for line in [
        "cards bound: double single\n",
        "codecs bound: dsp\n",
        "deferred: deferred",
        " - Single\n",
        " - dit-hifi-dit-hifi\n",
        "dir-hifi-dir-hifi dir-hifi-1",
        "single: \tformat 3001",
        "double: \tformat 1003",
        "double: \tformat 4001",
        "no-cpu: asoc_orvik_card_dai_link_of: Can't find orvik-audio-card,cpu DT node",
        "no-cpu: parse error -22",
        "no-codec: asoc_orvik_card_dai_link_of: Can't find codec DT node",
        "after unloading: --- no soundcards ---",
    ]:
        assert line in console
    for line in ["component: dsp", "deferred: parse error", "WARNING:", "BUG", "Oops"]:
        assert line not in console
