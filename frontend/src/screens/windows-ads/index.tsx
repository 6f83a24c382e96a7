import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Loader2, Megaphone, RefreshCw, ShieldCheck, Zap } from "lucide-react";
import { invoke } from "../../bridge";
import type { WindowsAdToggle } from "../../bridge/records";
import { useToast } from "../../shell/toasts";
import { allOff, disabledCount, errorText, flipped } from "./logic";
import "./windows-ads.css";

export default function WindowsAdsScreen() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [toggles, setToggles] = useState<WindowsAdToggle[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [bulkRunning, setBulkRunning] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setToggles(await invoke("scan_windows_ad_toggles"));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const toggle = async (item: WindowsAdToggle) => {
    setBusyId(item.id);
    try {
      await invoke("set_windows_ad_toggle", { id: item.id, disableAd: !item.adDisabled });
      setToggles((list) => flipped(list, item.id));
    } catch (e) {
      showToast({ type: "error", title: t("common:ads.toggleFailed"), description: errorText(e) });
    } finally {
      setBusyId(null);
    }
  };

  const disableAll = async () => {
    setBulkRunning(true);
    try {
      const count = await invoke("disable_all_windows_ad_toggles");
      await load();
      showToast({ type: "success", title: t("common:ads.allDisabled", { count }) });
    } catch (e) {
      showToast({ type: "error", title: t("common:ads.bulkFailed"), description: errorText(e) });
    } finally {
      setBulkRunning(false);
    }
  };

  const everyOff = allOff(toggles);

  return (
    <div className="ads-screen">
      <div className="ads-header">
        <div className="ads-header__summary" data-testid="ads-summary">
          {loading ? t("common:ads.loading") : t("common:ads.summaryV2", { total: toggles.length, disabled: disabledCount(toggles) })}
        </div>
        <button type="button" className="button" data-action="refresh" disabled={loading} onClick={() => void load()}>
          {loading ? <Loader2 className="spin" aria-hidden /> : <RefreshCw aria-hidden />}
          {t("common:ads.refresh")}
        </button>
        <button
          type="button"
          className="button ads-button--brand"
          data-action="disable-all"
          disabled={loading || bulkRunning || everyOff}
          onClick={() => void disableAll()}
        >
          {bulkRunning ? <Loader2 className="spin" aria-hidden /> : <Zap aria-hidden />}
          {everyOff ? t("common:ads.allDone") : t("common:ads.disableAll")}
        </button>
      </div>

      {error ? (
        <div className="ads-error" role="alert">
          {error}
        </div>
      ) : null}

      {!loading && toggles.length > 0 ? (
        <div className="ads-table" role="table">
          <div className="ads-row ads-row--head" role="row">
            <div role="columnheader">{t("common:ads.colName")}</div>
            <div role="columnheader" className="ads-cell--center">{t("common:ads.colStatus")}</div>
            <div role="columnheader" className="ads-cell--end">{t("common:ads.colAction")}</div>
          </div>
          {toggles.map((item) => (
            <div className={`ads-row${item.adDisabled ? " is-off" : ""}`} role="row" key={item.id} data-toggle-id={item.id}>
              <div className="ads-cell--name" role="cell">
                <Megaphone className="ads-icon" aria-hidden />
                <div className="ads-name">
                  <div className="ads-name__title">{item.name}</div>
                  <div className="ads-name__desc">{item.description}</div>
                </div>
              </div>
              <div role="cell" className={`ads-cell--center ads-state ${item.adDisabled ? "ads-state--off" : "ads-state--on"}`}>
                {item.adDisabled ? t("common:ads.stateOff") : t("common:ads.stateOn")}
              </div>
              <div role="cell" className="ads-cell--end">
                <button
                  type="button"
                  className={`ads-switch${item.adDisabled ? " is-on" : ""}`}
                  aria-pressed={item.adDisabled}
                  aria-label={item.adDisabled ? t("common:ads.restore") : t("common:ads.disable")}
                  title={item.adDisabled ? t("common:ads.restore") : t("common:ads.disable")}
                  disabled={busyId === item.id}
                  onClick={() => void toggle(item)}
                >
                  <span className="ads-switch__knob" />
                </button>
              </div>
            </div>
          ))}
        </div>
      ) : null}

      {everyOff ? (
        <div className="ads-clear" data-testid="ads-all-clear">
          <ShieldCheck aria-hidden />
          {t("common:ads.allClear")}
        </div>
      ) : null}
    </div>
  );
}
