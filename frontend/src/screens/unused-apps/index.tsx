import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, AppWindow, Loader2, PackageX, Search, Trash2 } from "lucide-react";
import { invoke } from "../../bridge";
import { useConfirm } from "../../shell/confirm";
import { DialogHeader } from "../../shell/DialogHeader";
import { EmptyState } from "../../shell/EmptyState";
import { formatSize } from "../../shell/format";
import { Modal } from "../../shell/Modal";
import { RecycleOutcome } from "../../shell/RecycleOutcome";
import { splitRecycled, type RecycleSplit } from "../../shell/recycleOutcome";
import { useToast } from "../../shell/toasts";
import {
  categoryBadge, clickRow, errorText, hiddenPrograms, hiddenPreview, leftoversAfterUninstall, offerOutcome, rowButton,
  summedSize, visiblePrograms, watchRemoval, type InstalledProgram, type LeftoverItem,
} from "./logic";
import "./unused-apps.css";

function useAppsText() {
  return useTranslation("modules", { keyPrefix: "unusedApps" });
}

function ProgramRow({ program, armed, uninstalling, onClick }: {
  program: InstalledProgram;
  armed: boolean;
  uninstalling: boolean;
  onClick: () => void;
}) {
  const { t } = useAppsText();
  const badge = categoryBadge(program.category);
  const button = rowButton(program, armed ? program.id : null, uninstalling ? program.id : null);
  return (
    <div className={`ua-row${armed ? " is-armed" : ""}`} data-app-id={program.id} data-state={button}>
      <span className="ua-row__name" title={program.name}>{program.name}</span>
      {badge ? (
        <span
          className={`tag tag--${badge.tint} ua-row__badge`}
          data-category={program.category}
          title={badge.known ? t(`categoryHint.${program.category}`) : undefined}
        >
          {badge.known ? t(`category.${program.category}`) : program.category}
        </span>
      ) : null}
      {program.stale ? <span className="tag tag--red ua-row__badge" data-part="stale">{t("staleBadge")}</span> : null}
      <span className={`ua-row__publisher${armed ? " is-hint" : ""}`}>{armed ? t("confirmHint") : program.publisher}</span>
      <span className="ua-row__size num">{program.estimated_size > 0 ? formatSize(program.estimated_size) : ""}</span>
      <button
        type="button"
        className={`button button--small ua-row__action${button === "confirmUninstall" ? " button--danger" : ""}`}
        data-action={button}
        disabled={uninstalling}
        onClick={onClick}
      >
        {uninstalling ? <Loader2 className="spin" aria-hidden /> : null}
        {t(button)}
      </button>
    </div>
  );
}

function OfferItems({ items, busy, onLater, onClean }: {
  items: LeftoverItem[];
  busy: boolean;
  onLater: () => void;
  onClean: () => void;
}) {
  const { t } = useAppsText();
  const { t: tm } = useTranslation("modules");
  return (
    <>
      <div className="dialog-body ua-offer__body">
        <ul className="ua-offer__list">
          {items.map((i) => (
            <li key={i.path} className="ua-offer__item" data-path={i.path}>
              <span className="ua-offer__path" title={i.path}>{i.path}</span>
              <span className="ua-offer__size num">{formatSize(i.size)}</span>
            </li>
          ))}
        </ul>
        {/* What the bin does not take stays where it is. */}
        <div className="warning-box" data-part="offer-warning">
          <AlertTriangle aria-hidden />
          <span>{tm("leftovers.deleteConfirmWarningRecycle")}</span>
        </div>
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" data-action="later" onClick={onLater}>{t("leftoversLater")}</button>
        <button type="button" className="button button--danger" data-action="recycle" onClick={onClean} disabled={busy}>
          {busy ? <Loader2 className="spin" aria-hidden /> : <Trash2 aria-hidden />}
          {t("leftoversClean")}
        </button>
      </div>
    </>
  );
}

function LeftoverOffer({ offer, busy, outcome, onLater, onClean }: {
  offer: { name: string; items: LeftoverItem[] } | null;
  busy: boolean;
  outcome: RecycleSplit | null;
  onLater: () => void;
  onClean: () => void;
}) {
  const { t } = useAppsText();
  const { t: tc } = useTranslation("common");
  const items = offer?.items ?? [];
  return (
    <Modal open={offer !== null} onClose={onLater} className="ua-offer" label={offer ? t("leftoversTitle", { name: offer.name }) : ""}>
      <DialogHeader
        title={offer ? t("leftoversTitle", { name: offer.name }) : ""}
        subtitle={t("leftoversDesc", { count: items.length, size: formatSize(summedSize(items)) })}
        onClose={onLater}
      />
      {outcome ? (
        <>
          <div className="dialog-body ua-offer__body">
            <RecycleOutcome split={outcome} />
          </div>
          <div className="dialog-footer">
            <button type="button" className="button" data-action="close" onClick={onLater}>{tc("close")}</button>
          </div>
        </>
      ) : (
        <OfferItems items={items} busy={busy} onLater={onLater} onClean={onClean} />
      )}
    </Modal>
  );
}

export default function UnusedAppsScreen() {
  const { t } = useAppsText();
  const { t: tc } = useTranslation("common");
  const { showToast } = useToast();
  const confirm = useConfirm();
  const [list, setList] = useState<InstalledProgram[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [armed, setArmed] = useState<string | null>(null);
  const [uninstalling, setUninstalling] = useState<string | null>(null);
  const [offer, setOffer] = useState<{ name: string; items: LeftoverItem[] } | null>(null);
  const [offerBusy, setOfferBusy] = useState(false);
  // What the last recycle of the offer did, while something of it stayed.
  const [offerOutcomeSplit, setOfferOutcomeSplit] = useState<RecycleSplit | null>(null);
  // The watches belong to the screen, which stays mounted while hidden; one
  // per program, so a second uninstall does not end the first one's watch.
  const watches = useRef(new Map<string, () => void>());
  useEffect(() => {
    const all = watches.current;
    return () => all.forEach((stop) => stop());
  }, []);

  const scan = useCallback(async () => {
    setScanning(true);
    try {
      setList(await invoke("scan_unused_apps"));
    } catch (e) {
      showToast({ type: "error", title: t("scanFailed"), description: errorText(e) });
    } finally {
      setScanning(false);
    }
  }, [showToast, t]);

  const startUninstall = useCallback(async (p: InstalledProgram) => {
    watches.current.get(p.id)?.();
    watches.current.delete(p.id);
    let answer: string;
    try {
      setUninstalling(p.id);
      answer = await invoke("run_uninstall", { appId: p.id });
    } catch (e) {
      setUninstalling((cur) => (cur === p.id ? null : cur));
      showToast({ type: "error", title: t("uninstallFailed"), description: errorText(e) });
      return;
    }
    showToast({ type: "info", title: t("uninstallStarted"), description: answer });
    const stop = watchRemoval(p.id, invoke, {
      removed: () => {
        watches.current.delete(p.id);
        setUninstalling((cur) => (cur === p.id ? null : cur));
        showToast({ type: "success", title: t("uninstalled", { name: p.name }) });
        void scan().then(async () => {
          const items = await leftoversAfterUninstall(p, invoke);
          if (items) {
            setOfferOutcomeSplit(null);
            setOffer({ name: p.name, items });
          }
        });
      },
      timedOut: () => {
        watches.current.delete(p.id);
        setUninstalling((cur) => (cur === p.id ? null : cur));
      },
    });
    watches.current.set(p.id, stop);
  }, [scan, showToast, t]);

  const forget = useCallback(async (p: InstalledProgram) => {
    const ok = await confirm({
      title: t("forgetConfirmTitle", { name: p.name }),
      description: t("forgetConfirmDesc"),
      warning: t("forgetConfirmWarning"),
      confirmText: t("forget"),
      cancelText: tc("cancel"),
      danger: true,
    });
    if (!ok) return;
    try {
      await invoke("remove_stale_entry", { appId: p.id });
      showToast({ type: "success", title: t("forgotten", { name: p.name }), description: t("forgottenDesc") });
      void scan();
    } catch (e) {
      showToast({ type: "error", title: t("forgetFailed"), description: errorText(e) });
    }
  }, [confirm, scan, showToast, t, tc]);

  const onRowClick = (p: InstalledProgram) => {
    const outcome = clickRow(p, armed, uninstalling);
    setArmed(outcome.armed);
    if (outcome.action === "start") void startUninstall(p);
    else if (outcome.action === "forget") void forget(p);
  };

  const cleanOffer = useCallback(async () => {
    if (!offer || offerBusy) return;
    setOfferBusy(true);
    let stayed = false;
    try {
      const paths = offer.items.map((i) => i.path);
      const res = await invoke("recycle_leftover_folders", { paths });
      // The dialog stays to show which folders went into the bin and which stayed.
      if (res.failed_paths.length > 0) {
        stayed = true;
        setOfferOutcomeSplit(splitRecycled(paths, res));
      }
      const o = offerOutcome(res);
      if (o.type === "success") {
        showToast({ type: "success", title: t("leftoversCleaned", { count: o.count, size: formatSize(o.size) }) });
      } else {
        showToast({ type: "warning", title: t("leftoversFailed"), description: o.error });
      }
    } catch (e) {
      showToast({ type: "error", title: t("leftoversFailed"), description: errorText(e) });
    } finally {
      setOfferBusy(false);
      if (!stayed) setOffer(null);
    }
  }, [offer, offerBusy, showToast, t]);

  const closeOffer = useCallback(() => {
    setOffer(null);
    setOfferOutcomeSplit(null);
  }, []);

  const visible = list ? visiblePrograms(list) : [];
  const hidden = list ? hiddenPrograms(list) : [];

  let body: React.ReactNode;
  if (list === null && !scanning) {
    body = <EmptyState icon={AppWindow} title={t("empty")} description="" />;
  } else if (list !== null && visible.length === 0 && !scanning) {
    body = <EmptyState icon={PackageX} title={t("none")} description="" />;
  } else {
    body = (
      <div className="ua-list" role="list">
        {visible.map((p) => (
          <ProgramRow
            key={p.id}
            program={p}
            armed={armed === p.id}
            uninstalling={uninstalling === p.id}
            onClick={() => onRowClick(p)}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="ua-screen" data-screen="unused-apps">
      <div className="ua-head">
        <div className="ua-head__text">
          <div className="ua-head__intro">{t("intro")}</div>
          {visible.length > 0 ? (
            <div className="ua-head__summary" data-part="summary">
              {t("summary", { count: visible.length, size: formatSize(summedSize(visible)) })}
            </div>
          ) : null}
        </div>
        <button type="button" className="button button--primary" data-action="scan" onClick={() => void scan()} disabled={scanning}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <Search aria-hidden />}
          {scanning ? t("scanning") : list === null ? t("scan") : t("rescan")}
        </button>
      </div>
      {body}
      {hidden.length > 0 ? (
        <details className="ua-hidden" data-part="hidden">
          <summary>{t("protectedCount", { count: hidden.length })}</summary>
          <ul className="ua-hidden__list">
            {hiddenPreview(list ?? []).map((name, i) => <li key={`${i}-${name}`}>{name}</li>)}
          </ul>
        </details>
      ) : null}
      <LeftoverOffer offer={offer} busy={offerBusy} outcome={offerOutcomeSplit} onLater={closeOffer} onClean={() => void cleanOffer()} />
    </div>
  );
}
