import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ShieldAlert, X } from "lucide-react";
import { invoke } from "../bridge";

let adminCheck: Promise<boolean> | null = null;

/** One check per page life, shared by every banner; a failure counts as false. */
export function checkAdminOnce(): Promise<boolean> {
  if (!adminCheck) {
    adminCheck = invoke("check_admin_privilege").then(
      (v) => v === true,
      () => false,
    );
  }
  return adminCheck;
}

interface AdminBannerProps {
  variant?: "permission" | "performance";
  description?: string;
  dismissible?: boolean;
}

export function AdminBanner({ variant = "permission", description, dismissible }: AdminBannerProps) {
  const { t } = useTranslation();
  const [isAdmin, setIsAdmin] = useState<boolean | null>(null);
  const [requesting, setRequesting] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    let live = true;
    void checkAdminOnce().then((v) => live && setIsAdmin(v));
    return () => {
      live = false;
    };
  }, []);
  if (isAdmin !== false || dismissed) return null;

  const relaunch = async () => {
    setRequesting(true);
    try {
      const started = await invoke("relaunch_as_admin");
      // true: the elevated copy runs and this one is about to exit.
      if (started !== true) setRequesting(false);
    } catch (e) {
      console.error("请求管理员权限失败:", e);
      setRequesting(false);
    }
  };
  const title = variant === "performance" ? t("common:adminPerformanceTitle") : t("common:adminRequiredTitle");
  return (
    <div className="admin-banner" role="note">
      <ShieldAlert className="admin-banner__icon" aria-hidden />
      <div className="admin-banner__text">
        <strong>{title}</strong>
        {description ? <span>{` — ${description}`}</span> : null}
      </div>
      <button type="button" className="button button--primary button--small" disabled={requesting} onClick={() => void relaunch()}>
        {requesting ? t("common:adminRequesting") : t("common:adminRelaunch")}
      </button>
      {dismissible ? (
        <button type="button" className="icon-button" onClick={() => setDismissed(true)} aria-label={t("common:close")} title={t("common:close")}>
          <X aria-hidden />
        </button>
      ) : null}
    </div>
  );
}
