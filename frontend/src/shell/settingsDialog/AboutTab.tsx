import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Loader2 } from "lucide-react";
import { app, invoke } from "../../bridge";
import { formatSize } from "../format";
import type { SystemInfo } from "../../bridge/records";
export type { SystemInfo };

export function uptimeParts(seconds: number): { days: number; hours: number; minutes: number } {
  return {
    days: Math.floor(seconds / 86400),
    hours: Math.floor((seconds % 86400) / 3600),
    minutes: Math.floor((seconds % 3600) / 60),
  };
}

/** Mounted each time the tab is shown, so the three queries run each time. */
export function AboutTab() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string | null | undefined>(undefined);
  // Unknown until the back end answers: the edition is never guessed.
  const [portable, setPortable] = useState<boolean | undefined>(undefined);
  const [info, setInfo] = useState<SystemInfo | null | undefined>(undefined);

  useEffect(() => {
    let live = true;
    app
      .version()
      .then((v) => live && setVersion(String(v)))
      .catch(() => live && setVersion(null));
    invoke("get_distribution_channel")
      .then((c) => live && setPortable(c === "portable"))
      .catch((e) => {
        console.error("获取发行渠道失败:", e);
        if (live) setPortable(false);
      });
    invoke("get_system_info")
      .then((i) => live && setInfo(i))
      .catch((e) => {
        console.error("获取系统信息失败:", e);
        if (live) setInfo(null);
      });
    return () => {
      live = false;
    };
  }, []);

  const versionText = version === undefined ? "..." : version === null ? t("settings:about.unknown") : version;
  const rows: [string, string, string, boolean][] = info
    ? [
        ["os", t("settings:about.os"), info.os_version, true],
        ["arch", t("settings:about.arch"), info.os_arch, false],
        ["cpu", t("settings:about.cpu"), info.cpu_info, true],
        ["cores", t("settings:about.cores"), `${info.cpu_cores} ${t("settings:about.cores")}`, false],
        [
          "memory",
          t("settings:about.memory"),
          t("settings:about.memoryValue", { free: formatSize(info.available_memory), total: formatSize(info.total_memory) }),
          false,
        ],
        ["computer", t("settings:about.computer"), info.computer_name, false],
        ["user", t("settings:about.user"), info.user_name, false],
        ["uptime", t("settings:about.uptime"), t("settings:about.uptimeValue", uptimeParts(info.uptime_seconds)), false],
      ]
    : [];

  return (
    <div className="settings-section">
      <h3 className="settings-section__heading">{t("settings:about.appInfo")}</h3>
      <div className="setting-card about-app">
        <img src="/logo.svg" alt="" width={48} height={48} />
        <div>
          <div className="about-app__name">Marsolin</div>
          <div className="about-app__line">{t("settings:about.subtitle")}</div>
          <div className="about-app__line" data-about="version">
            {t("settings:about.version", { version: versionText })}
            {" · "}
            {portable === undefined ? "..." : portable ? t("settings:about.portable") : t("settings:about.installer")}
          </div>
        </div>
      </div>
      <h3 className="settings-section__heading">{t("settings:about.systemInfo")}</h3>
      <div className="setting-card">
        {info === undefined ? (
          <div className="about-loading"><Loader2 className="spin" aria-hidden />{t("settings:about.loading")}</div>
        ) : info === null ? (
          <div className="about-failed">{t("settings:about.failed")}</div>
        ) : (
          <dl className="about-rows">
            {rows.map(([key, label, value, cut]) => (
              <div key={key} className="about-row" data-about-row={key}>
                <dt>{label}</dt>
                <dd className={cut ? "is-cut" : undefined} title={cut ? value : undefined}>{value}</dd>
              </div>
            ))}
          </dl>
        )}
      </div>
    </div>
  );
}
