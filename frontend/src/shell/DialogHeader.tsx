import { useTranslation } from "react-i18next";
import { X } from "lucide-react";

/** A dialog's title, optional subtitle and close button. */
export function DialogHeader({ title, subtitle, titleId, onClose }: { title: string; subtitle?: string; titleId?: string; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="dialog-header">
      <div>
        <h2 id={titleId} className="dialog-title">{title}</h2>
        {subtitle !== undefined ? <div className="dialog-subtitle">{subtitle}</div> : null}
      </div>
      <button type="button" className="icon-button" onClick={onClose} aria-label={t("common:close")} title={t("common:close")}>
        <X aria-hidden />
      </button>
    </div>
  );
}
