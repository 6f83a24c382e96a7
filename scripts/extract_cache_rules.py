#!/usr/bin/env python3
"""Writes the extended cache rule set that the program embeds.

The imported rules come from winapp2.ini (the winapp2 project,
https://github.com/MoscaDotTo/Winapp2, CC-BY-SA-4.0): of each section named
in IMPORTED below, the FileKey lines that recurse into a regenerable cache,
log, temp or crash-dump folder of the profile, ProgramData or Windows. The
hand-made rules (source "internal") follow them. Run by hand when the list
is updated:

    python3 scripts/extract_cache_rules.py third_party/winapp2/Winapp2.ini \\
        --generated-at 2026-11-11

The same list and date give the same file, byte for byte.
"""
import argparse
import json
import os
import re
import sys

SOURCE_URL = "https://github.com/MoscaDotTo/Winapp2"
COMMENT = ("从 winapp2.ini 提取的 FileKey 子集，仅保留指向可再生缓存目录的递归规则。"
           "RegKey 全部丢弃。另附手工补充的开发缓存路径（source=internal）。")

# The folders the scan can resolve; %ProgramFiles% and the rest are left out,
# since what lies there belongs to installed programs.
PLACEHOLDERS = ("%LocalAppData%", "%AppData%", "%ProgramData%", "%WinDir%", "%UserProfile%",
                "%SystemDrive%", "%Public%")
# Words of a folder's path that mark what a program rebuilds by itself.
HINT_WORDS = ("cache", "temp", "tmp", "log", "dump", "crash", "update", "thumbnail", "backup",
              "installer")
# What tells about the user's doings is not a cache to size up.
PRIVACY_WORDS = ("history", "cookie")

# The figures of the rule set this extract replaces, printed beside ours.
REFERENCE_STATS = {"sections": 4068, "kept": 494, "droppedBlocked": 2728, "droppedNoHint": 6937,
                   "droppedPrivacy": 578, "droppedNoRecurse": 2701}
REFERENCE_ENTRIES = 906

INTERNAL = [
    ("开发缓存 · NuGet 包", r"%UserProfile%\.nuget\packages"),
    ("开发缓存 · NuGet 下载", r"%LocalAppData%\NuGet\v3-cache"),
    ("开发缓存 · pip", r"%LocalAppData%\pip\Cache"),
    ("开发缓存 · npm", r"%LocalAppData%\npm-cache"),
    ("开发缓存 · Gradle", r"%UserProfile%\.gradle\caches"),
    ("开发缓存 · Maven", r"%UserProfile%\.m2\repository"),
    ("开发缓存 · Cargo", r"%UserProfile%\.cargo\registry\cache"),
    ("开发缓存 · Yarn", r"%LocalAppData%\Yarn\Cache"),
    ("VS 组件模型缓存", r"%LocalAppData%\Microsoft\VisualStudio"),
    ("崩溃转储", r"%LocalAppData%\CrashDumps"),
    ("Docker 本地数据", r"%LocalAppData%\Docker"),
]

# One placeholder, then "\"-separated segments; "*" is the only wildcard.
DIR_FORM = re.compile(r"^%(LocalAppData|AppData|ProgramData|WinDir|UserProfile|SystemDrive|Public)%"
                      r"(\\[^\\/%?\[\]]+)*$")


def read_sections(path):
    """Section name (without the trailing " *") -> list of (key, value); the names in file order."""
    sections = {}
    order = []
    current = None
    with open(path, encoding="utf-8-sig") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if line.startswith(";") or not line.strip():
                continue
            if line.startswith("[") and line.endswith("]"):
                name = line[1:-1]
                if name.endswith(" *"):
                    name = name[:-2]
                current = sections.setdefault(name, [])
                order.append(name)
                continue
            if current is None or "=" not in line:
                continue
            key, value = line.split("=", 1)
            current.append((key, value))
    return sections, order


def classify(value, stats):
    """The entry a FileKey value gives, or None with the reason counted."""
    parts = value.split("|")
    folder = parts[0]
    pattern = parts[1] if len(parts) > 1 else "*"
    flags = [f.strip().upper() for f in parts[2:]]
    if "RECURSE" not in flags:
        stats["droppedNoRecurse"] += 1
        return None
    if not DIR_FORM.match(folder) or "**" in folder:
        stats["droppedBlocked"] += 1
        return None
    words = folder.lower()
    if any(w in words for w in PRIVACY_WORDS):
        stats["droppedPrivacy"] += 1
        return None
    if not any(w in words for w in HINT_WORDS):
        stats["droppedNoHint"] += 1
        return None
    return {"dir": folder, "pattern": pattern}


def is_file_key(key):
    return re.fullmatch(r"FileKey\d+", key) is not None


def is_detect(key):
    return re.fullmatch(r"Detect(File)?\d*", key) is not None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("ini", help="Winapp2.ini")
    parser.add_argument("output", nargs="?",
                        default=os.path.join(here, "..", "src", "system_slim", "extended_cache_rules.json"))
    parser.add_argument("--generated-at", required=True, help="the date written into the file (YYYY-MM-DD)")
    args = parser.parse_args()

    with open(args.ini, encoding="utf-8-sig") as f:
        head = f.read(200)
    version = re.search(r"Version:\s*(\S+)", head)
    sections, order = read_sections(args.ini)

    stats = {"sections": len(order), "kept": 0, "droppedBlocked": 0, "droppedNoHint": 0,
             "droppedPrivacy": 0, "droppedNoRecurse": 0}
    entries_of = {}
    for name in order:
        entries_of[name] = [e for k, v in sections[name] if is_file_key(k) for e in [classify(v, stats)] if e]

    rules = []
    missing, empty = [], []
    for name in IMPORTED.strip().split("\n"):
        if name not in sections:
            missing.append(name)
            continue
        detects = [v for k, v in sections[name] if is_detect(k)][:2]
        if not entries_of[name]:
            empty.append(name)
        rules.append({"name": name, "detects": detects, "entries": entries_of[name]})
    stats["kept"] = len(rules)
    for name, folder in INTERNAL:
        rules.append({"name": name, "detects": [], "entries": [{"dir": folder, "pattern": "*"}],
                      "source": "internal"})

    document = {
        "$comment": COMMENT,
        "source": "winapp2.ini of the winapp2 project, version {}, {}".format(
            version.group(1) if version else "unknown", SOURCE_URL),
        "sourceLicense": "CC-BY-SA-4.0",
        "generatedAt": args.generated_at,
        "stats": stats,
        "rules": rules,
    }
    text = json.dumps(document, ensure_ascii=False, indent=2) + "\n"
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)

    imported_entries = sum(len(r["entries"]) for r in rules if "source" not in r)
    print("{:<18} {:>8} {:>10}".format("", "this", "reference"))
    for key, value in stats.items():
        print("{:<18} {:>8} {:>10}".format(key, value, REFERENCE_STATS[key]))
    print("{:<18} {:>8} {:>10}".format("imported entries", imported_entries, REFERENCE_ENTRIES))
    print("{:<18} {:>8}".format("rules", len(rules)))
    print("{:<18} {:>8}".format("bytes", len(text.encode("utf-8"))))
    for name in missing:
        print("not in the list: " + name)
    for name in empty:
        print("left empty: " + name)
    return 1 if missing else 0


# The sections taken, in the order the rule set keeps them.
IMPORTED = """
Mozilla Firefox Caches
Mozilla Firefox Telemetry
Thunderbird Caches
Thunderbird Telemetry
.NET Framework
.NET Reflector
.Thumbnails
//N.P.P.D. RUSH// - The Milk of Ultra Violet
3SwitcheD
4K Video Downloader
360 Secure Browser Caches
ABBYY FineReader
Abelssoft KeyDepot
Abelssoft SendMe
Abelssoft WashAndGo
Abelssoft YouTube Song Downloader
Ableton Live
ACDSee Photo Studio
Acer Clear.fi
Acoustica CD Label Maker
Ad-Aware Antivirus
Adaware Web Companion
Adobe
Adobe Acrobat
Adobe Acrobat Reader
Adobe After Effects
Adobe Crash Reporter
Adobe Creative Cloud
Adobe Illustrator
Adobe InCopy
Adobe Photoshop
Adobe Premiere Elements
Adobe Premiere Pro
Advanced Uninstaller
Affinity Designer
Aimersoft
AlbumPlayer
Amazon Games
Amazon Kindle for PC
Amazon Music
Amazon Prime Video
AMD
AmoyShare AnyMusic
AmoyShare BeeConverter
AmoyShare DiReec
AmoyShare TuneBer
AMYUNI PDF Converter
ANNO 2070
Anthropic Claude
AnvSoft Any Video Converter
AnvSoft AVCLabs Photo Enhancer AI
AnvSoft AVCLabs PhotoPro AI
AnvSoft AVCLabs Video Blur AI
AnvSoft AVCLabs Video Enhancer AI
AnvSoft PDFMate
AnvSoft Syncios Data Recovery
AnvSoft Syncios iOS Eraser Pro
AnvSoft Syncios Location Changer
AnvSoft Syncios Mobile Manager
AnvSoft Syncios Passcode Unlocker
AnvSoft Syncios Toolkit
AnvSoft Syncios WhatsApp Transfer
AnvSoft Syncios YouTube Video Downloader
Any.do
Apowersoft RecCloud
Apple iCloud
Apple iTunes
Apple Software Update
Arc Caches
Arc Telemetry
Arc Web Storage
Arduino LLC Arduino IDE
ArtisBrowser Caches
Ashampoo Action Click
Ashampoo Movie Studio
Ashampoo Photo Organizer
Ashampoo Video Converter
ASUS
Attila
Audials
Auslogics Disk Defrag
Autodesk Installer
Avast
Avast Cleanup
AVG
AVG AntiVirus
AVG PC TuneUp
Avid
Avira Launcher
Axialis IconWorkshop
Axialis Screensaver Producer
Basilisk Caches
Battle.net
Be My Eyes
Big Fish Games
Bitwarden
BlackBeltPrivacy DarkNet
Bloodstained: Ritual of the Night
BlueStacks
Boilsoft Video Joiner
Boilsoft Video Splitter
BOINC Manager
Calibre
Camtasia
Canon Digital Photo Professional 4
Caprine
CCleaner
CefSharp
Chocolatey
Cisco WebEx
Citrix Receiver
Civilization
ClamWin
Clementine
Clover
ComicRack
Complete Internet Repair
CopyTrans
Corel AfterShot Pro
Corel PaintShop Pro
CorelDRAW Graphics Suite X7
Cortana
CrashRpt
Creative Sound Blaster
Cricut Design Space
Crysis
CurseForge
CuteFTP
CyberLink
CyberLink PowerDirector
CyberLink PowerDVD
Daemon Tools
Dashlane
DATEV
DAZ 3D Studio
DeadHash
Deezer Desktop
Dell
Dell Mobile Connect
Dell PC Doctor
Dell Product Registration
Dell SupportAssist
Dell Update
Deutsche Bank Autobahn Toolbar
Directory Opus
DraftSight
Dropbox
DVDFab
DVDVideoSoft
DxO Photo Suite
Dynalist Obsidian
EA App
EaseUS MobiSaver
East-Tec Eraser
ElsterFormular
Eluktronics Bluetooth Device Firmware Update Tool
EnhanceMy XP/Vista/Se7en/8
Enhanso
Enpass
Epic Games Launcher
ESET
eSobi
EurekaLog
F-Secure
Flashpoint Launcher
Flexibits Fantastical
Floorp Caches
FontBase
Foobar2000
ForgetBox
Foxit PDF Editor
Foxit PhantomPDF
FreeFixer
G-Data
GameRanger
Garena
Garmin Express
GFI LanGuard
GG
GIMP
Global Delight Technologies Boom 3D
GNU
Goalscape
GOG Galaxy
Google App
Google Drive
Google Earth
Google Updater
Graphisoft BIMx
Growl
GS RichCopy 360
Hauppauge WinTV
Hearthstone
Heroic Games Launcher
Hi-Rez Studios
Hotspot Shield
HP
HP Display Center
HP Jumpstart
HP OMEN Gaming Hub
HP Smart
HP Support Assistant
Hue Sync
Humble App
IceCat Caches
IceChat
iMobie
iMobie Backups
IMVU
Intel
Intel Driver & Support Assistant
Intel Extreme Tuning Utility
Intel Graphics Command Center
Intel Graphics Driver
Intel Graphics Software
Intel NPU Driver
Intel Thunderbolt Control Center
Intel Unison
Intuit QuickBooks
inZOI
IObit Advanced SystemCare
IObit Driver Booster
Iperius Backup
iSkysoft Video Converter
JAJC
JDownloader
jEdit
Jellyfin Media Player
Jetbrains IntelliJ IDEA
Jetbrains WebStorm
Jitsi
JOSM
Kakao Talk
Kaspersky
KDE
Kiwix JS
Kobo Desktop
Kodak
Kodi
Krita
Larian Launcher
Layers of Fear
League of Legends
Leawo Blu-ray Ripper
Leawo Prof. Media
Leawo Video Converter
Lenovo System Update
LibreWolf Caches
LibreWolf Telemetry
LINE Messenger
LINE Messenger Plugin
Logitech ASTRO C40 TR Configuration Software
Logitech Capture
Logitech G HUB
Logitech Logi Tune
Logitech LogiOptions+
Logitech Presentation
Logitech Streamlabs Desktop
Lunascape Phoebe Caches
Lunascape Phoebe Crash Reports
Lyx
Macaw
Mailbird
MailWasher Pro
MAL Updater
ManyCam
MATLAB
McAfee
Melodics
Mercury Caches
Messenger for Desktop
Microsoft 3D Viewer
Microsoft DirectX Shader Cache
Microsoft Mixed Reality Portal
Microsoft Mobile Plans
Microsoft Movies & TV
Microsoft Office
Microsoft OneDrive
Microsoft Paint 3D
Microsoft PC Manager
Microsoft People
Microsoft Phone Link
Microsoft PlayReady
Microsoft Print 3D
Microsoft Sticky Notes
Microsoft Store
Microsoft Support and Recovery Assistant
Microsoft Sway
Microsoft Teams
Microsoft Tips
Microsoft To Do
Microsoft Visual Studio
Microsoft Whiteboard
Microsoft Xbox
Midori Caches
MindManager
Minecraft
MKVToolNix GUI
MoreTerra
Movavi
Movavi Photo Editor
Movavi Screen Recorder
Movavi Video Converter
Movavi Video Editor
Movavi Video Suite
MPK mini Software Manager
MTA: San Andreas
Mullvad Caches
Mullvad VPN
Muse Group Muse Hub
My Family Tree
My Movies Collection
MyLanViewer
MyNextbase Player
Mypal Caches
Native Instruments Software
Natural Selection 2
NCH Software Switch Audio-Converter
Nero
Nero TuneItUp
NetBeans IDE
Netflix
Nextcloud
Nexus Mods App
Nicotine+
Nikon Capture NX2
Norton
Norton Online Backup
Notion
NVIDIA App
NVIDIA Control Panel
NVIDIA Geforce Experience
NVIDIA Omniverse
NVIDIA Overlay
NVIDIA Shader Cache
NVIDIA Update Files
Observer
Oculus
OmniTracker
One More Multiverse
OpenVPN
Oracle Java
PACE Eden
Paint.NET
Pale Moon Caches
Palia
Pandion
Passware Encryption Analyzer
PCWinBooster
PDF Architect
PHPStorm
Pi Network
Plex
Plex Media Server
Polarity
Popcorn Time
PowerPoint Repair Toolbox
PPTX Repair Kit
privacy.sexy
Process Hacker
Python
Qmmp
RadeonPro
Rainlendar 2
Razer
RealPlayer
RegServo
Renault Media Nav Evolution Toolbox
Respondus
Revo Uninstaller Backups
Riot Client
Rise Of Legends
Roblox
Roccat Swarm
rocksdanister Lively Wallpaper
Roland Cloud Manager
ROLI Connect
Roxio
RuTracker Proxy
Sage ACT!
SAM Broadcaster
Samsung Magician
Samsung Recovery
Samsung Update
ScanSnap
Screenpresso
Scribus
Scrivener
SeaMonkey Caches
SecondLife
ShareX
SideQuest
Signal Messenger
SignKorea
Similarity
SiSense
SketchUp Make
Slack
SmartFTP
Snagit
Sobees
SocialFolders
Softube Central
Solus
Sonata
SongKong
Sony Media Manager
SpeedyComputer
Spybot Search and Destroy
Spybot Search and Destroy Backups
SteelSeries
Stellarium
Stremio
SuperSync
Surfshark VPN
Swift
Syncovery
TeamLink
TeamViewer
Technic Launcher
Technic Launcher Backups
Telegram Desktop
Tencent WeChat Work
The Creative Assembly Launcher
The Witcher
TIDAL
TimeRabbit
Tomahawk
Tomboy
TomTom
Toshiba Book Place
Tribes: Ascend
Trillian
TuneIn Radio
TV_Net
Twinkle Tray
UltraCompare
UltraEdit
Universal Windows Platform
uTorrent
uTorrent Web
V-Ray
Vampire Survivors
VMware Personal Desktop Virtualization
Wargaming.net World of Tanks
Waterfox Caches
Waves Audio
Western Digital Dashboard
WhatsApp
wherewhere App Installer (Mobile)
Win Movie Maker
Windows Calculator
Windows Camera
Windows Clock
Windows Cryptographic Services
Windows Error Reporting
Windows Event Logs
Windows Feedback Hub
Windows File Manager
Windows Get Help
Windows Installer
Windows Lock Screen
Windows Logs
Windows Mail and Calendar
Windows Media Extensions
Windows Media Player
Windows Notifications
Windows Package Manager
Windows Photos
Windows Printing
Windows Scan
Windows Search
Windows Shell
Windows Snipping Tool
Windows Subsystems
Windows Temporary Files
Windows Update
Windows Voice Recorder
Wondershare
Wondershare AllMyTube
Wondershare Dr.Fone
Wondershare MobileGo
Wondershare SafeEraser
Wondershare UniConverter
Wondershare Video Converter
WorldWide Telescope
Xara Photo & Graphic Designer
Xara WebDesigner Backups
Xiaomi
YouTube-DL
Zen Caches
Zoner Photo Studio
Zoom
Zynga Games
"""

if __name__ == "__main__":
    sys.exit(main())
