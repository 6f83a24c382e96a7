// Texts the screens show for sizes, times, risks, progress and delete failures.
import type { TFunction } from "i18next";
import type { DeleteFailureReason } from "../bridge/records";
export type { DeleteFailureReason };

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatSize(bytes: number): string {
  if (bytes >= GB) return `${(bytes / GB).toFixed(2)} GB`;
  if (bytes >= MB) return `${(bytes / MB).toFixed(2)} MB`;
  if (bytes >= KB) return `${(bytes / KB).toFixed(2)} KB`;
  return `${Math.round(bytes)} B`;
}

/** Unix seconds as local "yyyy/MM/dd HH:mm". */
export function formatTime(unixSeconds: number): string {
  return new Date(unixSeconds * 1000).toLocaleString("zh-CN", {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
}

/** A count with the locale's digit grouping. */
export function formatCount(count: number, language: string): string {
  try {
    return count.toLocaleString(language);
  } catch {
    return String(count);
  }
}

export type RiskWord = "safe" | "lowRisk" | "mediumRisk" | "highRisk" | "criticalRisk" | "unknown";
export type RiskTint = "green" | "lime" | "yellow" | "orange" | "red" | "neutral";

const RISKS: [RiskWord, RiskTint][] = [
  ["safe", "green"],
  ["lowRisk", "lime"],
  ["mediumRisk", "yellow"],
  ["highRisk", "orange"],
  ["criticalRisk", "red"],
];

export function riskLevel(level: number): { word: RiskWord; tint: RiskTint } {
  const hit = Number.isInteger(level) && level >= 1 && level <= 5 ? RISKS[level - 1] : undefined;
  return hit ? { word: hit[0], tint: hit[1] } : { word: "unknown", tint: "neutral" };
}

export function formatDuration(t: TFunction, totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  if (s < 60) return t("common:progress.seconds", { count: s });
  return t("common:progress.minutesSeconds", { min: Math.floor(s / 60), sec: s % 60 });
}

export function formatSpeed(t: TFunction, done: number, elapsedMs: number): string {
  if (elapsedMs < 1000 || done < 1) return t("common:progress.calculating");
  return t("common:progress.itemsPerSecond", { count: Math.round(done / (elapsedMs / 1000)) });
}

export function formatRemaining(t: TFunction, done: number, total: number, elapsedMs: number): string {
  if (done === total) return t("common:progress.almostDone");
  if (done <= 0) return t("common:progress.calculating");
  const remainingMs = (elapsedMs / done) * (total - done);
  return t("common:progress.remaining", { time: formatDuration(t, remainingMs / 1000) });
}

// Delete failures ---------------------------------------------------------

const KNOWN_REASONS = ["NotFound", "PermissionDenied", "FileLocked", "SystemProtected", "OutOfScope", "MarkedForReboot"];

export interface FailureLabel { short: string; long: string; rebootPending: boolean }

export function failureLabel(t: TFunction, reason: DeleteFailureReason): FailureLabel {
  if (typeof reason === "string" && KNOWN_REASONS.includes(reason)) {
    return {
      short: t(`common:failure.${reason}.short`),
      long: t(`common:failure.${reason}.long`),
      rebootPending: reason === "MarkedForReboot",
    };
  }
  const other = reason && typeof reason === "object" && typeof reason.Other === "string" ? reason.Other : "";
  return { short: t("common:failure.other"), long: other || t("common:failure.unknown"), rebootPending: false };
}
