import { useCallback, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ChevronRight, FolderOutput, type LucideIcon } from "lucide-react";
import { invoke } from "../../bridge";
import { useConfirm } from "../../shell/confirm";
import { formatSize } from "../../shell/format";
import { useSettings } from "../../shell/preferences";
import { useToast } from "../../shell/toasts";
import { composeMigrationTarget, errorText } from "./logic";

export type TargetSetting = "appMigrationTargetDir" | "dataMigrationTargetDir";

/** The panel's target folder: shows the setting, a click picks another. */
export function TargetDirButton({ setting }: { setting: TargetSetting }) {
  const { t } = useTranslation();
  const { settings, updateSettings } = useSettings();
  const dir = settings[setting];
  const pick = async () => {
    try {
      const chosen = await invoke("pick_folder_dialog");
      if (chosen) updateSettings({ [setting]: chosen });
    } catch {
      // The picker has no error of its own to show: nothing changes.
    }
  };
  return (
    <button
      type="button"
      className="button mig-target"
      data-action="target-dir"
      title={dir || t("modules:migrationHub.targetDirEmptyHint")}
      onClick={() => void pick()}
    >
      <FolderOutput aria-hidden />
      <span>{t("modules:migrationHub.targetDirLabel")}</span>
      <span className={`mig-target__dir${dir ? "" : " is-empty"}`} data-testid="target-dir">
        {dir || t("modules:migrationHub.targetDirEmpty")}
      </span>
    </button>
  );
}

export interface MoveItem {
  source: string;
  name: string;
  size: number;
}

export interface MoveTexts {
  title: string;
  description: string;
  warning: string;
  confirm: string;
  done: (name: string, size: string) => string;
  failed: string;
}

/**
 * The move of one item: confirm, pick the target folder the first time,
 * move, tell the user. `setMoving` marks the item while it moves; `after`
 * runs after a success (the panel's reload, then the history's).
 */
export function useMove(setting: TargetSetting, kind: "app" | "data") {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const { showToast } = useToast();
  const { settings, updateSettings } = useSettings();
  const chosen = settings[setting];

  return useCallback(
    async (item: MoveItem, texts: MoveTexts, setMoving: (source: string | null) => void, after: () => Promise<void>) => {
      const ok = await confirm({
        title: texts.title,
        description: texts.description,
        warning: texts.warning,
        confirmText: texts.confirm,
        cancelText: t("common:cancel"),
      });
      if (!ok) return;
      setMoving(item.source);
      try {
        let dir = chosen;
        if (!dir) {
          const picked = await invoke("pick_folder_dialog");
          if (!picked) return;
          updateSettings({ [setting]: picked });
          dir = picked;
        }
        const target = composeMigrationTarget(dir, item.source, item.name);
        try {
          const result = await invoke("migrate_directory", { source: item.source, target, kind });
          showToast({ type: "success", title: texts.done(item.name, formatSize(result.moved_bytes)), description: target });
        } catch (e) {
          showToast({ type: "error", title: texts.failed, description: errorText(e) });
          return;
        }
        await after();
      } catch (e) {
        showToast({ type: "error", title: texts.failed, description: errorText(e) });
      } finally {
        setMoving(null);
      }
    },
    [chosen, confirm, kind, setting, showToast, t, updateSettings],
  );
}

export function Section(p: {
  id: string;
  icon: LucideIcon;
  tint: "blue" | "purple";
  title: string;
  subtitle: string;
  expanded: boolean;
  onToggle: () => void;
  children: ReactNode;
}) {
  const Icon = p.icon;
  return (
    <section className={`mig-section${p.expanded ? " is-open" : ""}`} data-section={p.id}>
      <button type="button" className="mig-section__head" aria-expanded={p.expanded} onClick={p.onToggle}>
        <ChevronRight className="mig-section__chevron" aria-hidden />
        <Icon className={`mig-section__icon mig-tint--${p.tint}`} aria-hidden />
        <span className="mig-section__titles">
          <span className="mig-section__title">{p.title}</span>
          <span className="mig-section__subtitle">{p.subtitle}</span>
        </span>
      </button>
      {/* Collapsed panels stay alive, so their state survives. */}
      <div className="mig-section__body" hidden={!p.expanded}>
        {p.children}
      </div>
    </section>
  );
}
