import type { TFunction } from "i18next";
import { formatSize } from "./format";
import type { LocalDrive } from "../bridge/records";
export type { LocalDrive };

/** First letter upper-cased and ":"; "C:" when there is no letter. */
export function normaliseDriveValue(value: unknown): string {
  const m = typeof value === "string" ? /[A-Za-z]/.exec(value) : null;
  return m ? `${m[0].toUpperCase()}:` : "C:";
}

export function defaultDrive(drives: readonly LocalDrive[]): string {
  const sys = drives.find((d) => d.is_system);
  if (sys) return normaliseDriveValue(sys.drive_letter);
  if (drives.some((d) => normaliseDriveValue(d.drive_letter) === "C:")) return "C:";
  return drives.length > 0 ? normaliseDriveValue(drives[0].drive_letter) : "C:";
}

export function driveOptionLabel(d: LocalDrive): string {
  return d.volume_name ? `${d.drive_letter} · ${d.volume_name}` : d.drive_letter;
}

export function driveTooltip(t: TFunction, d: LocalDrive): string {
  const parts = [d.drive_letter];
  if (d.volume_name) parts.push(d.volume_name);
  if (d.file_system) parts.push(d.file_system);
  parts.push(t("common:drive.free", { size: formatSize(d.free_space) }));
  parts.push(t("common:drive.total", { size: formatSize(d.total_space) }));
  if (d.is_system) parts.push(t("common:drive.system"));
  if (!d.is_ntfs) parts.push(t("common:drive.notNtfs"));
  return parts.join(" · ");
}

export function fallbackDriveTooltip(t: TFunction): string {
  return `C: · ${t("common:drive.defaultSystem")}`;
}
