// The answer of delete_files, the toast that reports it and the entries the
// cleanup history is written with. No React here.
import type { ToastInput } from "../toasts";
import type { FailedFile, DeleteResult, CleanupEntry } from "../../bridge/records";
export type { FailedFile, DeleteResult, CleanupEntry };

export type DeleteOutcome = "success" | "failed" | "partial";

export function deleteOutcome(success: number, failed: number): DeleteOutcome {
  if (failed === 0) return "success";
  return success === 0 ? "failed" : "partial";
}

type Texts = (key: string, options?: Record<string, unknown>) => string;

/**
 * The toast for a delete answer (texts `failedTitle`, `failedDesc`,
 * `partialTitle`, `partialDesc` of the screen's `t`): `success` only when nothing failed, an error
 * when nothing was deleted, else a warning with both counts.
 */
export function deleteToast(res: { success_count: number; failed_count: number }, success: ToastInput, t: Texts): ToastInput {
  switch (deleteOutcome(res.success_count, res.failed_count)) {
    case "success":
      return success;
    case "failed":
      return { type: "error", title: t("failedTitle"), description: t("failedDesc", { count: res.failed_count }) };
    default:
      return {
        type: "warning",
        title: t("partialTitle"),
        description: t("partialDesc", { success: res.success_count, failed: res.failed_count }),
      };
  }
}
