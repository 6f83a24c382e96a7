// The AI-tool-cache screen's decisions, without React: selection by folder
// path, the figures of the action bar, the toast a delete answer gives, and
// which file-list answer may still fill the dialog.
import type {
  AiCacheFile, AiCacheFileList, AiToolCacheEntry, AiToolDeleteResult, AiToolGroup, AiToolScanResult,
} from "../../bridge/records";
import { tickState, togglePath, toggleTogether, type TickState } from "../../shell/lists";

export type { AiCacheFile, AiCacheFileList, AiToolCacheEntry, AiToolDeleteResult, AiToolGroup, AiToolScanResult };

/** Folders listed inside an expanded tool before the full-list button. */
export const GROUP_PREVIEW = 20;

export function groupState(group: AiToolGroup, selected: ReadonlySet<string>): TickState {
  return tickState(group.entries.map((e) => e.path), selected);
}

/** All of the group's folders selected: remove them; otherwise add them all. */
export function toggleGroup(selected: ReadonlySet<string>, group: AiToolGroup): Set<string> {
  return toggleTogether(selected, group.entries.map((e) => e.path));
}

export { togglePath };

export function allEntryPaths(result: AiToolScanResult | null): string[] {
  return (result?.groups ?? []).flatMap((g) => g.entries.map((e) => e.path));
}

/** Shown as all selected when the selection holds as many paths as there are folders. */
export function allSelected(result: AiToolScanResult | null, selected: ReadonlySet<string>): boolean {
  const total = allEntryPaths(result).length;
  return total > 0 && selected.size === total;
}

export function toggleAll(result: AiToolScanResult | null, selected: ReadonlySet<string>): Set<string> {
  return allSelected(result, selected) ? new Set() : new Set(allEntryPaths(result));
}

/** The selected folders of the answer: how many, and their summed size. */
export function selectionFigures(result: AiToolScanResult | null, selected: ReadonlySet<string>): { count: number; size: number } {
  let count = 0;
  let size = 0;
  for (const g of result?.groups ?? []) {
    for (const e of g.entries) {
      if (selected.has(e.path)) {
        count += 1;
        size += e.size;
      }
    }
  }
  return { count, size };
}

export function listedSize(files: readonly AiCacheFile[]): number {
  return files.reduce((s, f) => s + f.size, 0);
}

export type DeleteToastKind =
  | { kind: "success"; count: number }
  | { kind: "none" }
  | { kind: "partial"; success: number; failed: number };

/** No failures: success; nothing deleted: an error; else a warning with both counts. */
export function deleteToastKind(res: AiToolDeleteResult): DeleteToastKind {
  const failed = Array.isArray(res.failed) ? res.failed.length : 0;
  if (failed === 0) return { kind: "success", count: res.deleted };
  if (!(res.deleted > 0)) return { kind: "none" };
  return { kind: "partial", success: res.deleted, failed };
}

/**
 * The file-list dialog's requests: an answer fills the dialog only while it
 * is the latest request of a dialog still open, so an answer that arrives
 * after the dialog closed, or after it opened for another folder, is dropped.
 */
export class FileListRequests {
  private latest = 0;

  /** A dialog opens: the token its answer must carry. */
  open(): number {
    this.latest += 1;
    return this.latest;
  }

  close(): void {
    this.latest += 1;
  }

  accepts(token: number): boolean {
    return token === this.latest;
  }
}

export type FileListState =
  | { status: "loading" }
  | { status: "error"; error: string }
  | { status: "done"; list: AiCacheFileList };

export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

/** Asks for a folder's files and hands the answer on only while the request is still the dialog's. */
export function requestFileList(
  requests: FileListRequests,
  path: string,
  fetch: (path: string) => Promise<AiCacheFileList>,
  apply: (state: FileListState) => void,
): Promise<void> {
  const token = requests.open();
  apply({ status: "loading" });
  return fetch(path).then(
    (list) => {
      if (requests.accepts(token)) apply({ status: "done", list });
    },
    (e: unknown) => {
      if (requests.accepts(token)) apply({ status: "error", error: errorText(e) });
    },
  );
}
