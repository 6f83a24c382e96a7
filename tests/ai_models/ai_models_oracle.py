#!/usr/bin/env python3
"""The deep pass of the AI-model scan on a real NTFS volume.

An mkntfs image is filled through an ntfs-3g mount with sparse files at each
minimum size and one byte under it, model files in excluded folders, a
ComfyUI install whose models folder is a covered root and a folder beside it
that merely shares the beginning of its name. The image is mounted again
read-only and mapped as a drive (dosdevices/x: the mount, x:: the image),
so names and sizes come from one volume; the probe runs
scan_ai_model_assets through the command dispatcher, quick and deep, over
C: (whose table cannot be read) and that drive. ntfsls is the independent truth."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix, report  # noqa: E402

MIB = 1 << 20
GIB = 1 << 30
SEARCH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"

# (path below the drive, size, reported under this label or None)
FILES = [
    ("llm/a.gguf", 50 * MIB, "未归类"),
    ("llm/b.gguf", 50 * MIB - 1, None),
    ("onnx/m.onnx", 100 * MIB, "未归类"),
    ("onnx/m2.onnx", 100 * MIB - 1, None),
    ("tf/model.ckpt.data-00000-of-00002", 500 * MIB, "未归类"),
    ("tf/model.ckpt.data-00001-of-00002", 500 * MIB - 1, None),
    ("backup/data.bin", 3 * GIB, None),
    ("backup/models/data.bin", GIB, "未归类"),
    ("backup/models/small.bin", GIB - 1, None),
    ("backup/qwen-7b-chat.bin", GIB, "未归类"),
    ("hf/hub/models--o--m/blobs/x.safetensors", 60 * MIB, "HuggingFace"),
    ("SteamLibrary/steamapps/common/g/x.gguf", 60 * MIB, None),
    ("proj/target/x.gguf", 60 * MIB, None),
    ("old/a/b/Windows/x.gguf", 60 * MIB, None),
    ("Chrome/User Data/OptGuideOnDeviceModel/2024/weights.bin", 2 * GIB, None),
    # ComfyUI on the drive root: its models folder is a covered root.
    ("ComfyUI/models/checkpoints/sd.safetensors", 70 * MIB, "ComfyUI"),
    ("ComfyUI/models/other/extra.safetensors", 70 * MIB, None),
    ("ComfyUI/models2/loras/near.safetensors", 80 * MIB, "ComfyUI"),
]


def tool(name):
    return shutil.which(name, path=SEARCH)


def fill(mount):
    for rel, size, _ in FILES:
        path = os.path.join(mount, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
    os.makedirs(os.path.join(mount, "Users", "me"), exist_ok=True)


def ntfsls_sizes(image):
    """{"dir/name": size} of every file, from ntfsls."""
    out = subprocess.run([tool("ntfsls"), "-R", "-l", "-p", "/", image], capture_output=True, check=True)
    sizes, folder = {}, ""
    for line in out.stdout.decode("utf-8").splitlines():
        if line.endswith(":") and line.startswith("/"):
            folder = line[1:-1].strip("/")
            continue
        parts = line.split(None, 5)
        if len(parts) == 6 and parts[5] not in (".", ".."):
            sizes[f"{folder}/{parts[5]}".strip("/")] = int(parts[0])
    return sizes


def win(drive, rel):
    return f"{drive}:\\" + rel.replace("/", "\\")


def check_deep(run, drive, truth, failures):
    answer = run["answer"].get("ok")
    if answer is None:
        failures.append(f"deep scan answered {run['answer']}")
        return
    if answer["discovery_mode"] != "deep":
        failures.append(f"discovery_mode {answer['discovery_mode']}")
    got = {}
    for source in answer["sources"]:
        for model in source["models"]:
            got[model["path"]] = (source["name"], model["size"], model["name"])
        if source["total_size"] != sum(m["size"] for m in source["models"]):
            failures.append(f"{source['name']}: total {source['total_size']}")
    # The platform's own detector names its models by category.
    want = {win(drive, rel): (label, size, rel.rsplit("/", 1)[-1]) for rel, size, label in FILES if label}
    want[win(drive, "ComfyUI/models/checkpoints/sd.safetensors")] = ("ComfyUI", 70 * MIB, "checkpoints / sd.safetensors")
    if got != want:
        failures.append(f"models: missing {sorted(set(want) - set(got))}, extra {sorted(set(got) - set(want))}, "
                        f"differ {[(k, got[k], want[k]) for k in set(got) & set(want) if got[k] != want[k]]}")
    for path, (_, size, _) in got.items():
        rel = path[3:].replace("\\", "/")
        if truth.get(rel) != size:
            failures.append(f"{path}: {size} bytes, ntfsls says {truth.get(rel)}")
    comfy = [s for s in answer["sources"] if s["name"] == "ComfyUI"]
    if len(comfy) != 1 or comfy[0]["path"] != win(drive, "ComfyUI/models"):
        failures.append(f"ComfyUI source {[(s['name'], s['path']) for s in comfy]}")
    c_warnings = [w for w in answer["warnings"] if w.startswith("C: ")]
    if len(c_warnings) != 1 or len(answer["warnings"]) != 1:
        failures.append(f"warnings {answer['warnings']}")
    stages = [p["stage"] for p in answer["phase_durations"]]
    want_stages = ["config", "dedupe", "mftEnumerate", "mftFilter", "mftPaths", "mftMetadata", "summary"]
    if stages != want_stages:
        failures.append(f"phase_durations {stages}")
    if not answer["phase_durations"][2]["label"].startswith(f"{drive} 盘 MFT 读取（分段 "):
        failures.append(f"enumerate label {answer['phase_durations'][2]['label']}")

    by_drive = {}
    for event in run["events"]:
        if event["event"] != "ai-models:progress":
            failures.append(f"event {event['event']}")
        payload = event["payload"]
        by_drive.setdefault(payload["drive_label"], []).append(payload["stage"])
    if by_drive.get(None) != ["config", "dedupe", "summary"]:
        failures.append(f"pipeline events {by_drive.get(None)}")
    if by_drive.get("C") != ["mftEnumerate"]:
        failures.append(f"C: events {by_drive.get('C')}")
    if by_drive.get(drive) != ["mftEnumerate", "mftFilter", "mftPaths", "mftMetadata"]:
        failures.append(f"{drive}: events {by_drive.get(drive)}")
    print(f"deep: {len(got)} models in {len(answer['sources'])} sources, warnings {answer['warnings']}")


def check_quick(run, failures):
    answer = run["answer"].get("ok")
    if answer is None:
        failures.append(f"quick scan answered {run['answer']}")
        return
    names = [(s["name"], [m["name"] for m in s["models"]]) for s in answer["sources"]]
    if answer["discovery_mode"] != "quick" or names != [("ComfyUI", ["checkpoints / sd.safetensors"])]:
        failures.append(f"quick scan: {answer['discovery_mode']} {names}")
    if [e["payload"]["stage"] for e in run["events"]] != ["config", "dedupe", "summary"]:
        failures.append(f"quick events {run['events']}")


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("ai_models_oracle")
    failures = []
    missing = [t for t in ("mkntfs", "ntfs-3g", "ntfsls") if not tool(t)]
    if missing:
        failures.append(f"the oracle needs {', '.join(missing)} (scripts/setup.sh installs ntfs-3g)")
        return report(failures, work)
    if not os.path.exists("/dev/fuse"):
        failures.append("the oracle needs /dev/fuse to fill the image with ntfs-3g")
        return report(failures, work)
    image, mount = os.path.join(work, "f.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(96 * MIB)
    subprocess.run([tool("mkntfs"), "-Q", "-F", "-q", "-c", "4096", image], check=True, capture_output=True)
    os.makedirs(mount)
    subprocess.run([tool("ntfs-3g"), image, mount], check=True)
    try:
        fill(mount)
    finally:
        subprocess.run(["umount", mount], check=True)
    truth = ntfsls_sizes(image)
    for rel, size, _ in FILES:
        if truth.get(rel) != size:
            failures.append(f"the image holds {rel} with {truth.get(rel)} bytes, not {size}")
    # Read-only from here: the mount and the raw image show the same volume.
    subprocess.run([tool("ntfs-3g"), "-o", "ro", image, mount], check=True)
    try:
        drive = prefix.claim_letter()
        prefix.map_drive(drive, mount, image)
        profile = f"{drive}:\\Users\\me"
        check_quick(prefix.run(drive, profile, "0"), failures)
        check_deep(prefix.run(drive, profile, "1"), drive, truth, failures)
    finally:
        prefix.unmap()
        subprocess.run(["umount", mount], check=False)
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())
