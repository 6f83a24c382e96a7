import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, CheckCircle2, FilePlus, FileX2, FolderPlus, Loader2, Upload, X, XCircle } from "lucide-react";
import { invoke } from "../../bridge";
import { useConfirm } from "../../shell/confirm";
import { useToast } from "../../shell/toasts";
import { addToQueue, queueAfterRun, summarise, wholeRunFailure, type ShredResult } from "./logic";
import "./shred.css";

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");

/**
 * Drags over the whole window: the zone lights up, and a drop explains that
 * the pickers are the way in (a page gets no path for a dropped file).
 */
function useWindowDrop(onDrop: () => void): boolean {
  const [highlight, setHighlight] = useState(false);
  const depth = useRef(0);
  const dropRef = useRef(onDrop);
  dropRef.current = onDrop;
  useEffect(() => {
    const enter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth.current += 1;
      setHighlight(true);
    };
    const over = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
      setHighlight(true);
    };
    const leave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setHighlight(false);
    };
    const drop = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth.current = 0;
      setHighlight(false);
      dropRef.current();
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, []);
  return highlight;
}

export default function ShredScreen() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const [queue, setQueue] = useState<string[]>([]);
  const [results, setResults] = useState<ShredResult[]>([]);
  const [working, setWorking] = useState(false);
  const queueRef = useRef(queue);
  queueRef.current = queue;

  const add = useCallback((paths: string[]) => {
    if (paths.length === 0) return;
    setQueue((q) => addToQueue(q, paths));
    setResults([]);
  }, []);

  const highlight = useWindowDrop(() =>
    showToast({ type: "info", title: t("modules:shred.dropToastTitle"), description: t("modules:shred.dropToastText") }),
  );

  const pick = useCallback(async (kind: "files" | "folders") => {
    try {
      add(await invoke("pick_shred_targets", { kind }));
    } catch (e) {
      console.error("打开文件选择对话框失败:", e);
    }
  }, [add]);

  const start = useCallback(async () => {
    const paths = queueRef.current;
    if (paths.length === 0) return;
    const ok = await confirm({
      title: t("modules:shred.confirmTitle"),
      description: t("modules:shred.confirmText", { count: paths.length }),
      warning: t("modules:shred.confirmWarning"),
      confirmText: t("modules:shred.start"),
      cancelText: t("common:cancel"),
      danger: true,
    });
    if (!ok) return;
    setWorking(true);
    setResults([]);
    try {
      const answer = await invoke("shred_paths", { paths });
      setResults(answer);
      setQueue((q) => queueAfterRun(q, answer));
    } catch (e) {
      console.error("粉碎失败:", e);
      setResults(wholeRunFailure(errorText(e)));
    } finally {
      setWorking(false);
    }
  }, [confirm, t]);

  const summary = summarise(results);

  return (
    <div className="shred-screen">
      <div className={`shred-drop${highlight ? " is-highlighted" : ""}`}>
        <Upload className="shred-drop__icon" aria-hidden />
        <div className="shred-drop__title">{t("modules:shred.dropTitle")}</div>
        <div className="shred-drop__hint">{t("modules:shred.dropHint")}</div>
        <div className="shred-drop__buttons">
          <button type="button" className="button" onClick={() => void pick("files")}>
            <FilePlus aria-hidden />
            {t("modules:shred.pickFiles")}
          </button>
          <button type="button" className="button" onClick={() => void pick("folders")}>
            <FolderPlus aria-hidden />
            {t("modules:shred.pickFolders")}
          </button>
        </div>
      </div>

      {queue.length > 0 ? (
        <section className="shred-queue" aria-label={t("modules:shred.queueTitle", { count: queue.length })}>
          <div className="shred-queue__head">
            <div className="shred-queue__title">{t("modules:shred.queueTitle", { count: queue.length })}</div>
            <button type="button" className="button button--ghost" onClick={() => { setQueue([]); setResults([]); }}>
              {t("modules:shred.clear")}
            </button>
            <button type="button" className="button button--danger" onClick={() => void start()} disabled={working}>
              {working ? <Loader2 className="spin" aria-hidden /> : <FileX2 aria-hidden />}
              {working ? t("modules:shred.working") : t("modules:shred.start")}
            </button>
          </div>
          <ul className="shred-queue__list">
            {queue.map((p) => (
              <li key={p} className="shred-queue__row" data-path={p}>
                <span className="shred-path" title={p}>{p}</span>
                <button type="button" className="button button--ghost button--small" onClick={() => setQueue((q) => q.filter((x) => x !== p))}>
                  <X aria-hidden />
                  {t("modules:shred.remove")}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      {results.length > 0 ? (
        <section className="shred-results">
          <div className="shred-results__summary">
            <CheckCircle2 aria-hidden />
            {t("modules:shred.summary", { success: summary.success, failed: summary.failed.length })}
          </div>
          {summary.deferred.length > 0 ? (
            <div className="shred-deferred">
              <div className="shred-deferred__title">
                <AlertTriangle aria-hidden />
                {t("modules:shred.deferredTitle", { count: summary.deferred.length })}
              </div>
              <div className="shred-deferred__hint">{t("modules:shred.deferredHint")}</div>
              <ul>
                {summary.deferred.map((r) => (
                  <li key={r.path} className="shred-path" title={r.path}>{r.path}</li>
                ))}
              </ul>
            </div>
          ) : null}
          {summary.failed.map((r, i) => (
            <div key={`${r.path}-${i}`} className="shred-failed" data-path={r.path}>
              <XCircle aria-hidden />
              <div>
                <div className="shred-path" title={r.path}>{r.path}</div>
                <div className="shred-failed__error">{r.error || t("modules:shred.runFailed")}</div>
              </div>
            </div>
          ))}
        </section>
      ) : null}
    </div>
  );
}
