import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  AppWindow, ChevronRight, Clock, ExternalLink, Info, Loader2, Power, RefreshCw, Server, type LucideIcon,
} from "lucide-react";
import { invoke } from "../../bridge";
import type { StartupEntry } from "../../bridge/records";
import { useConfirm } from "../../shell/confirm";
import { ListDialog } from "../../shell/lists";
import { useToast } from "../../shell/toasts";
import {
  GROUP_PREVIEW, SOURCE_LABELS, adviceOf, entryKey, errorText, groupEntries, loadStartupLists, recordKindKey,
  removableIn, startupTag, type StartupKind, type StartupLists,
} from "./logic";
import "./startup.css";

const GRID = "minmax(0, 1fr) 76px 92px 52px";

const GROUPS: { kind: StartupKind; titleKey: string; icon: LucideIcon }[] = [
  { kind: "app", titleKey: "startup.groupApps", icon: AppWindow },
  { kind: "service", titleKey: "startup.groupServices", icon: Server },
  { kind: "task", titleKey: "startup.groupTasks", icon: Clock },
];

function StartupEntryRow({ entry, onDisable }: { entry: StartupEntry; onDisable: (e: StartupEntry) => void }) {
  const { t } = useTranslation();
  const tag = startupTag(entry);
  const advice = adviceOf(entry.advice);
  return (
    <div className="startup-row" style={{ gridTemplateColumns: GRID }} role="row" data-entry={entry.name} data-location={entry.location}>
      <div className="startup-row__name" role="cell">
        <div className="startup-row__title">
          <span className="startup-row__label">{entry.name}</span>
          {tag ? <span className="startup-chip">{tag}</span> : null}
        </div>
        {entry.description ? (
          <div className="startup-row__desc" title={entry.command}>{entry.description}</div>
        ) : (
          <div className="startup-row__command" title={entry.command}>{entry.command}</div>
        )}
      </div>
      <div role="cell" className={`startup-cell--center startup-advice startup-advice--${advice.tone}`}>{advice.label}</div>
      <div role="cell" className="startup-cell--center startup-source">{SOURCE_LABELS[entry.source] ?? entry.source}</div>
      <div role="cell" className="startup-cell--end">
        <button type="button" className="button button--small" data-action="disable" onClick={() => onDisable(entry)}>
          {t("common:startup.disable")}
        </button>
      </div>
    </div>
  );
}

function StartupGroupPanel({ kind, title, icon: Icon, entries, expanded, onToggle, onDisable }: {
  kind: StartupKind;
  title: string;
  icon: LucideIcon;
  entries: StartupEntry[];
  expanded: boolean;
  onToggle: () => void;
  onDisable: (e: StartupEntry) => void;
}) {
  const { t } = useTranslation();
  const [dialogOpen, setDialogOpen] = useState(false);
  const removable = removableIn(entries);
  const columns = [
    { label: t("common:startup.colName") },
    { label: t("common:startup.colAdvice"), className: "startup-cell--center" },
    { label: t("common:startup.colSource"), className: "startup-cell--center" },
    { label: t("common:startup.colAction"), className: "startup-cell--end" },
  ];
  return (
    <section className={`startup-group${expanded ? " is-expanded" : ""}`} data-kind={kind}>
      <div
        className="startup-group__header"
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        onClick={onToggle}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            onToggle();
          }
        }}
      >
        <ChevronRight className="startup-group__chevron" aria-hidden />
        <Icon className="startup-group__icon" aria-hidden />
        <div className="startup-group__titles">
          <div className="startup-group__title">
            {title}
            <span className="startup-badge">{entries.length}</span>
          </div>
          <div className="startup-group__hint">
            {removable > 0 ? t("common:startup.sectionHintWithAdvice", { count: removable }) : t("common:startup.sectionHint")}
          </div>
        </div>
        {removable > 0 ? (
          <span className="startup-badge startup-badge--danger">{`${t("common:startup.colAdvice")} ${removable}`}</span>
        ) : null}
      </div>
      {expanded ? (
        <div className="startup-table" role="table">
          <div className="startup-row startup-row--head" style={{ gridTemplateColumns: GRID }} role="row">
            {columns.map((c) => (
              <div key={c.label} className={c.className} role="columnheader">{c.label}</div>
            ))}
          </div>
          {entries.slice(0, GROUP_PREVIEW).map((e) => (
            <StartupEntryRow key={entryKey(e)} entry={e} onDisable={onDisable} />
          ))}
          {entries.length > GROUP_PREVIEW ? (
            <button type="button" className="startup-view-all" data-action="view-all" onClick={() => setDialogOpen(true)}>
              {`${t("common:startup.viewAll", { count: entries.length })} →`}
            </button>
          ) : null}
        </div>
      ) : null}
      <ListDialog
        open={dialogOpen}
        onClose={() => setDialogOpen(false)}
        title={title}
        subtitle={`${entries.length} ${t("common:startup.itemsUnit", { count: entries.length })}`}
        columns={columns}
        gridTemplate={GRID}
        items={entries}
        rowHeight={56}
        measureRows
        getKey={entryKey}
        renderRow={(e) => <StartupEntryRow entry={e} onDisable={onDisable} />}
        className="startup-list-dialog"
      />
    </section>
  );
}

export default function StartupScreen() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const [lists, setLists] = useState<StartupLists>({ entries: [], records: [], error: null });
  const [loading, setLoading] = useState(true);
  const [expandedGroup, setExpandedGroup] = useState<StartupKind | null>(null);
  const current = useRef(lists);
  current.current = lists;

  const load = useCallback(async () => {
    setLoading(true);
    setLists((l) => ({ ...l, error: null }));
    const next = await loadStartupLists(invoke, current.current);
    setLists(next);
    setLoading(false);
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const groups = useMemo(() => groupEntries(lists.entries), [lists.entries]);

  const disable = useCallback(
    async (entry: StartupEntry) => {
      const ok = await confirm({
        title: t("common:startup.disableConfirmTitle"),
        description: t("common:startup.disableConfirmDesc", { name: entry.name }),
        warning: t("common:startup.disableConfirmWarning"),
        confirmText: t("common:startup.disable"),
        cancelText: t("common:cancel"),
        danger: true,
      });
      if (!ok) return;
      try {
        await invoke("disable_startup_entry", { location: entry.location, name: entry.name, kind: entry.kind });
        showToast({ type: "success", title: t("common:startup.disabled", { name: entry.name }) });
        void load();
      } catch (e) {
        showToast({ type: "error", title: t("common:startup.disableFailed"), description: errorText(e) });
      }
    },
    [confirm, load, showToast, t],
  );

  const restore = async (id: string, name: string) => {
    try {
      const result = await invoke("restore_startup_entry", { recordId: id });
      // The entry is back either way; a record the list kept is said beside it.
      showToast({
        type: result.record_warning ? "warning" : "success",
        title: t("common:startup.restored", { name }),
        description: result.record_warning ?? undefined,
      });
      void load();
    } catch (e) {
      showToast({ type: "error", title: t("common:startup.restoreFailed"), description: errorText(e) });
    }
  };

  const forget = async (id: string, name: string) => {
    const ok = await confirm({
      title: t("common:startup.forgetConfirmTitle"),
      description: t("common:startup.forgetConfirmDesc", { name }),
      warning: t("common:startup.forgetConfirmWarning"),
      confirmText: t("common:startup.forget"),
      cancelText: t("common:cancel"),
      danger: true,
    });
    if (!ok) return;
    try {
      await invoke("forget_optimization_record", { recordId: id });
      void load();
    } catch (e) {
      showToast({ type: "error", title: t("common:startup.forgetFailed"), description: errorText(e) });
    }
  };

  const { entries, records, error } = lists;
  return (
    <div className="startup-screen">
      <div className="startup-hint">
        <Info aria-hidden />
        <span>{t("common:startup.readOnlyHint")}</span>
      </div>

      <div className="startup-header">
        <div className="startup-summary" data-testid="startup-summary">
          {loading
            ? t("common:startup.loading")
            : t("common:startup.summaryThree", {
                total: entries.length,
                apps: groups.app.length,
                services: groups.service.length,
                tasks: groups.task.length,
              })}
          {!loading && groups.removable > 0 ? (
            <span className="startup-summary__removable">{` · ${t("common:startup.removableHint", { count: groups.removable })}`}</span>
          ) : null}
        </div>
        <button type="button" className="button" data-action="refresh" disabled={loading} onClick={() => void load()}>
          {loading ? <Loader2 className="spin" aria-hidden /> : <RefreshCw aria-hidden />}
          {t("common:startup.refresh")}
        </button>
        <button
          type="button"
          className="button"
          data-action="task-manager"
          onClick={() => void invoke("open_task_manager_startup").catch(() => undefined)}
        >
          <ExternalLink aria-hidden />
          {t("common:startup.openTaskManager")}
        </button>
      </div>

      {error ? (
        <div className="startup-error" role="alert">
          {error}
        </div>
      ) : null}

      {!loading && entries.length === 0 && !error ? <div className="startup-empty">{t("common:startup.empty")}</div> : null}

      {GROUPS.filter((g) => groups[g.kind].length > 0).map((g) => (
        <StartupGroupPanel
          key={g.kind}
          kind={g.kind}
          title={t(`common:${g.titleKey}`)}
          icon={g.icon}
          entries={groups[g.kind]}
          expanded={expandedGroup === g.kind}
          onToggle={() => setExpandedGroup((x) => (x === g.kind ? null : g.kind))}
          onDisable={(e) => void disable(e)}
        />
      ))}

      {records.length > 0 ? (
        <section className="startup-records" data-testid="startup-records">
          <div className="startup-records__head">
            <Power aria-hidden />
            <span className="startup-records__title">{t("common:startup.recordsTitle")}</span>
            <span className="startup-badge">{records.length}</span>
            <span className="startup-records__hint">{t("common:startup.recordsHint")}</span>
          </div>
          {records.map((r) => (
            <div className="startup-record" key={r.id} data-record={r.id}>
              <span className="startup-record__name">{r.name}</span>
              <span className="startup-record__kind">{t(`common:${recordKindKey(r.kind)}`)}</span>
              <button
                type="button"
                className="button button--small startup-button--restore"
                data-action="restore"
                onClick={() => void restore(r.id, r.name)}
              >
                {t("common:startup.restore")}
              </button>
              <button
                type="button"
                className="button button--small"
                data-action="forget"
                title={t("common:startup.forgetHint")}
                onClick={() => void forget(r.id, r.name)}
              >
                {t("common:startup.forget")}
              </button>
            </div>
          ))}
        </section>
      ) : null}
    </div>
  );
}
