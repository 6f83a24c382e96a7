import type { LucideIcon } from "lucide-react";
import {
  AppWindow, Bot, Copy, FileX2, HardDrive, MessageCircle, Megaphone, PackageOpen, Power, Sparkles, Truck,
} from "lucide-react";

export type ModuleTier = "primary" | "advanced" | "hidden";

export interface ModuleEntry {
  id: string;
  labelKey: string; // namespace nav
  icon: LucideIcon;
  tier: ModuleTier;
}

/** Navigation order = floating-menu order = order of the screens' containers. */
export const MODULES: readonly ModuleEntry[] = [
  { id: "junk-clean", labelKey: "junkClean", icon: Sparkles, tier: "primary" },
  { id: "big-files", labelKey: "bigFiles", icon: HardDrive, tier: "primary" },
  { id: "duplicates", labelKey: "duplicates", icon: Copy, tier: "primary" },
  { id: "unused-apps", labelKey: "unusedApps", icon: AppWindow, tier: "primary" },
  { id: "shred", labelKey: "shred", icon: FileX2, tier: "primary" },
  { id: "social-clean", labelKey: "socialClean", icon: MessageCircle, tier: "primary" },
  { id: "migration", labelKey: "migration", icon: Truck, tier: "primary" },
  { id: "leftovers", labelKey: "leftovers", icon: PackageOpen, tier: "primary" },
  { id: "ai-tool-cleanup", labelKey: "aiToolCleanup", icon: Bot, tier: "advanced" },
  { id: "startup", labelKey: "startup", icon: Power, tier: "advanced" },
  { id: "windows-ads", labelKey: "windowsAds", icon: Megaphone, tier: "advanced" },
];

export const DEFAULT_MODULE_ID = "junk-clean";

export const VISIBLE_MODULES = MODULES.filter((m) => m.tier !== "hidden");
export const PRIMARY_MODULES = MODULES.filter((m) => m.tier === "primary");
export const ADVANCED_MODULES = MODULES.filter((m) => m.tier === "advanced");

export function isModuleId(value: unknown): value is string {
  return typeof value === "string" && VISIBLE_MODULES.some((m) => m.id === value);
}
